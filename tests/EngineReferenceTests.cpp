#include "LayerValues.h"
#include "ReferenceVoice.h"
#include "engine/PerformanceSynthesiser.h"
#include "engine/Sound.h"
#include "engine/Voice.h"
#include "engine/VoiceLanes.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The optimised voice against the plain scalar voice kept in ReferenceVoice.h: both read the
// same settings and glide values and get the same MIDI, so they must sound the same.
namespace
{
constexpr double silenceLimit = 1.0e-5; // -100 dBFS

struct Rig : juce::Synthesiser
{
    using juce::Synthesiser::handleMidiEvent;
};

struct Case
{
    const char* what;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<int> notes; // struck together at sample 0
    float velocity = 0.8f;
    double sampleRate = 48000.0;
    double glideOffset = 0.0, glideSlope = 0.0; // semitones, semitones per sample
    // Extra events or parameter changes, called before each block with its first sample.
    std::function<void (LayerValues&, juce::MidiBuffer&, int start, int length)> during = {};
};

struct Outcome
{
    double worstDifference = 0.0;
    float referencePeak = 0.0f;
};

template <typename VoiceType>
void addVoices (juce::Synthesiser& rig, VoiceContext& context, int count, double sampleRate)
{
    for (int i = 0; i < count; ++i)
        rig.addVoice (new VoiceType (context));
    rig.addSound (new Sound());
    rig.setCurrentPlaybackSampleRate (sampleRate);
}

// Renders four seconds (notes held for three) through both voices, in uneven blocks.
Outcome compare (const Case& c)
{
    LayerValues values;
    VoiceContext context;
    EXPECT_TRUE (values.set ("octave", 0.0f));
    for (const auto& [id, value] : c.settings)
        EXPECT_TRUE (values.set (id, value)) << id;

    const int voices = std::max (1, (int) c.notes.size());
    PerformanceSynthesiser fast; // the instrument's own pool: voices render in lane groups
    Rig plain;
    addVoices<Voice> (fast, context, voices, c.sampleRate);
    addVoices<reference::Voice> (plain, context, voices, c.sampleRate);

    const int total = (int) (4.0 * c.sampleRate);
    const int releaseAt = (int) (3.0 * c.sampleRate);
    const int blockSizes[] = { 512, 77, 1024, 5, 300 };
    juce::AudioBuffer<float> a (2, 1024), b (2, 1024);
    Outcome outcome;

    for (int start = 0, block = 0; start < total; ++block)
    {
        const int length = std::min (blockSizes[block % 5], total - start);
        juce::MidiBuffer midi;
        if (start == 0)
            for (const int note : c.notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, c.velocity), 0);
        if (releaseAt >= start && releaseAt < start + length)
            for (const int note : c.notes)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), releaseAt - start);
        if (c.during)
            c.during (values, midi, start, length);

        context.settings = values.settings().voice; // both voices read the block's settings from the shared context
        context.glideOffset = c.glideOffset + c.glideSlope * start;
        context.glideSlope = c.glideSlope;
        if (c.glideSlope != 0.0 && (c.glideOffset + c.glideSlope * start) * c.glideOffset <= 0.0)
            context.glideOffset = context.glideSlope = 0.0; // the slide has arrived

        a.clear();
        b.clear();
        fast.renderNextBlock (a, midi, 0, length);
        plain.renderNextBlock (b, midi, 0, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < length; ++n)
            {
                const float x = a.getSample (ch, n), y = b.getSample (ch, n);
                outcome.worstDifference = std::max (outcome.worstDifference, (double) std::abs (x - y));
                outcome.referencePeak = std::max (outcome.referencePeak, std::abs (y));
                if (! std::isfinite (x))
                    outcome.worstDifference = INFINITY;
            }

        start += length;
    }

    return outcome;
}

void bendEvery (juce::MidiBuffer& midi, int start, int rate, int length)
{
    // A slow bend down to the bottom of the wheel and back up, one step per block.
    const double t = start / (double) rate;
    const int value = 8192 - (int) (8191.0 * std::abs (std::sin (1.3 * t)));
    midi.addEvent (juce::MidiMessage::pitchWheel (1, value), length / 2);
}

std::vector<Case> cases()
{
    std::vector<Case> list;
    const char* const engineNames[] = { "Analog", "Electric Keys", "Bells", "Plucked Strings",
                                        "Organ", "String Pad", "Vocal Texture", "Bass / Log Drum" };

    // Every engine on a chord at its default settings, and again with a bright tone, a short
    // decay, a hard velocity and a running glide.
    for (int engine = 0; engine < 8; ++engine)
    {
        Case chord { engineNames[engine], { { "engine", (float) engine } }, { 36, 43, 52, 60, 67, 79 } };
        list.push_back (chord);

        Case varied { engineNames[engine], { { "engine", (float) engine }, { "tone", 0.95f }, { "decay", 0.2f } }, { 57 }, 1.0f };
        varied.glideOffset = -7.0;
        varied.glideSlope = 7.0 / 30000.0;
        list.push_back (varied);

        Case dark { engineNames[engine], { { "engine", (float) engine }, { "tone", 0.0f }, { "decay", 6.0f } }, { 45 }, 0.3f };
        dark.glideOffset = 5.0;
        dark.glideSlope = -5.0 / 20000.0;
        list.push_back (dark);
    }

    for (const float wave : { 0.0f, 1.0f, 2.0f, 3.0f })
        list.push_back ({ "Analog wave", { { "engine", 0.0f }, { "wave", wave }, { "detune", 30.0f } }, { 40, 64, 88 } });

    // The steady sine turns its phase instead of evaluating it: the wheel moves its step every block.
    Case turning { "Analog wave", { { "engine", 0.0f }, { "wave", 0.0f }, { "performancePitch", 0.7f } }, { 21, 60, 108 } };
    turning.during = [] (LayerValues&, juce::MidiBuffer& midi, int start, int length) { bendEvery (midi, start, 48000, length); };
    list.push_back (turning);

    const std::vector<std::pair<const char*, float>> fourLevels { { "layer0", 0.9f }, { "layer1", 0.2f }, { "layer2", 0.65f }, { "layer3", 0.35f } };
    for (int engine = 0; engine < 8; ++engine)
    {
        Case mix { "four levels, wheel, motion, width 0", fourLevels, { 50, 62 } };
        mix.settings.push_back ({ "engine", (float) engine });
        mix.settings.push_back ({ "lfo", 0.8f });
        mix.settings.push_back ({ "width", 0.0f });
        mix.settings.push_back ({ "performanceMod", 0.3f });
        mix.during = [] (LayerValues&, juce::MidiBuffer& midi, int start, int)
        { midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (start / 500) % 128), 0); };
        list.push_back (mix);

        Case bent { "pitch wheel sweeping, octave down", { { "engine", (float) engine }, { "octave", -2.0f }, { "performancePitch", -1.5f } }, { 48, 55 } };
        bent.during = [] (LayerValues&, juce::MidiBuffer& midi, int start, int length) { bendEvery (midi, start, 48000, length); };
        list.push_back (bent);

        // Very high notes: harmonics drop out, and the increment reaches its limit.
        list.push_back ({ "very high notes", { { "engine", (float) engine }, { "octave", 3.0f } }, { 96, 108, 120, 127 } });

        for (const double rate : { 44100.0, 96000.0 })
        {
            Case other { "other sample rate", { { "engine", (float) engine } }, { 41, 69 } };
            other.sampleRate = rate;
            list.push_back (other);
        }
    }

    // Plucked Strings: 24 notes at once, a note far below the line's reach, and a string whose
    // delay grows tenfold mid-note so it reads where nothing was read before.
    std::vector<int> wholeTones;
    for (int i = 0; i < 24; ++i)
        wholeTones.push_back (36 + 2 * i);
    list.push_back ({ "Plucked Strings, 24 notes in one block", { { "engine", 3.0f } }, wholeTones });
    list.push_back ({ "Plucked Strings, lowest notes", { { "engine", 3.0f }, { "octave", -4.0f } }, { 0, 12, 30 } });
    Case drop { "Plucked Strings, octave dropped mid-note", { { "engine", 3.0f }, { "octave", 2.0f } }, { 60, 84 } };
    drop.during = [] (LayerValues& values, juce::MidiBuffer&, int start, int)
    {
        if (start >= 2000)
            values.set ("octave", -2.0f);
    };
    list.push_back (drop);

    // Notes struck again while sounding, with the Vocal Texture engine changing to Organ.
    Case repeated { "repeated notes", { { "engine", 6.0f } }, { 60, 64 } };
    repeated.during = [] (LayerValues& values, juce::MidiBuffer& midi, int start, int)
    {
        if (start > 0 && (start / 7000) != ((start - 1) / 7000))
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
            values.set ("engine", 4.0f);
        }
    };
    list.push_back (repeated);

    // Organ harmonic levels follow the tone while a chord is held.
    Case toneMoves { "Organ, tone moving", { { "engine", 4.0f } }, { 48, 60, 67 } };
    toneMoves.during = [] (LayerValues& values, juce::MidiBuffer&, int start, int)
    {
        values.set ("tone", (float) ((start / 20000) % 4) / 3.0f);
    };
    list.push_back (toneMoves);
    return list;
}
} // namespace

TEST (EngineReference, FastVoiceMatchesThePlainVoiceInEveryCase)
{
    for (const auto& c : cases())
    {
        std::string settings;
        for (const auto& [id, value] : c.settings)
            settings += std::string (id) + "=" + std::to_string (value) + " ";
        SCOPED_TRACE (std::string (c.what) + " [" + settings + "] at " + std::to_string ((int) c.sampleRate) + " Hz");

        const auto outcome = compare (c);
        EXPECT_LT (outcome.worstDifference, silenceLimit);
        EXPECT_GT (outcome.referencePeak, 0.0f);
    }
}

// Each instruction set this processor offers (8, 4, 2 or 1 voices per group) gives the same
// sound: every engine's chord and glide, every Analog wave and a 24-voice chord.
TEST (EngineReference, EveryInstructionSetMatchesThePlainVoice)
{
    const auto targets = hwy::SupportedAndGeneratedTargets();
    std::set<int> groupSizes;
    for (const auto target : targets)
    {
        hwy::SetSupportedTargetsForTest (target);
        SCOPED_TRACE (hwy::TargetName (target));
        groupSizes.insert (voiceLaneCount());

        int checked = 0;
        for (const auto& c : cases())
        {
            const std::string what = c.what;
            const char* const left[] = { "four levels", "pitch wheel", "very high", "other sample", "Organ, tone" };
            if (std::any_of (std::begin (left), std::end (left), [&what] (const char* p) { return what.rfind (p, 0) == 0; }))
                continue;
            SCOPED_TRACE (what);
            const auto outcome = compare (c);
            EXPECT_LT (outcome.worstDifference, silenceLimit);
            ++checked;
        }
        EXPECT_GT (checked, 20);
    }
    hwy::SetSupportedTargetsForTest (0);
    EXPECT_GE (groupSizes.size(), 2u) << "the instruction sets were not switched";
}
