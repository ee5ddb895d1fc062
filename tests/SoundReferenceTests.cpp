/*
 * Renders lists of scenarios through an instrument and compares short stretches of the output with
 * stored references. A builder function returns a fresh list, in which a scenario holds its
 * settings, timed MIDI events and the windows to look at, and where needed a set-up step,
 * parameter changes, a sample rate or block sizes. Each test hands its lists to checkGroup under a
 * group name and expects an empty string back. When writeDirectory() is not empty the lists are
 * taken in full, and the last test, which runs four of the groups again for each instruction set,
 * returns at once.
 */
#include <gtest/gtest.h>

#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "SoundReference.h"
#include "../tools/ToolSupport.h"
#include "engine/BankLibrary.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"

#include <algorithm>
#include <hwy/targets.h>

// The instrument's sound as it was when the references were written: every factory sound,
// every engine in every play mode with glide, bend and mod wheel, every effect model, the
// layer stack, the arpeggiator, the bank player, three sample rates and uneven blocks. A
// change of structure must leave all of it within -100 dBFS.
using namespace soundref;
using Scenario = BasicScenario<test::CoreInstrument>;
using test::Event;
using test::off;
using test::on;

namespace
{
// Sanitized builds run five to ten times slower; they check every tenth factory sound and
// effect model, the rest in full.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t sampledStride = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test needs an #if of its own: a preprocessor without __has_feature could not parse the
// call, even behind a defined() on the same line.
constexpr size_t sampledStride = 10;
#else
constexpr size_t sampledStride = 1;
#endif
#else
constexpr size_t sampledStride = 1;
#endif

using tools::Settings;
using tools::with;

const Settings& everyEffectOn = tools::everyEffectOn();

Settings worstCase()
{
    return tools::worstCaseSettings();
}

// All notes start together at `at`. A negative `releaseAt` adds no note-offs, so the chord stays
// held. Ons and offs are pushed note by note, so the list is not in time order: with a start of 0
// and a release at 6000 the times run 0, 6000, 0, 6000 and so on.
std::vector<Event> chord (std::initializer_list<int> notes, int at, int releaseAt, float velocity = 100.0f / 127.0f)
{
    std::vector<Event> events;
    for (int note : notes)
    {
        events.push_back (on (at, note, velocity));
        if (releaseAt >= 0)
            events.push_back (off (releaseAt, note));
    }
    return events;
}

// Whole-tone steps from C2, all held from the start and released at `releaseAt`.
std::vector<Event> wideChord (int count, int releaseAt)
{
    std::vector<Event> events;
    for (int i = 0; i < count; ++i)
    {
        // A count of 24 gives notes 36 to 82. Counts above 46 would pass 127, the highest MIDI
        // note.
        events.push_back (on (0, 36 + 2 * i, 0.8f));
        events.push_back (off (releaseAt, 36 + 2 * i));
    }
    return events;
}

// Pitch wheel up and back and the mod wheel up, every 256 samples over [from, to).
void addWheels (std::vector<Event>& events, int from, int to)
{
    // The range is half open, so an empty one adds nothing and the division by (to - from) cannot
    // meet a zero. The events go after those already in the list, whatever their times.
    for (int t = from; t < to; t += 256)
    {
        // The phase starts at 0 and stops short of 1, so the bend ends near its centre of 8192 but
        // not on it. From 2000 to 9000 the last step is at 8912: phase 0.987, bend 8429, and a mod
        // wheel value of 125 sent at 9040. The peak, 8192 + 6000 = 14192, stays inside the 14-bit
        // range.
        const double phase = (double) (t - from) / (to - from);
        const int bend = 8192 + (int) std::lround (6000.0 * std::sin (juce::MathConstants<double>::pi * phase));
        events.push_back ({ t, juce::MidiMessage::pitchWheel (1, bend) });
        events.push_back ({ t + 128, juce::MidiMessage::controllerEvent (1, 1, (int) std::lround (127.0 * phase)) });
    }
}

// Start and length are in samples. With the default length of 96, a start of 23904 ends exactly at
// the end of a 24000-sample render.
std::vector<Window> windowsAt (std::initializer_list<int> starts, int length = 96)
{
    std::vector<Window> windows;
    for (int s : starts)
        windows.push_back ({ s, length });
    return windows;
}

void useTestBanks (test::CoreInstrument& synth)
{
    // Generated sine banks stand in for whatever banks the machine has, so the result does not
    // depend on it. Their volume release is set to 0.3 seconds.
    test::useSineBanks (synth, { { sf2test::releaseVolEnv, sf2test::timecents (0.3) } });
}

std::vector<Scenario> factorySounds()
{
    std::vector<Scenario> list;
    for (int program = 0; program < factorySoundCount; ++program)
    {
        Scenario s;
        s.name = "factory sound " + std::to_string (program);
        // The program number is captured by value because the function is called after this loop
        // has moved on.
        s.setUp = [program] (test::CoreInstrument& synth) { synth.setCurrentProgram (program); };
        s.events = chord ({ 60, 64, 67 }, 0, 6000);
        s.length = 24000;
        // Early, just before the release, and half a second in, after the first echo.
        s.windows = windowsAt ({ 2000, 5904, 23904 });
        list.push_back (std::move (s));
    }
    return list;
}

// Lists nine engines with three play modes each, 27 scenarios in all, with the mode changing
// fastest. The stride chosen in EveryInstructionSetMatchesTheReference relies on that order.
std::vector<Scenario> engines()
{
    static const char* const modes[] = { "poly", "mono", "legato" };
    std::vector<Scenario> list;
    for (int engine = 0; engine <= 8; ++engine)
        for (int mode = 0; mode < 3; ++mode)
        {
            Scenario s;
            s.name = "engine " + std::to_string (engine) + " " + modes[mode];
            s.settings = { { "engine", (float) engine }, { "octave", 0.0f }, { "playMode", (float) mode },
                           { "portamento", 150.0f }, { "sampleProgram", -1.0f } };
            if (engine == 8)
                s.setUp = useTestBanks;
            // Overlapping notes glide in mono and legato; the wheels move over both.
            s.events = { on (0, 60), on (3000, 67, 0.6f), off (5000, 60), on (7000, 55, 0.9f), off (9000, 67), off (10000, 55) };
            addWheels (s.events, 2000, 9000);
            // Both parameters jump at 6000, while note 67 sounds alone and the wheels are still
            // moving, so the change lands in the middle of a held note.
            s.changes = { { 6000, [] (test::CoreInstrument& synth)
                            {
                                test::setRaw (synth, "performancePitch", 0.5f);
                                test::setRaw (synth, "performanceMod", 0.7f);
                            } } };
            s.length = 24000;
            // The first five windows each follow a different step by 500 or 1000 samples: the
            // first note, the second at 3000, the release of 60 at 5000, the third note at 7000
            // and the release of 67 at 9000. The last two look at the tail after the final release
            // at 10000.
            s.windows = windowsAt ({ 1000, 3500, 5500, 7500, 9500, 11904, 23904 });
            list.push_back (std::move (s));
        }
    return list;
}

std::vector<Scenario> effectModels()
{
    std::vector<Scenario> list;
    const auto& categories = effectCatalogue();
    for (size_t c = 0; c < categories.size(); ++c)
        for (int model = 0; model < categories[c].models.size(); ++model)
        {
            Scenario s;
            s.name = std::string (categories[c].title) + " model " + std::to_string (model);
            s.settings = { { "octave", 0.0f } };
            // The other categories are switched off by name rather than left alone, because some
            // effects, such as the delay and the reverb, are on by default and would colour the
            // model under test.
            for (size_t other = 0; other < categories.size(); ++other)
                s.settings.push_back ({ categories[other].onId, other == c ? 1.0f : 0.0f });
            s.settings.push_back ({ categories[c].modeId, (float) model });
            s.events = chord ({ 48, 55, 64 }, 0, 4000);
            s.length = 24000; // the echoes start after 375 ms
            // The first window lies before the release at 4000. At 48 kHz, 375 ms is sample 18000,
            // so the second one, at 23904, is late enough to hold echoes.
            s.windows = windowsAt ({ 3000, 23904 });
            list.push_back (std::move (s));
        }
    return list;
}

std::vector<Scenario> layers()
{
    std::vector<Scenario> list;
    Scenario worst;
    worst.name = "four layers worst case";
    worst.settings = worstCase();
    worst.events = wideChord (24, 6000);
    worst.length = 24000;
    worst.windows = windowsAt ({ 1000, 5000, 23904 });
    list.push_back (worst);

    // A copy of the worst case keeps its length and windows; the name, settings and events are
    // replaced below.
    Scenario stacked = worst;
    stacked.name = "four layers, default sounds, panned and transposed";
    stacked.settings = { { "octave", 0.0f }, { "stack1On", 1.0f }, { "stack2On", 1.0f }, { "stack3On", 1.0f },
                         { "stack1Pan", -0.6f }, { "stack2Tune", 7.0f }, { "stack3Cut", 900.0f }, { "stack0Level", 0.8f },
                         { "playMode", 1.0f }, { "portamento", 80.0f } };
    // The notes overlap from 2500 to 4000, which gives the mono mode a glide to play. The window
    // at 5000 then sees note 64 alone, with the wheels still moving.
    stacked.events = { on (0, 60), on (2500, 64), off (4000, 60), off (7000, 64) };
    addWheels (stacked.events, 1000, 6000);
    list.push_back (stacked);
    return list;
}

Scenario arpeggio (const char* name, const Settings& pattern, std::vector<int> blocks, int length)
{
    Scenario s;
    s.name = name;
    s.settings = with ({ { "arp", 1.0f }, { "octave", 0.0f } }, pattern);
    s.blocks = std::move (blocks);
    // The keys go down at 100 and are released 6000 samples before the end, which leaves room to
    // see how the pattern stops. `length` must therefore be well above 6100.
    s.events = chord ({ 60, 64, 67 }, 100, length - 6000);
    s.length = length;
    // One window every 6000 samples, as long as it fits in the render. A length of 54000 gives
    // nine, the last at 48500, and 36000 gives six, the last at 30500; in both the last one starts
    // 500 samples after the release.
    for (int start = 500; start + 64 <= length; start += 6000)
        s.windows.push_back ({ start, 64 });
    return s;
}

std::vector<Scenario> arpeggiator()
{
    // The edited steps, 0 to 9, all lie inside the arpLength of 12.
    const Settings edited {
        { "arpRate", 3.0f }, { "arpMode", 3.0f }, { "arpOctaves", 2.0f }, { "arpLength", 12.0f }, { "arpGate", 60.0f },
        { "arpSwing", 20.0f }, { "arpStep0Pitch", 7.0f }, { "arpStep1On", 0.0f }, { "arpStep2Velocity", 40.0f },
        { "arpStep4Pitch", -12.0f }, { "arpStep6Pitch", 12.0f }, { "arpStep6Velocity", 70.0f }, { "arpStep8On", 0.0f },
        { "arpStep9Pitch", 5.0f },
    };
    const Settings triplets { { "arpRate", 5.0f }, { "arpMode", 0.0f }, { "arpOctaves", 3.0f }, { "arpGate", 90.0f },
                              { "arpStep3On", 0.0f }, { "arpStep5Pitch", -5.0f } };
    return { arpeggio ("arpeggiator, edited pattern", edited, { 512 }, 54000),
             arpeggio ("arpeggiator, triplets in uneven blocks", triplets, { 77, 1031, 1, 512 }, 36000) };
}

std::vector<Scenario> soundFont()
{
    std::vector<Scenario> list;
    Scenario chordC;
    chordC.name = "bank slot C, chord with sustain pedal";
    chordC.settings = { { "engine", 8.0f }, { "octave", 0.0f }, { "sampleProgram", 0.0f } };
    chordC.setUp = useTestBanks;
    chordC.events = chord ({ 57, 64, 69, 76 }, 0, 3000);
    // The pedal goes down before the keys are released at 3000 and comes up at 6000. So the window
    // at 500 hears held keys, the one at 4000 notes kept by the pedal alone, and the one at 7000
    // their release.
    chordC.events.push_back ({ 1000, juce::MidiMessage::controllerEvent (1, 64, 127) });
    chordC.events.push_back ({ 6000, juce::MidiMessage::controllerEvent (1, 64, 0) });
    chordC.length = 24000;
    chordC.windows = windowsAt ({ 500, 4000, 7000, 11904, 23904 });
    list.push_back (chordC);

    // The copy keeps the test banks, length and windows of the first scenario. Its events are
    // replaced as a whole, so no pedal is pressed here.
    Scenario slotD = chordC;
    slotD.name = "bank slot D, tone and width, wheels moving";
    slotD.settings = { { "engine", 8.0f }, { "octave", -1.0f }, { "sampleProgram", -1.0f }, { "wave", 2.0f },
                       { "cut", 3000.0f }, { "tone", 0.8f }, { "width", 0.3f }, { "lfo", 0.6f } };
    slotD.events = chord ({ 69, 72 }, 0, 8000);
    addWheels (slotD.events, 1000, 8000);
    list.push_back (slotD);
    return list;
}

std::vector<Scenario> sampleRates()
{
    std::vector<Scenario> list;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Times are given in seconds so that the same music plays at each rate: 0.05 s is sample
        // 2205 at 44.1 kHz, 2400 at 48 kHz and 4800 at 96 kHz.
        const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
        const auto label = std::to_string ((int) rate) + " Hz";

        Scenario effects;
        effects.name = label + ", every effect on, mono glide";
        effects.sampleRate = rate;
        effects.settings = with ({ { "octave", 0.0f }, { "playMode", 1.0f }, { "portamento", 200.0f } }, everyEffectOn);
        effects.events = { on (0, 48), on (at (0.05), 60), off (at (0.1), 48), off (at (0.15), 60) };
        effects.length = at (0.5);
        // The window at 0.08 s falls 30 ms after the second note, inside its 200 ms glide. The
        // last one ends exactly with the render.
        effects.windows = windowsAt ({ at (0.02), at (0.08), at (0.2), effects.length - 96 });
        list.push_back (effects);

        Scenario worst;
        worst.name = label + ", four layers worst case";
        worst.sampleRate = rate;
        worst.settings = worstCase();
        worst.events = wideChord (24, at (0.1));
        worst.length = at (0.45);
        worst.windows = windowsAt ({ at (0.05), worst.length - 96 });
        list.push_back (worst);
    }
    return list;
}

std::vector<Scenario> blockSizes()
{
    std::vector<Scenario> list;
    // The five scenarios differ in name and block sizes alone. Blocks of one sample are the
    // smallest case, and 77 and 1031 are no multiples of a power of two.
    const std::vector<std::vector<int>> patterns { { 1 }, { 77 }, { 512 }, { 1031 }, { 1, 77, 512, 1031 } };
    for (const auto& blocks : patterns)
    {
        std::string label = "blocks";
        for (int b : blocks)
            label += " " + std::to_string (b);

        Scenario s;
        s.name = label;
        s.blocks = blocks;
        s.settings = with ({ { "octave", 0.0f }, { "stack1On", 1.0f }, { "stack1Preset", 37.0f }, { "playMode", 2.0f },
                             { "portamento", 60.0f } },
                           everyEffectOn);
        // None of these times is a multiple of 77, 512 or 1031, so in renders of equal blocks
        // longer than one sample the notes start and stop inside a block.
        s.events = { on (3, 52), on (1500, 59), off (2990, 52), on (4001, 64), off (6500, 59), off (7000, 64) };
        addWheels (s.events, 501, 6000);
        s.changes = { { 3500, [] (test::CoreInstrument& synth) { test::setRaw (synth, "cut", 1200.0f); } } };
        s.length = 24000;
        s.windows = windowsAt ({ 1000, 3000, 5000, 8904, 23904 });
        list.push_back (std::move (s));
    }
    return list;
}
} // namespace

TEST (SoundReference, FactorySounds)
{
    // A writing run uses a stride of 1, so that even a sanitized build writes the whole group and
    // not a tenth of it.
    EXPECT_EQ (checkGroup ("factory-sounds", factorySounds(), writeDirectory().isEmpty() ? sampledStride : 1), "");
}

TEST (SoundReference, EnginesInEveryPlayModeWithGlideBendAndModWheel)
{
    BankLibrary::waitUntilLoaded (60000); // so nothing arrives from the machine's banks mid-render
    EXPECT_EQ (checkGroup ("engines", engines()), "");
}

TEST (SoundReference, EveryEffectModel)
{
    EXPECT_EQ (checkGroup ("effect-models", effectModels(), writeDirectory().isEmpty() ? sampledStride : 1), "");
}

TEST (SoundReference, LayerStack)
{
    EXPECT_EQ (checkGroup ("layers", layers()), "");
}

TEST (SoundReference, ArpeggiatorPatterns)
{
    EXPECT_EQ (checkGroup ("arpeggiator", arpeggiator()), "");
}

TEST (SoundReference, BankPlayer)
{
    BankLibrary::waitUntilLoaded (60000);
    EXPECT_EQ (checkGroup ("soundfont", soundFont()), "");
}

TEST (SoundReference, SampleRates)
{
    EXPECT_EQ (checkGroup ("sample-rates", sampleRates()), "");
}

TEST (SoundReference, UnevenBlockSizes)
{
    EXPECT_EQ (checkGroup ("blocks", blockSizes()), "");
}

// Each instruction set the voices and combs may run on matches the same reference, so it holds
// on whichever machine runs the suite.
TEST (SoundReference, EveryInstructionSetMatchesTheReference)
{
    // The loop below checks against references that must already exist, and it thins the lists, so
    // it has no place in a writing run.
    if (writeDirectory().isNotEmpty())
        return;
    BankLibrary::waitUntilLoaded (60000);
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        // Limits Highway's run-time dispatch to this one target. The setting is global to the
        // process and stays until it is set again.
        hwy::SetSupportedTargetsForTest (target);
        SCOPED_TRACE (hwy::TargetName (target));
        EXPECT_EQ (checkGroup ("factory-sounds", factorySounds(), 25 * sampledStride), "");
        // A stride of 4 shares no factor with the three modes per engine, so the picks move
        // through poly, mono and legato in turn. A stride of 3 would test a single mode.
        EXPECT_EQ (checkGroup ("engines", engines(), sampledStride > 1 ? 4 : 1), "");
        EXPECT_EQ (checkGroup ("effect-models", effectModels(), 10 * sampledStride), "");
        EXPECT_EQ (checkGroup ("layers", layers()), "");
    }
    // Zero gives the choice back to Highway's own detection; without it, later tests in the same
    // process would stay on the last target.
    hwy::SetSupportedTargetsForTest (0);
}
