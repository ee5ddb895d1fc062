#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The chain's last stage: the master gain, glided over 25 ms, and the soft clip.
class OutputStage
{
public:
    void prepare (double sampleRate, float initialGain);

    // The first two channels in place; returns the block's peak after the clip.
    float process (juce::AudioBuffer<float>& buffer, float gain);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
};
