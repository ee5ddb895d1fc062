#include "ArpParameters.h"

#include "settings/Parameters.h"

const std::map<juce::String, float>& arpDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> map;
        for (int i = (int) Param::arpRate; i <= (int) arpStepVelocity (arpStepCount - 1); ++i)
            map[paramTable[i].id] = paramTable[i].defaultValue;
        return map;
    }();
    return defaults;
}
