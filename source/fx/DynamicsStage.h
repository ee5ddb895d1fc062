#pragma once

#include "ChainSettings.h"

// The DYNAMICS category: compressors, limiter, gate, stereo imager.
class DynamicsStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    // With silent input the stage has nothing to do once its detector has died away; the
    // gate's gain keeps moving, so the gate never rests.
    bool canRest (const PreSettings& settings);

    // Works out the block's coefficients into `settings`, then runs the block.
    void process (float* left, float* right, int numSamples, PreSettings& settings);
    // Runs the block with coefficients already in `settings`.
    void run (float* left, float* right, int numSamples, const PreSettings& settings);

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float optoMemory = 0.0f;
    float gateGain = 1.0f;
};
