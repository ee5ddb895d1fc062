#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// First-order DC blocker, y = c·y₋₁ + x − x₋₁, applied in place; the two memories carry
// over from block to block.
inline void blockDc (float* data, int numSamples, float coefficient, float& lastInput, float& lastOutput)
{
    float x1 = lastInput, y1 = lastOutput;
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = data[n];
        const float y = coefficient * y1 + x - x1;
        data[n] = y;
        x1 = x;
        y1 = y;
    }
    lastInput = x1;
    lastOutput = y1;
}

// The first stage after the voices: a 15 Hz DC blocker on each channel.
class DcBlockerStage
{
public:
    void prepare (double sampleRate);
    void reset();

    // The first two channels in place.
    void process (juce::AudioBuffer<float>& buffer);

    float coefficient = 0.998f;
    float lastInput[2] {}, lastOutput[2] {};
};
