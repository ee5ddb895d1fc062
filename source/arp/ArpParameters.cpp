#include "ArpParameters.h"

#include "ParameterLayout.h"

namespace
{
constexpr int firstArp = (int) Param::arpRate, lastArp = (int) arpStepVelocity (arpStepCount - 1);
}

void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (int i = firstArp; i <= lastArp; ++i)
        addTableParameter (layout, paramTable[i]);
}

const std::map<juce::String, float>& arpDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> map;
        for (int i = firstArp; i <= lastArp; ++i)
            map[paramTable[i].id] = paramTable[i].defaultValue;
        return map;
    }();
    return defaults;
}
