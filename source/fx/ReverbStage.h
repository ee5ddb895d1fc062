#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "fx/ReverbCombs.h"

#include <vector>

// The rack's reverb. Its arithmetic is that of juce::Reverb (eight damped combs and four
// all-passes per side, the same tunings, smoothing and denormal guard), operation for
// operation, so it sounds identical; the delay positions wrap with a comparison instead of
// the integer division per filter and sample that made the original costly.
class ReverbStage
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbStage();

    void setParameters (const Parameters& newParameters);
    void setSampleRate (double sampleRate); // allocates: call while preparing
    // setSampleRate() for a wet-only reverb: the level glide starts from a wet-only mix,
    // so no dry signal leaks in at first.
    void prepareWetOnly (double sampleRate);
    void reset();
    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;
    static constexpr int maxStretch = 32;

    struct Line
    {
        float* buffer = nullptr;
        int size = 0, index = 0;
    };

    void updateDamping() noexcept;
    void processStretch (float* left, float* right, int length) noexcept;
    static void advance (Line& line, int length) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    ReverbCombs combs;
    std::vector<float> storage; // the all-passes
    Line allPasses[2][numAllPasses];
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
