#include "PerformanceSynthesiser.h"

#include "engine/Voice.h"
#include "engine/VoiceLanes.h"

PerformanceSynthesiser::~PerformanceSynthesiser() = default;

void PerformanceSynthesiser::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0 || buffer.getNumChannels() < 2)
        return juce::Synthesiser::renderVoices (buffer, startSample, numSamples);

    constexpr int groupCount = Voice::harmonicCycleLanes + 1, groupCapacity = 32;
    Voice* groups[groupCount][groupCapacity];
    int sizes[groupCount] {};
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    for (auto* each : voices)
    {
        if (! each->isVoiceActive())
            continue;

        auto* voice = dynamic_cast<Voice*> (each);
        const int group = voice != nullptr ? voice->laneGroup (numSamples) : -1;
        if (group < 0)
        {
            if (voice != nullptr)
                voice->renderAlone (left, right, numSamples);
            else
                each->renderNextBlock (buffer, startSample, numSamples);
            continue;
        }

        groups[group][sizes[group]++] = voice;
        if (sizes[group] == groupCapacity)
        {
            renderVoiceLanes (groups[group], groupCapacity, group, left, right, numSamples);
            sizes[group] = 0;
        }
    }

    for (int group = 0; group < groupCount; ++group)
        if (sizes[group] > 0)
            renderVoiceLanes (groups[group], sizes[group], group, left, right, numSamples);
}
