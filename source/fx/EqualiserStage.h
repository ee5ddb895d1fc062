#pragma once

#include "Biquad.h"
#include "ChainSettings.h"

// The EQ category: shelving, parametric and graphic equalisers.
class EqualiserStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    // Silent input with the bands' memories died away: nothing to do.
    bool canRest();

    // Sets the bands for the block, then runs it.
    void process (float* left, float* right, int numSamples, PreSettings& settings);

    double sampleRate = 44100.0;
    Biquad bands[12];
};
