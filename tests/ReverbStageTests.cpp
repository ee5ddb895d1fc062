/*
 * Feeds one scripted run of noise bursts, silences, parameter changes and a mid-run reset to
 * juce::Reverb and to ReverbStage, then compares the two outputs sample by sample. Both go through
 * the same run template, so they receive the same calls in the same order. This is repeated for
 * each SIMD target and sample rate, with new reverb objects each time so no tail carries over.
 */
#include "fx/ReverbStage.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <functional>

// The rack's reverb must give exactly the samples juce::Reverb gives: same input, same
// parameter changes, uneven blocks, every sample rate the rack runs at.
namespace
{
struct Change
{
    int atBlock;
    std::function<void (juce::Reverb::Parameters&)> apply;
};

template <typename Reverb>
std::vector<float> run (Reverb& reverb, double sampleRate, const std::vector<Change>& changes)
{
    juce::Reverb::Parameters parameters;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    reverb.setParameters (parameters);
    reverb.setSampleRate (sampleRate);
    reverb.reset();

    // One cycle is 1919 samples, so 60 blocks give 19190 per channel.
    const int blocks[] = { 512, 77, 1, 300, 1024, 5 };
    // The fixed seed gives both reverbs the same noise.
    juce::Random random (7);
    std::vector<float> out;
    for (int b = 0; b < 60; ++b)
    {
        for (const auto& change : changes)
            if (change.atBlock == b)
            {
                // Changes edit the running set, so earlier ones persist: the roomSize of 0.9 from
                // block 4 holds until block 22 sets 0.1.
                change.apply (parameters);
                reverb.setParameters (parameters);
            }
        // Block 45 is silent and follows the burst in blocks 40 to 42, so a tail that outlived the
        // reset in only one reverb would show.
        if (b == 45)
            reverb.reset();

        const int n = blocks[b % 6];
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Bursts of noise with silence between, so tails ring out into denormal range.
            const bool sounding = (b % 10) < 3;
            left[(size_t) i] = sounding ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
            right[(size_t) i] = sounding ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        }
        reverb.processStereo (left.data(), right.data(), n);
        out.insert (out.end(), left.begin(), left.end());
        out.insert (out.end(), right.begin(), right.end());
    }
    return out;
}
} // namespace

TEST (ReverbStage, GivesExactlyTheLibraryReverbsSamples)
{
    const std::vector<Change> changes {
        { 4, [] (auto& p) { p.roomSize = 0.9f; p.damping = 0.2f; } },
        { 9, [] (auto& p) { p.width = 0.3f; p.dryLevel = 0.4f; } },
        { 15, [] (auto& p) { p.freezeMode = 1.0f; } },
        { 22, [] (auto& p) { p.freezeMode = 0.0f; p.roomSize = 0.1f; p.damping = 1.0f; p.wetLevel = 0.33f; } },
    };

    // The combs run in SIMD lanes: every instruction set the processor offers must agree.
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);
        SCOPED_TRACE (hwy::TargetName (target));
        for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0 })
        {
            juce::Reverb library;
            ReverbStage stage;
            const auto expected = run (library, sampleRate, changes);
            const auto actual = run (stage, sampleRate, changes);
            ASSERT_EQ (expected.size(), actual.size());

            size_t differing = 0;
            float loudest = 0.0f;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                // No tolerance here; a NaN counts as differing too, since it is unequal to
                // everything.
                differing += expected[i] != actual[i] ? 1u : 0u;
                loudest = std::max (loudest, std::abs (expected[i]));
            }
            EXPECT_EQ (differing, 0u) << sampleRate;
            // Two silent outputs would also agree, so the reference has to be audible.
            EXPECT_GT (loudest, 0.05f) << sampleRate;
        }
    }
    // Zero lifts the restriction, so later tests pick their target normally again.
    hwy::SetSupportedTargetsForTest (0);
}
