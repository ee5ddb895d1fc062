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

// Both channels in one pass, each with the arithmetic of blockDc: the two filters' chains of
// dependencies then run side by side instead of one after the other.
inline void blockDcStereo (float* left, float* right, int numSamples, float coefficient, float* lastInput, float* lastOutput)
{
    float xl = lastInput[0], yl = lastOutput[0], xr = lastInput[1], yr = lastOutput[1];
    for (int n = 0; n < numSamples; ++n)
    {
        const float l = left[n], r = right[n];
        const float outLeft = coefficient * yl + l - xl;
        const float outRight = coefficient * yr + r - xr;
        left[n] = outLeft;
        right[n] = outRight;
        xl = l;
        yl = outLeft;
        xr = r;
        yr = outRight;
    }
    lastInput[0] = xl;
    lastOutput[0] = yl;
    lastInput[1] = xr;
    lastOutput[1] = yr;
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
