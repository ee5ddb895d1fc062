#include <gtest/gtest.h>

#include "fx/AmbientSpace.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

AmbientSpace::Settings onAt (float mix)
{
    AmbientSpace::Settings s;
    s.on = true;
    s.mix = mix;
    return s;
}

juce::AudioBuffer<float> noise (int length, int seed, bool rightToo = true)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, c == 0 || rightToo ? random.nextFloat() - 0.5f : 0.0f);
    return buffer;
}

void processInBlocks (AmbientSpace& space, juce::AudioBuffer<float>& buffer, const AmbientSpace::Settings& s, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        space.processWith (block, s);
    }
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}
} // namespace

TEST (AmbientSpace, OffOrMixZeroPassesTheSignalAndClearsTheStage)
{
    auto off = onAt (0.5f);
    off.on = false;
    for (const auto& bypass : { onAt (0.0f), off })
    {
        AmbientSpace space;
        space.prepare (rate);
        auto busy = noise (24000, 1);
        processInBlocks (space, busy, onAt (0.5f));
        ASSERT_TRUE (space.active);
        ASSERT_GT (space.bloomLine.getMagnitude (0, 0, space.bloomLine.getNumSamples()), 0.0f);

        const auto input = noise (2048, 2);
        auto passed = input;
        processInBlocks (space, passed, bypass);
        EXPECT_TRUE (identical (passed, input));
        EXPECT_FALSE (space.active);
        EXPECT_EQ (space.fresh, 0); // the lines are forgotten, not cleared in the block
        EXPECT_EQ (space.writeIndex, 0);
        EXPECT_EQ (space.motionPhase, 0.0);

        // Back on, nothing of the old tail comes out.
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        processInBlocks (space, silence, onAt (0.5f));
        EXPECT_EQ (silence.getMagnitude (0, 0, 48000), 0.0f);
        EXPECT_EQ (silence.getMagnitude (1, 0, 48000), 0.0f);
    }
}

TEST (AmbientSpace, WidthZeroMakesTheReverbMonoWhileEachSideKeepsItsOwnFeed)
{
    // With Shimmer 0 each side's feed is exactly its warm tap, which the stage keeps as state;
    // processing frame by frame makes it visible next to the output.
    for (const float width : { 0.0f, 1.0f })
    {
        AmbientSpace space;
        space.prepare (rate);
        auto s = onAt (1.0f);
        s.shimmer = 0.0f;
        s.width = width;
        auto input = noise (30000, 4, false); // left only
        float worstMismatch = 0.0f, sideDifference = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            juce::AudioBuffer<float> frame (input.getArrayOfWritePointers(), 2, i, 1);
            space.processWith (frame, s);
            const float feedDifference = 0.35f * (space.warmState[0] - space.warmState[1]);
            worstMismatch = juce::jmax (worstMismatch, std::abs (frame.getSample (0, 0) - frame.getSample (1, 0) - feedDifference));
            sideDifference = juce::jmax (sideDifference, std::abs (feedDifference));
        }
        EXPECT_GT (sideDifference, 0.01f) << "the two sides are fed differently";
        if (width == 0.0f)
            EXPECT_LT (worstMismatch, 1.0e-5f) << "only the side feeds differ";
        else
            EXPECT_GT (worstMismatch, 0.01f) << "a wide reverb differs too";
    }
}

TEST (AmbientSpace, ShimmerReadsEarlyWhileWarmTapsWaitForTheBaseDelay)
{
    // Nebula at Space 0: base delay 0.6 * 0.21 s; the shimmer taps reach back at most 0.08 s.
    const int baseDelay = juce::roundToInt (0.126 * rate);
    for (const float shimmer : { 0.0f, 0.8f })
    {
        AmbientSpace space;
        space.prepare (rate);
        auto s = onAt (1.0f);
        s.space = 0.0f;
        s.motion = 0.0f;
        s.shimmer = shimmer;
        juce::AudioBuffer<float> buffer (2, 12000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        processInBlocks (space, buffer, s);

        int onset = -1;
        for (int i = 0; i < buffer.getNumSamples() && onset < 0; ++i)
            if (std::abs (buffer.getSample (0, i)) > 1.0e-6f)
                onset = i;
        if (shimmer == 0.0f)
            EXPECT_GE (onset, baseDelay - 1);
        else
            EXPECT_LT (onset, juce::roundToInt (0.081 * rate));
        EXPECT_GT (onset, 0) << "no dry signal at Mix 1";
    }
}

TEST (AmbientSpace, MotionZeroStillAdvancesTheMotionPhase)
{
    AmbientSpace space;
    space.prepare (rate);
    auto s = onAt (0.5f);
    s.motion = 0.0f;
    s.model = AmbientSpace::orbit;
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    processInBlocks (space, buffer, s);
    EXPECT_NEAR (space.motionPhase, juce::MathConstants<double>::twoPi * 0.42 * 0.3, 1.0e-9);
}

TEST (AmbientSpace, StaysBoundedAtFullSpaceWithLoudInput)
{
    for (int model = 0; model < 4; ++model)
    {
        AmbientSpace space;
        space.prepare (rate);
        auto s = onAt (1.0f);
        s.model = model;
        s.space = 1.0f;
        s.warmth = 0.0f;
        s.shimmer = 1.0f;
        s.motion = 1.0f;
        auto buffer = noise (10 * 48000, 9);
        buffer.applyGain (2.0f); // full scale
        processInBlocks (space, buffer, s);

        bool finite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
        ASSERT_TRUE (finite) << "model " << model;
        const float early = buffer.getRMSLevel (0, 2 * 48000, 2 * 48000);
        const float late = buffer.getRMSLevel (0, 8 * 48000, 2 * 48000);
        EXPECT_LT (late, 1.5f * early) << "model " << model;
        // What the stage promises: every line sample is saturated, within 1 / G (G = 1 at
        // Warmth 0), however long the feedback runs.
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (space.bloomLine.getMagnitude (c, 0, space.bloomLine.getNumSamples()), 1.0f) << "model " << model;
    }
}

TEST (AmbientSpace, SameInputGivesTheSameOutputWhateverTheBlockSize)
{
    const auto input = noise (30000, 5);
    AmbientSpace a, b;
    a.prepare (rate);
    b.prepare (rate);
    auto x = input, y = input;
    processInBlocks (a, x, onAt (0.6f), 512);
    processInBlocks (b, y, onAt (0.6f), 333);
    EXPECT_TRUE (identical (x, y));
}
