#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// The rack's reverb. Its arithmetic is that of juce::Reverb (eight damped combs and four
// all-passes per side, the same tunings, smoothing and denormal guard), operation for
// operation, so it gives the same samples; the eight combs of a side run side by side in
// SIMD lanes, and delay positions wrap without an integer division.
class ReverbStage
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbStage();

    void setParameters (const Parameters& newParameters);
    void setSampleRate (double sampleRate); // allocates: call while preparing
    void reset();
    void processStereo (float* left, float* right, int numSamples) noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;

    // Every line lives in one buffer, so a comb lane finds its sample by offset.
    struct Lines
    {
        std::vector<float> storage;
        alignas (64) std::int32_t combOffset[2][numCombs] {};
        alignas (64) std::int32_t combSize[2][numCombs] {};
        alignas (64) std::int32_t combIndex[2][numCombs] {};
        alignas (64) float combLast[2][numCombs] {};
        int allPassOffset[2][numAllPasses] {}, allPassSize[2][numAllPasses] {}, allPassIndex[2][numAllPasses] {};
    };

    // Per-sample values of one chunk, smoothed as the library reverb smooths them.
    static constexpr int chunkLength = 128;
    struct Ramps
    {
        float damp[chunkLength], feedback[chunkLength], dry[chunkLength], wet1[chunkLength], wet2[chunkLength];
    };

private:
    void updateDamping() noexcept;

    Parameters parameters;
    float gain = 0.015f;
    Lines lines;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
