#pragma once

#include "ChainSettings.h"

// Drive and colour can leave an offset (asymmetric curves, the crusher's steps): a 15 Hz DC
// blocker after them, running while either is on.
class OffsetBlocker
{
public:
    void prepare (double newSampleRate);
    void reset();

    bool canRest();
    void process (float* left, float* right, int numSamples);

    double sampleRate = 44100.0;
    float lastInput[2] {};
    float lastOutput[2] {};
};
