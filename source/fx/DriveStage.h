#pragma once

#include "ChainSettings.h"

// The DRIVE category: overdrive, distortion, fuzz, folder and crusher curves.
class DriveStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    // Silent input gives nothing when the curve gives nothing for no input (no bias offset)
    // and the tone filter has died away.
    bool canRest (const PreSettings& settings);

    // Works out the block's gains into `settings`, then runs the block.
    void process (float* left, float* right, int numSamples, PreSettings& settings);

    // The drive curve of one model for a driven sample u.
    static float shape (int model, float u, float bias);

    double sampleRate = 44100.0;
    float state[2] {};
};
