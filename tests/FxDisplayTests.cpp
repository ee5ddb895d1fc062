#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"
#include "fxui/FxHardwareDisplay.h"

#include <cmath>

namespace
{
// A display driven by a fake clock and by the processor's block counter and peak, set by hand
// as the audio thread would set them.
struct Bench
{
    explicit Bench (int category, bool on = true)
    {
        for (int c = 0; c < 10; ++c)
            test::setRaw (synth, effectCatalogue()[(size_t) c].onId, 0.0f);
        test::setRaw (synth, effectCatalogue()[(size_t) category].onId, on ? 1.0f : 0.0f);
        display = std::make_unique<FxHardwareDisplay> (synth, category, [this] { return nowMs; });
        display->stopTimer();
    }

    // Ticks at 30 Hz for `seconds`; with `playing` a block with that peak arrives before every tick.
    void run (double seconds, bool playing, float peak = 0.5f)
    {
        const int ticks = juce::roundToInt (seconds * 30.0);
        for (int i = 0; i < ticks; ++i)
        {
            if (playing)
            {
                synth.peakLevel.store (peak);
                synth.blockCounter.fetch_add (1);
            }
            nowMs += 1000.0 / 30.0;
            display->timerCallback();
        }
    }

    // Seconds of silence until the animation phase stops moving (capped at `limit`).
    double timeToFreeze (double limit)
    {
        double t = 0.0;
        for (double last = -1.0; t < limit && display->animPhase != last; t += 1.0 / 30.0)
        {
            last = display->animPhase;
            run (1.0 / 30.0, false);
        }
        return t;
    }

    InstrumentProcessor synth;
    double nowMs = 5000.0;
    std::unique_ptr<FxHardwareDisplay> display;
};
} // namespace

TEST (FxHardwareDisplay, LevelHoldsWhileBlocksArriveThenFallsWithExpMinus9t)
{
    Bench bench (5);
    auto& d = *bench.display;
    bench.synth.peakLevel.store (0.5f);
    bench.synth.blockCounter.fetch_add (1);
    const struct
    {
        double atMs;
        double level;
    } ticks[] = {
        { 5100.0, 0.5 },                           // a block: the peak is taken
        { 5200.0, 0.5 },                           // 0.1 s without a block: still the last peak
        { 5300.0, 0.5 * std::exp (-0.9) },         // 0.2 s: treated as silence
        { 5400.0, 0.5 * std::exp (-1.8) },
        { 5900.0, 0.5 * std::exp (-6.3) },         // a long gap decays by its whole length
    };
    for (const auto& t : ticks)
    {
        d.advance (t.atMs);
        EXPECT_NEAR (d.level, t.level, 1e-6) << t.atMs;
    }

    // A new block brings the level back at once; a louder block than 1 counts as 1, none as 0.
    bench.nowMs = 5900.0;
    for (const auto [peak, expected] : { std::pair { 2.0f, 1.0f }, std::pair { -1.0f, (float) std::exp (-0.9) } })
    {
        bench.synth.peakLevel.store (peak);
        bench.synth.blockCounter.fetch_add (1);
        bench.nowMs += 100.0;
        d.advance (bench.nowMs);
        EXPECT_NEAR (d.level, expected, 1e-6) << peak;
    }
}

TEST (FxHardwareDisplay, ReverbKeepsMovingAfterTheSoundWhileOthersStopQuickly)
{
    const struct
    {
        int category;
        double minSeconds, maxSeconds;
    } cases[] = {
        { 6, 3.0, 30.0 }, // REVERB at size 1: its activity decays with a 3.1 s time constant
        { 9, 3.0, 30.0 }, // AURORA SPACE follows the same rule
        { 4, 0.0, 1.2 }, // 0.12 s until silence counts, then the level falls below the threshold
        { 5, 0.0, 1.2 },
        { 0, 0.0, 1.2 },
    };
    for (const auto& c : cases)
    {
        Bench bench (c.category);
        test::setRaw (bench.synth, "fxVerbSize", 1.0f);
        bench.run (1.0, true);
        const double frozenAfter = bench.timeToFreeze (40.0);
        EXPECT_GE (frozenAfter, c.minSeconds) << effectCatalogue()[(size_t) c.category].title;
        EXPECT_LE (frozenAfter, c.maxSeconds) << effectCatalogue()[(size_t) c.category].title;
    }

    // Three seconds after the sound the room still shows its ripples.
    Bench reverb (6);
    test::setRaw (reverb.synth, "fxVerbSize", 1.0f);
    reverb.run (1.0, true);
    reverb.run (3.0, false);
    EXPECT_GT (reverb.display->activity, 0.5f * std::exp (-3.0f / 3.1f) - 0.01f);
}

TEST (FxHardwareDisplay, PhaseFreezesWhenOffWhileTheLevelStillFalls)
{
    Bench bench (4);
    bench.run (0.5, true);
    EXPECT_GT (bench.display->animPhase, 0.0);

    test::setRaw (bench.synth, "fxModOn", 0.0f);
    const double phase = bench.display->animPhase;
    const double activeTime = bench.display->activeTime;
    bench.run (0.5, true);
    EXPECT_EQ (bench.display->animPhase, phase);
    EXPECT_EQ (bench.display->activeTime, activeTime);
    EXPECT_EQ (bench.display->activity, 0.0f);
    EXPECT_FLOAT_EQ (bench.display->level, 0.5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (bench.display->ringLed (i), 0.0f);

    bench.run (0.5, false);
    EXPECT_LT (bench.display->level, 0.5f * std::exp (-9.0f * 0.3f));

    // Silence alone also stands it still.
    Bench silent (4);
    silent.run (1.0, true, 0.0f);
    EXPECT_EQ (silent.display->animPhase, 0.0);
}

TEST (FxHardwareDisplay, AnimationSpeedFollowsTheEffect)
{
    const struct
    {
        int category, model;
        const char* rateId;
        float rate;
        double phasePerSecond;
    } cases[] = {
        { 4, 0, "fxModRate", 8.0f, 8.0 },   // the LED ring turns eight times a second
        { 4, 0, "fxModRate", 0.02f, 0.02 },
        { 7, 2, nullptr, 0.0f, 0.22 },      // Half-Speed Pitch turns the reels slowly
        { 7, 0, nullptr, 0.0f, 1.0 },
        { 5, 0, nullptr, 0.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        Bench bench (c.category);
        test::setRaw (bench.synth, effectCatalogue()[(size_t) c.category].modeId, (float) c.model);
        test::setRaw (bench.synth, "fxWow", 0.0f);
        test::setRaw (bench.synth, "fxFlutter", 0.0f);
        if (c.rateId != nullptr)
            test::setRaw (bench.synth, c.rateId, c.rate);
        bench.run (1.0 / 30.0, true); // the first tick starts the motion
        const double start = bench.display->animPhase;
        bench.run (1.0, true);
        EXPECT_NEAR (bench.display->animPhase - start, c.phasePerSecond, 1e-6) << c.category << "/" << c.model;
    }

    // One second at 8 Hz brings every LED of the ring back to its brightness.
    Bench ring (4);
    test::setRaw (ring.synth, "fxModRate", 8.0f);
    ring.run (0.2, true);
    float before[16];
    for (int i = 0; i < 16; ++i)
        before[i] = ring.display->ringLed (i);
    ring.run (1.0, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (ring.display->ringLed (i), before[i], 0.02f) << i;

    // Wow swings the tape speed around its rate.
    Bench wow (7);
    test::setRaw (wow.synth, "fxWow", 1.0f);
    test::setRaw (wow.synth, "fxFlutter", 0.0f);
    wow.run (1.0, true);
    wow.display->activeTime = juce::MathConstants<double>::halfPi / 1.7;
    EXPECT_NEAR (wow.display->speed(), 1.08, 1e-9);
}

TEST (FxHardwareDisplay, EchoTapsUseTheTimeTheDelayPlays)
{
    const struct
    {
        int mode, sync;
        float ms, beat;
        double tempo, expected;
    } cases[] = {
        { 0, 0, 375.0f, 3.0f, 120.0, 375.0 },
        { 0, 1, 375.0f, 3.0f, 120.0, 500.0 },
        { 0, 1, 375.0f, 2.0f, 10.0, 2250.0 }, // tempo below 20 counts as 20: 3000 ms a beat
        { 1, 0, 375.0f, 5.0f, 120.0, 1000.0 }, // the BPM models follow the beat too
    };
    for (const auto& c : cases)
    {
        Bench bench (5);
        test::setRaw (bench.synth, "fxDelayMode", (float) c.mode);
        test::setRaw (bench.synth, "fxDelaySync", (float) c.sync);
        test::setRaw (bench.synth, "fxDelayMs", c.ms);
        test::setRaw (bench.synth, "fxDelayBeat", c.beat);
        bench.synth.hostTempo.store (c.tempo);
        EXPECT_NEAR (bench.display->delayTimeMs(), c.expected, 1e-6);
    }
}

TEST (FxHardwareDisplay, ShowsBypassedOnTheNextRepaint)
{
    Bench bench (6);
    bench.display->setSize (600, 122);
    const auto inkOf = [&bench]
    {
        const auto image = bench.display->createComponentSnapshot (bench.display->getLocalBounds(), true, 1.0f);
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getARGB() == 0xffd1b58bu ? 1 : 0;
        return ink;
    };
    EXPECT_EQ (inkOf(), 0);
    test::setRaw (bench.synth, "fxVerbOn", 0.0f);
    EXPECT_GT (inkOf(), 20);
    EXPECT_FALSE (bench.display->on());
    bool clicks = true, childClicks = true;
    bench.display->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
}

TEST (FxHardwareDisplay, EachModelDrawsItsSceneWithItsReadouts)
{
    using Scene = FxHardwareDisplay::Scene;
    const struct
    {
        int category, model;
        std::vector<std::pair<const char*, float>> settings;
        Scene scene;
        juce::StringArray readouts; // each must be among the texts the paint wrote
    } cases[] = {
        { 0, 0, { { "fxThreshold", -18.0f } }, Scene::dynamics, { "THRESHOLD", "-18.0 dB", "MASTER OUTPUT / dBFS" } },
        { 1, 5, {}, Scene::eqBars, { "EQ GAIN POSITIONS / dB" } },
        { 2, 2, { { "fxFilterHz", 1250.0f } }, Scene::filterCurve, { "1250 Hz", "FILTER FREQUENCY" } },
        { 3, 0, {}, Scene::valves, { "VALVE DRIVE" } },
        { 4, 1, { { "fxModRate", 0.75f } }, Scene::ledRing, { "0.75 Hz", "MODULATION RATE" } },
        { 5, 0, { { "fxDelayMs", 420.0f }, { "fxDelayFeedback", 0.45f } }, Scene::echoTaps, { "420 ms   /   45 % FEEDBACK", "ECHO TAP MOTION" } },
        { 5, 4, { { "fxEchoDepth", 0.3f } }, Scene::tapeTransport, { "TAPE TRANSPORT", "30 %", "IDLE" } },
        { 5, 6, {}, Scene::tapeTransport, { "TAPE TRANSPORT" } },
        { 6, 1, { { "fxVerbSize", 0.64f }, { "fxVerbPre", 37.0f } }, Scene::room, { "64 %", "ROOM SIZE", "37 ms", "PRE-DELAY" } },
        { 7, 0, { { "fxWow", 0.12f } }, Scene::tapeTransport, { "TAPE TRANSPORT", "12 %" } },
        { 7, 1, {}, Scene::consoleField, { "CONSOLE COLOUR" } },
        { 8, 40, {}, Scene::shaperCurve, { effectCatalogue()[8].models[40].toUpperCase() } },
        { 9, 2, {}, Scene::diffusionRings, { "AMBIENT DIFFUSION" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (effectCatalogue()[(size_t) c.category].title) + " / " + effectCatalogue()[(size_t) c.category].models[c.model]);
        Bench bench (c.category);
        test::setRaw (bench.synth, effectCatalogue()[(size_t) c.category].modeId, (float) c.model);
        for (const auto& [id, value] : c.settings)
            test::setRaw (bench.synth, id, value);
        bench.display->setSize (728, 122);
        EXPECT_EQ (FxHardwareDisplay::sceneName (bench.display->scene()), FxHardwareDisplay::sceneName (c.scene));
        bench.display->createComponentSnapshot (bench.display->getLocalBounds(), true, 1.0f);
        const auto& shown = bench.display->shownTexts;
        for (const auto& readout : c.readouts)
            EXPECT_TRUE (shown.contains (readout)) << readout << " not among: " << shown.joinIntoString (" | ");
        EXPECT_FALSE (shown.contains ("BYPASSED"));

        // Switched off, the same scene says so over its readouts.
        test::setRaw (bench.synth, effectCatalogue()[(size_t) c.category].onId, 0.0f);
        bench.display->createComponentSnapshot (bench.display->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (bench.display->shownTexts.contains ("BYPASSED"));
    }
}
