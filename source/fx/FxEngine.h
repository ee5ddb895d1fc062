#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>

using ParameterReader = std::function<float (const char*)>;

// The master effects around the processor's own chorus. The DSP of each category comes
// with its own stage; until then the chains pass the audio through.
class FxEngine
{
public:
    double sampleRate = 44100.0;

    void prepare (double newSampleRate, int blockSize);
    void pre (juce::AudioBuffer<float>& buffer, const ParameterReader& reader);
    void post (juce::AudioBuffer<float>& buffer, const ParameterReader& reader, double bpm, double ppqPosition);
};
