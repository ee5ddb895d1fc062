#include <gtest/gtest.h>

#include "FxTestSupport.h"
#include "CoreInstrument.h"


#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// Processes `buffer` in place through the post-chain, `blockSize` samples at a time.
void runPost (TestChain& engine, const FxParameters& parameters, juce::AudioBuffer<float>& buffer, int blockSize,
              double bpm = 120.0, double ppq = -1.0)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
        engine.post (block, parameters, bpm, ppq);
    }
}

juce::AudioBuffer<float> impulse (int length, int channel = 0, float level = 1.0f)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (channel, 0, level);
    return buffer;
}

int firstAbove (const juce::AudioBuffer<float>& buffer, int channel, float threshold)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

int loudestIn (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}

// Only DELAY on, Clean Ping-Pong with a free time.
FxParameters delayOnly (float milliseconds)
{
    FxParameters p;
    p.allOff().set ("fxDelayOn", 1).set ("fxDelayMode", DelayStage::cleanPingPong).set ("fxDelaySync", 0)
        .set ("fxDelayMs", milliseconds).set ("delay", 0.5f).set ("fxDelayFeedback", 0.5f).set ("fxDelayTone", 18000);
    return p;
}
} // namespace

TEST (FxPostChain, DelayTimeFollowsFreeTimeOrTempoWithinItsLimits)
{
    struct Case
    {
        const char* what;
        int mode;
        bool sync;
        float beat, ms;
        double bpm, seconds;
    };
    const Case cases[] = {
        { "free 20 ms", DelayStage::cleanPingPong, false, 3, 20, 120, 0.02 },
        { "free ignores tempo", DelayStage::tapeEcho, false, 0, 375, 60, 0.375 },
        { "1/2 at 20 BPM caps at 6 s", DelayStage::cleanPingPong, true, 5, 375, 20, 6.0 },
        { "tempo below 20 runs at 20", DelayStage::cleanPingPong, true, 5, 375, 5, 6.0 },
        { "1/16 at 300 BPM", DelayStage::cleanPingPong, true, 0, 375, 300, 0.05 },
        { "tempo above 300 runs at 300", DelayStage::cleanPingPong, true, 0, 375, 900, 0.05 },
        { "1/8 D", DelayStage::chorusEcho, true, 2, 375, 120, 0.375 },
        { "1/4 D", DelayStage::chorusEcho, true, 4, 375, 120, 0.75 },
        { "division rounds to nearest", DelayStage::cleanPingPong, true, 2.6f, 375, 120, 0.5 },
        { "BPM X2 syncs with Tempo Sync off", DelayStage::bpmX2, false, 1, 1000, 120, 0.25 },
        { "BPM X3 syncs with Tempo Sync off", DelayStage::bpmX3, false, 3, 1000, 90, 2.0 / 3.0 },
        { "free time floor 5 ms", DelayStage::cleanPingPong, false, 3, 1, 120, 0.005 },
    };
    for (const auto& c : cases)
    {
        PostSettings s;
        s.delayMode = c.mode;
        s.delaySync = c.sync;
        s.delayBeat = c.beat;
        s.delayMs = c.ms;
        EXPECT_NEAR (DelayStage::delayTimeSeconds (s, c.bpm), c.seconds, 1.0e-9) << c.what;
    }
    PostSettings s;
    s.delayMs = 20.0f;
    EXPECT_EQ (juce::roundToInt (DelayStage::delayTimeSeconds (s, 120.0) * rate), 960);
}

TEST (FxPostChain, EchoesArriveOnTimeAndAlternateSides)
{
    TestChain engine;
    engine.prepare (rate, 512);
    auto buffer = impulse (2000, 0);
    runPost (engine, delayOnly (10.0f), buffer, 512); // 480 samples

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 1, 478), 0.0f) << "nothing before the first echo";
    EXPECT_EQ (loudestIn (buffer, 0, 1, 900), 480);
    EXPECT_GT (std::abs (buffer.getSample (0, 480)), 0.4f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 959), 0.0f) << "the first repeat stays on the left";

    // The left echo feeds the right line, then back to the left.
    EXPECT_EQ (loudestIn (buffer, 1, 900, 1400), 960);
    EXPECT_GT (std::abs (buffer.getSample (1, 960)), 10.0f * buffer.getMagnitude (0, 900, 400));
    EXPECT_EQ (loudestIn (buffer, 0, 1400, 2000), 1440);
}

TEST (FxPostChain, EchoesFollowTheHostTempoWhenSynced)
{
    TestChain engine;
    engine.prepare (rate, 512);
    auto buffer = impulse (30000, 0);
    auto p = delayOnly (375.0f);
    p.set ("fxDelaySync", 1).set ("fxDelayBeat", 1); // 1/8 at 150 BPM = 0.2 s
    runPost (engine, p, buffer, 512, 150.0);
    EXPECT_EQ (loudestIn (buffer, 0, 1, 15000), 9600);
}

TEST (FxPostChain, DuckingBringsASteadyFullScaleEchoToAboutOneTwentyFirst)
{
    const auto echoLevel = [] (float duck)
    {
        TestChain engine;
        engine.prepare (rate, 512);
        auto p = delayOnly (10.0f);
        p.set ("fxDelayFeedback", 0).set ("fxDelayDuck", duck);
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, buffer.getNumSamples());
        runPost (engine, p, buffer, 512);
        return buffer.getSample (0, 47999) - 1.0f;
    };
    const float open = echoLevel (0.0f);
    EXPECT_NEAR (open, 0.5f, 1.0e-3f);
    EXPECT_NEAR (echoLevel (1.0f) / open, 1.0f / 21.0f, 0.001f);
}

TEST (FxPostChain, SwitchingDelayOffDropsOldEchoesButMixZeroKeepsThem)
{
    const auto echoAfter = [] (const char* id, float value)
    {
        TestChain engine;
        engine.prepare (rate, 512);
        auto p = delayOnly (100.0f); // 4800 samples
        auto buffer = impulse (1024, 0);
        runPost (engine, p, buffer, 512);
        p.set (id, value);
        juce::AudioBuffer<float> gap (2, 512);
        gap.clear();
        runPost (engine, p, gap, 512);
        p = delayOnly (100.0f);
        juce::AudioBuffer<float> rest (2, 16384);
        rest.clear();
        runPost (engine, p, rest, 512);
        return rest.getMagnitude (0, 0, rest.getNumSamples());
    };
    EXPECT_GT (echoAfter ("delay", 0.0f), 0.4f) << "Mix 0 keeps the echoes circulating";
    EXPECT_EQ (echoAfter ("fxDelayOn", 0.0f), 0.0f) << "switching off clears the line";
}

TEST (FxPostChain, PreDelayBelowOneSampleIsNoDelay)
{
    const auto reverbOnly = [] (float preMs)
    {
        TestChain engine;
        engine.prepare (rate, 512);
        FxParameters p;
        p.allOff().set ("fxVerbOn", 1).set ("reverb", 0.8f).set ("fxVerbPre", preMs);
        auto buffer = impulse (8192, 0);
        runPost (engine, p, buffer, 512);
        buffer.setSample (0, 0, 0.0f); // only the reverb's onset counts
        return buffer;
    };
    const auto none = reverbOnly (0.0f);
    const auto tiny = reverbOnly (0.015f); // 0.72 samples
    const auto oneMs = reverbOnly (1.0f);  // 48 samples
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < none.getNumSamples(); ++i)
            ASSERT_EQ (none.getSample (c, i), tiny.getSample (c, i)) << c << ", " << i;

    // The reverb is wet only from the start: nothing comes out before its first comb echo.
    const int onset = firstAbove (none, 0, 1.0e-6f);
    EXPECT_GT (onset, 1000);
    EXPECT_EQ (firstAbove (oneMs, 0, 1.0e-6f) - onset, 48);
}

TEST (FxPostChain, ReverbOffIsSilentWhileItsTailRunsOn)
{
    FxParameters on;
    on.allOff().set ("fxVerbOn", 1).set ("reverb", 0.8f);
    auto off = on;
    off.set ("fxVerbOn", 0);

    TestChain always, interrupted;
    always.prepare (rate, 512);
    interrupted.prepare (rate, 512);
    auto a = impulse (512, 0);
    auto b = impulse (512, 0);
    runPost (always, on, a, 512);
    runPost (interrupted, on, b, 512);

    juce::AudioBuffer<float> quiet (2, 4096);
    quiet.clear();
    runPost (interrupted, off, quiet, 512);
    EXPECT_EQ (quiet.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_EQ (quiet.getMagnitude (1, 0, 4096), 0.0f);
    juce::AudioBuffer<float> skipped (2, 4096);
    skipped.clear();
    runPost (always, on, skipped, 512);

    // Back on, the tail continues exactly where it would have been.
    juce::AudioBuffer<float> tailA (2, 4096), tailB (2, 4096);
    tailA.clear();
    tailB.clear();
    runPost (always, on, tailA, 512);
    runPost (interrupted, on, tailB, 512);
    EXPECT_GT (tailA.getMagnitude (0, 0, 4096), 1.0e-4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (tailA.getSample (c, i), tailB.getSample (c, i));
}

TEST (FxPostChain, FlangerDelaySweepsFromTwoAndAHalfToSixAndAHalfMilliseconds)
{
    const double pi = juce::MathConstants<double>::pi;
    struct Case
    {
        float depth;
        double phase, milliseconds;
    };
    for (const auto& c : { Case { 0.0f, 0.0, 2.5 }, Case { 0.0f, 0.5 * pi, 2.5 }, Case { 1.0f, 0.5 * pi, 6.5 },
                           Case { 1.0f, 1.5 * pi, 2.5 }, Case { 0.5f, 0.5 * pi, 4.5 }, Case { 1.0f, 0.0, 4.5 } })
    {
        TestChain engine;
        engine.prepare (rate, 512);
        engine.stages().modulation.flangerPhase = c.phase;
        FxParameters p;
        p.allOff().set ("fxModOn", 1).set ("fxModMode", ModulationStage::flanger).set ("fxModDepth", c.depth)
            .set ("fxModRate", 0.02f).set ("fxModFeedback", 0).set ("fxModMix", 1);
        auto buffer = impulse (1024, 0);
        runPost (engine, p, buffer, 1024);
        EXPECT_EQ (loudestIn (buffer, 0, 0, 1024), juce::roundToInt (c.milliseconds * 48.0))
            << "depth " << c.depth << " phase " << c.phase;
    }
}

TEST (FxPostChain, HostBlocksLongerThanPreparedGiveTheSameSoundAsPreparedBlocks)
{
    for (int mode : { (int) ModulationStage::wideChorus, (int) ModulationStage::retroPhaser, (int) ModulationStage::deepPhaser })
    {
        FxParameters p;
        p.set ("fxModOn", 1).set ("fxModMode", (float) mode).set ("fxDelayMode", DelayStage::space201)
            .set ("fxDelayDuck", 0.5f).set ("fxVerbMode", ReverbSend::springStyle).set ("fxVerbPre", 30)
            .set ("fxVerbMod", 1).set ("fxShapeOn", 1).set ("fxShapeMode", 280).set ("fxAmbientOn", 1);

        juce::AudioBuffer<float> input (2, 40000);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (c, i, (random.nextFloat() - 0.5f) * (i < 10000 ? 1.0f : 0.0f));

        TestChain small, large;
        small.prepare (rate, 512);
        large.prepare (rate, 512);
        juce::AudioBuffer<float> a (input), b (input);
        runPost (small, p, a, 512);
        runPost (large, p, b, 20000); // the host breaks its promise
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "mode " << mode << " at " << i;
        EXPECT_GT (a.getMagnitude (0, 30000, 10000), 1.0e-4f) << "tails still sound";
    }
}

TEST (FxPostChain, EveryEffectOnRendersFiniteAndBoundedAtCommonRates)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        test::CoreInstrument synth;
        for (const auto& category : effectCatalogue())
            test::setRaw (synth, category.onId, 1.0f);
        // The heaviest models, strong feedback and full mixes.
        test::setRaw (synth, "fxDelayMode", DelayStage::space201);
        test::setRaw (synth, "fxDelayFeedback", 0.9f);
        test::setRaw (synth, "delay", 0.7f);
        test::setRaw (synth, "reverb", 0.85f);
        test::setRaw (synth, "fxVerbSize", 1.0f);
        test::setRaw (synth, "fxVerbMode", ReverbSend::concertHall);
        test::setRaw (synth, "fxModMode", ModulationStage::flanger);
        test::setRaw (synth, "fxModFeedback", 0.9f);
        test::setRaw (synth, "fxShapeMode", 8 * 32 + 31);
        test::setRaw (synth, "fxAmbientSpace", 1.0f);
        test::setRaw (synth, "fxAmbientShimmer", 1.0f);
        test::setRaw (synth, "fxAmbientMix", 1.0f);
        synth.prepareToPlay (sampleRate, 512);

        const int length = (int) (4.0 * sampleRate);
        std::vector<test::Event> events;
        for (int k = 0; k < 6; ++k)
        {
            events.push_back (test::on (k * 2000, 48 + 5 * k, 1.0f));
            events.push_back (test::off ((int) sampleRate + k * 2000, 48 + 5 * k));
        }
        const auto out = test::render (synth, length, 512, events);

        bool finite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                finite = finite && std::isfinite (out.getSample (c, i));
        EXPECT_TRUE (finite) << sampleRate;
        EXPECT_LE (test::peak (out), 1.0f) << sampleRate;
        EXPECT_GT (test::rms (out, 0, 0, (int) sampleRate), 1.0e-3) << sampleRate;
        // Not pinned against the soft clip once the notes are gone.
        EXPECT_LT (test::rms (out, 0, 3 * (int) sampleRate), 0.9) << sampleRate;
    }
}
