#pragma once

#include "Biquad.h"
#include "ChainSettings.h"

// The FILTER category: wahs, low-pass and vowel formants.
class FilterStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    // Silent input with the bands' memories died away: nothing to do.
    bool canRest();

    // Sets the bands for the block, then runs it.
    void process (float* left, float* right, int numSamples, const PreSettings& settings);

    // The Auto Wah keeps time even while the filter is off: called once per block either way.
    void advanceSweep (int numSamples, const PreSettings& settings);

    double sampleRate = 44100.0;
    Biquad bands[3];
    double lfoPhase = 0.0;
};
