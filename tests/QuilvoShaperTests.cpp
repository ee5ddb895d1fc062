/*
 * Tests a tempo-synced shaper that moves volume, filter, pan, width, drive or delay time along a
 * repeating curve. The tests follow the chain in order: preset and speed give the cycle length,
 * tempo or host position gives the phase, and the phase gives a smoothed curve value that drives
 * the targets. Settings start with every target at zero, and a test raises the one it wants to
 * hear. Several tests read or write the shaper's phase and curve value directly, so those members
 * must stay reachable.
 */
#include <gtest/gtest.h>

#include "fx/QuilvoShaper.h"

#include <cmath>
#include <string>

namespace
{
constexpr double rate = 48000.0;

// On and fully wet but with no depth anywhere, so whatever a test hears comes from the control it
// raises itself.
QuilvoShaper::Settings noTargets (int preset)
{
    QuilvoShaper::Settings s;
    s.on = true;
    s.preset = preset;
    s.volume = s.filter = s.pan = s.width = s.drive = s.time = 0.0f;
    s.mix = 1.0f;
    return s;
}

// A constant input makes the output trace the gain over time, so its minimum and maximum show the
// curve's extremes directly.
juce::AudioBuffer<float> steady (int length, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, length);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, length);
    return buffer;
}

// Works in place: each block is a view into the caller's buffer, not a copy. The position of -1
// stands for no host position, so the phase runs on from block to block.
void processInBlocks (QuilvoShaper& shaper, juce::AudioBuffer<float>& buffer, const QuilvoShaper::Settings& s, double bpm, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        shaper.processWith (block, s, bpm, -1.0);
    }
}
} // namespace

TEST (QuilvoShaper, CycleLengthComesFromPresetAndSpeed)
{
    struct Case
    {
        int preset;
        float speed;
        double beats;
    };
    // The length is the preset's own beats divided by the speed, so preset 24 with 4 beats at
    // speed 2 lasts 2. Speeds are held to 0.25 to 4: speed 10 gives 0.5 / 4 = 0.125 and speed 0
    // gives 0.5 / 0.25 = 2. A negative preset behaves as preset 0.
    for (const auto& c : { Case { 0, 1.0f, 0.5 }, Case { 0, 4.0f, 0.125 }, Case { 312, 0.25f, 32.0 },
                           Case { 32, 1.0f, 0.25 }, Case { 24, 2.0f, 2.0 }, Case { 0, 10.0f, 0.125 },
                           Case { 0, 0.0f, 2.0 }, Case { 999, 1.0f, 8.0 }, Case { -5, 1.0f, 0.5 } })
        EXPECT_DOUBLE_EQ (QuilvoShaper::cycleBeats (c.preset, c.speed), c.beats) << c.preset << " at " << c.speed;
}

TEST (QuilvoShaper, PhaseRunsAtTheLimitedTempoWhetherOnOrOff)
{
    struct Case
    {
        bool on;
        double bpm;
        int samples;
        double phase;
    };
    // Preset 0 lasts half a beat: at 120 BPM, 12000 samples.
    for (const auto& c : { Case { true, 120.0, 6000, 0.5 }, Case { false, 120.0, 3000, 0.25 },
                           Case { true, 10.0, 6000, 1.0 / 12.0 }, Case { false, 20.0, 6000, 1.0 / 12.0 },
                           Case { true, 1000.0, 6000, 0.25 }, Case { false, 300.0, 6000, 0.25 } })
    {
        QuilvoShaper shaper;
        shaper.prepare (rate);
        auto s = noTargets (0);
        s.on = c.on;
        juce::AudioBuffer<float> buffer (2, c.samples);
        buffer.clear();
        processInBlocks (shaper, buffer, s, c.bpm);
        EXPECT_NEAR (shaper.phase, c.phase, 1.0e-9) << c.bpm << " BPM, on " << c.on;
    }
}

TEST (QuilvoShaper, LocksToTheHostPositionAtEveryBlock)
{
    QuilvoShaper shaper;
    shaper.prepare (rate);
    const auto s = noTargets (24); // Pump / Rise 4: a 4-beat cycle
    // With no samples to render, the phase stays exactly where the host position put it: beat 6 of
    // a 4-beat cycle is 1.5 cycles, so 0.5.
    juce::AudioBuffer<float> empty (2, 0);
    shaper.processWith (empty, s, 120.0, 6.0);
    EXPECT_DOUBLE_EQ (shaper.phase, 0.5);
    EXPECT_FLOAT_EQ (shaper.curveValue, 0.25f) << "a new preset snaps the smoother to its curve";

    juce::AudioBuffer<float> block (2, 4800);
    block.clear();
    // The same position is sent again, so the block starts from 0.5 once more and ends 0.2 beats
    // later.
    shaper.processWith (block, s, 120.0, 6.0);
    EXPECT_NEAR (shaper.phase, 0.55, 1.0e-9) << "0.1 s is a twentieth of the cycle";
    // A jump by the host takes effect at once: beat 13 is one beat into its cycle, 0.25, and the
    // block adds 0.05.
    shaper.processWith (block, s, 120.0, 13.0);
    EXPECT_NEAR (shaper.phase, 0.3, 1.0e-9);
    // Stopped: the phase runs on from where it is.
    shaper.processWith (block, s, 120.0, -1.0);
    EXPECT_NEAR (shaper.phase, 0.35, 1.0e-9);
}

TEST (QuilvoShaper, EachTargetSwingsBetweenItsCurveExtremes)
{
    struct Case
    {
        const char* what;
        int preset;
        // A pointer to the depth this case raises, so one loop can serve different targets.
        float QuilvoShaper::Settings::*control;
        float inL, inR;
        float minL, maxL, minR, maxR;
        float tolerance;
    };
    // Quiet enough that more drive means louder: tanh (g x) / sqrt (g) grows with g.
    const float driven = std::tanh (0.07f) / std::sqrt (7.0f);
    // For the width case, 1 on the left and 0 on the right split into a middle and a side of 0.5
    // each. Scaling the side between 0.5 and 1.5 moves the left from 0.75 to 1.25 and the right
    // from 0.25 to -0.25, so one channel peaks while the other is lowest.
    const Case cases[] = {
        { "Gate drops to 5 %", 60, &QuilvoShaper::Settings::volume, 1.0f, 1.0f, 0.05f, 1.0f, 0.05f, 1.0f, 1.0e-3f },
        { "Pump lowers by its depth", 4, &QuilvoShaper::Settings::volume, 1.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0e-3f },
        { "Pan Dance", 100, &QuilvoShaper::Settings::pan, 1.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0e-3f },
        { "Stereo Motion", 132, &QuilvoShaper::Settings::width, 1.0f, 0.0f, 0.75f, 1.25f, -0.25f, 0.25f, 1.0e-3f },
        { "Drive Pulse", 164, &QuilvoShaper::Settings::drive, 0.01f, 0.01f, std::tanh (0.01f), driven, std::tanh (0.01f), driven, 1.0e-5f },
    };
    for (const auto& c : cases)
    {
        QuilvoShaper shaper;
        shaper.prepare (rate);
        auto s = noTargets (c.preset);
        s.*c.control = 1.0f;
        auto buffer = steady (96000, c.inL, c.inR); // several cycles of every preset here
        processInBlocks (shaper, buffer, s, 120.0);
        // Leaves out the first 0.1 s and measures from there to the end of the buffer.
        const auto left = buffer.findMinMax (0, 4800, 91200);
        const auto right = buffer.findMinMax (1, 4800, 91200);
        EXPECT_NEAR (left.getStart(), c.minL, c.tolerance) << c.what;
        EXPECT_NEAR (left.getEnd(), c.maxL, c.tolerance) << c.what;
        EXPECT_NEAR (right.getStart(), c.minR, c.tolerance) << c.what;
        EXPECT_NEAR (right.getEnd(), c.maxR, c.tolerance) << c.what;
    }
}

TEST (QuilvoShaper, NoTargetsOrNoMixLeavesTheSignalUnchanged)
{
    juce::AudioBuffer<float> input (2, 20000);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    for (int mode = 0; mode < 10; ++mode)
    {
        // Gives 9, 42, 75 and so on up to 306: each step moves to the next group of 32 and one
        // variation further.
        const int preset = mode * 32 + 9 + mode; // a different curve and variation per mode
        QuilvoShaper zeroDepths, zeroMix;
        zeroDepths.prepare (rate);
        zeroMix.prepare (rate);
        auto full = noTargets (preset);
        // Every depth is at full here, so the mix of zero alone has to keep the signal intact.
        full.volume = full.filter = full.pan = full.width = full.drive = full.time = 1.0f;
        full.mix = 0.0f;

        juce::AudioBuffer<float> a (input), b (input);
        processInBlocks (zeroDepths, a, noTargets (preset), 133.0);
        processInBlocks (zeroMix, b, full, 133.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // The wet path with zero depths may round a little, hence the tolerance; a mix of
                // zero must return the input bit for bit.
                ASSERT_NEAR (a.getSample (c, i), input.getSample (c, i), 1.0e-6f) << "preset " << preset;
                ASSERT_EQ (b.getSample (c, i), input.getSample (c, i)) << "preset " << preset;
            }
    }
}

TEST (QuilvoShaper, TimeTargetDelaysBetweenTwoAndSixtyTwoMilliseconds)
{
    // Time Bend / Pulse 4 has depth 0.86; at Time 1 the blend is 86 % delayed signal.
    for (const bool high : { true, false })
    {
        QuilvoShaper shaper;
        shaper.prepare (rate);
        auto s = noTargets (6 * 32 + 28);
        s.time = 1.0f;
        // The empty block makes the shaper take up the new preset first. Otherwise the snap to its
        // curve would overwrite the value set by hand below.
        juce::AudioBuffer<float> silence (2, 0);
        // 4 beats at 120 BPM: the curve is 1 in the first half, 0 in the second.
        shaper.processWith (silence, s, 120.0, high ? 0.1 : 2.1);
        // Puts the smoother at its end value so the delay holds still. The 4800 samples last 0.2
        // beats, so the phase stays within the same half of the curve.
        shaper.curveValue = high ? 1.0f : 0.0f;
        juce::AudioBuffer<float> buffer (2, 4800);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        shaper.processWith (buffer, s, 120.0, high ? 0.1 : 2.1);
        const double t = 0.86;
        // With the curve at 1 the delay is 0.0536 s, or 2573 samples; at 0 it is 0.002 s, or 96
        // samples.
        const int expected = juce::roundToInt ((high ? 0.06 * t + 0.002 : 0.002) * rate);
        // The search begins after sample 0, where the undelayed part of the impulse sits and could
        // be mistaken for the echo.
        int loudest = 1;
        for (int i = 1; i < 4800; ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, loudest)))
                loudest = i;
        EXPECT_NEAR (loudest, expected, 1) << (high ? "curve at 1" : "curve at 0");
        EXPECT_NEAR (buffer.getSample (0, 0), 1.0f - t, 1.0e-6) << "the dry part stays in place";
    }
}

// Switched on, the shaping must start in time with a shaper that was on all along.
TEST (QuilvoShaper, SwitchedOnAfterAnOffStretchShapesInTime)
{
    // The curve's smoother catches up on what it missed while off: switching on gives what a
    // shaper that was on all along gives, within -100 dBFS from the first sample, whatever
    // blocks the host sent, after an off stretch longer than the smoother remembers and after
    // a shorter one.
    for (const int offSamples : { 48000 + 77, 300 })
        for (const int blockSize : { 64, 512, 8192 })
            for (const int preset : { 0, 2, 7 * 32 + 3 })
            {
                SCOPED_TRACE ("preset " + std::to_string (preset) + ", blocks of " + std::to_string (blockSize)
                              + ", off for " + std::to_string (offSamples));
                auto on = noTargets (preset);
                on.volume = 1.0f;
                // A copy that differs in nothing but the switch, so the preset and depth stay the
                // same through the off stretch.
                auto off = on;
                off.on = false;

                QuilvoShaper always, later;
                always.prepare (rate);
                later.prepare (rate);
                // On at first, so the smoother stands away from the curve when `later` goes off.
                auto lead = steady (1000, 0.5f, -0.5f), sameLead = lead;
                processInBlocks (always, lead, on, 133.0, blockSize);
                processInBlocks (later, sameLead, on, 133.0, blockSize);
                // The stretch of 48077 samples is no multiple of the block sizes, so it ends in a
                // partial block: 13 samples for blocks of 64.
                auto first = steady (offSamples, 0.5f, -0.5f), second = first;
                processInBlocks (always, first, on, 133.0, blockSize);
                processInBlocks (later, second, off, 133.0, blockSize);

                auto a = steady (4800, 0.5f, -0.5f), b = a;
                always.processWith (a, on, 133.0, -1.0);
                later.processWith (b, on, 133.0, -1.0);
                float difference = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 4800; ++i)
                        difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                // Compares from the very first sample, so even a short glide after switching on
                // would count.
                EXPECT_LT (difference, 1.0e-5f);
                // Exact equality is intended: both shapers must advance the phase by the same
                // steps, on or off.
                EXPECT_EQ (always.phase, later.phase);
            }
}
