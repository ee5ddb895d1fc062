#pragma once

#include "ChainSettings.h"

// The COLOUR category: tape, console and half-speed colour with wow and flutter.
class ColourStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    // Silent input with a line holding only zeros and the filters died away: only time moves on.
    bool canRest();
    void rest (int numSamples);

    // Works out the block's coefficients into `settings`, then runs the block.
    void process (float* left, float* right, int numSamples, PreSettings& settings);
    // Runs the block with coefficients already in `settings`.
    void run (float* left, float* right, int numSamples, const PreSettings& settings);

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    int quietWrites = 0;         // zeros written to the line in a row
    double tapePhase = 0.0;
    double pitchPhase = 0.0;
    float toneState[2] {};
    float headBumpState[2] {};

private:
    // One sample's step of the wow and half-speed phases, shared by the full and resting paths.
    void stepPhases (double tapeStep, double pitchStep);
};
