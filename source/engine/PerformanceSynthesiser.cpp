#include "PerformanceSynthesiser.h"

#include "engine/Voice.h"
#include "engine/VoiceLanes.h"

PerformanceSynthesiser::~PerformanceSynthesiser() = default;

void PerformanceSynthesiser::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0 || buffer.getNumChannels() < 2)
        return juce::Synthesiser::renderVoices (buffer, startSample, numSamples);

    constexpr int engines = 8, groupCapacity = 32;
    Voice* groups[engines][groupCapacity];
    int sizes[engines] {};
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    for (auto* each : voices)
    {
        if (! each->isVoiceActive())
            continue;

        auto* voice = dynamic_cast<Voice*> (each);
        if (voice == nullptr || ! Voice::rendersInLanes (voice->engine))
        {
            each->renderNextBlock (buffer, startSample, numSamples);
            continue;
        }

        const int engine = voice->engine;
        groups[engine][sizes[engine]++] = voice;
        if (sizes[engine] == groupCapacity)
        {
            renderVoiceLanes (groups[engine], groupCapacity, left, right, numSamples);
            sizes[engine] = 0;
        }
    }

    for (int engine = 0; engine < engines; ++engine)
        if (sizes[engine] > 0)
            renderVoiceLanes (groups[engine], sizes[engine], left, right, numSamples);
}
