/*
 * Plays notes through an instrument under scales, keyboard mappings and MIDI tuning messages, and
 * compares the pitch it hears with one worked out from the scale. The fixture sets up a plain sine
 * so that frequencyOf can read pitch from zero crossings, and keys that a tuning leaves out must
 * give silence. Where the sound is too complex for that, a tuned and an untuned performance are
 * compared sample by sample. Calls to render on one instrument continue the same performance, so
 * notes are released and left to fade before the next measurement.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "presets/PresetAudition.h"

using namespace test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// Key 60 in equal temperament, about 261.63 Hz. A scale loaded without a mapping starts from here.
const double middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);

// The distance in hundredths of a semitone, positive when hz is the sharper one.
double cents (double hz, double expectedHz) { return 1200.0 * std::log2 (hz / expectedHz); }

// Builds the scale as text: a name, the note count, each step in cents with six decimals, and the
// octave 2/1 as last note. For 19 notes the first step is 63.157895.
juce::String equalScale (int notes)
{
    juce::String text = juce::String (notes) + " equal\n" + juce::String (notes) + "\n";
    for (int i = 1; i < notes; ++i)
        text << juce::String (1200.0 * i / notes, 6) << "\n";
    return text + "2/1\n";
}

const char* justScale = "Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";
// Maps the seven notes to the white keys, with x for the black ones, and lets just keys 48 to 84
// sound. Key 69 is the 5/3 at 440 Hz, so key 60 lies at 440 / (5/3) = 264 Hz and not at the usual
// 261.63.
const char* whiteKeys = "12\n48\n84\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

// A bulk tuning dump moving every key up by `semitones` (keys that would pass 127 stay).
juce::MidiMessage shiftedDump (int semitones)
{
    std::vector<juce::uint8> data { 0x7e, 0x7f, 0x08, 0x01, 0x00 };
    // The name is padded with spaces because its field in the dump has a fixed length of 16
    // characters.
    for (char c : std::string ("shifted         "))
        data.push_back ((juce::uint8) c);
    // Each key takes three bytes, a semitone and a fraction in two parts. Moved by 4, key 60
    // becomes 64, 0, 0.
    for (int key = 0; key < 128; ++key)
        data.insert (data.end(), { (juce::uint8) (key + semitones <= 127 ? key + semitones : key), 0, 0 });
    // The checksum is the XOR of all the bytes before it, so it has to be worked out last.
    juce::uint8 checksum = 0;
    for (auto b : data)
        checksum ^= b;
    data.push_back (checksum & 0x7f);
    return juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
}

// Accepts fractions: 69 gives 440 Hz and 60.5 gives about 269.29 Hz.
double semitoneHz (double semitones) { return 440.0 * std::pow (2.0, (semitones - 69.0) / 12.0); }

// A MIDI Tuning Standard single-note change of one key, real-time or not, as SysEx.
juce::MidiMessage noteTuning (int key, double semitones, bool realTime)
{
    const int whole = (int) std::floor (semitones);
    // The fraction counts in 1/16384 of a semitone and is sent as two halves of seven bits. 60.5
    // gives 8192, sent as 64 and 0; 59.25 gives 4096, sent as 32 and 0. It has to round to less
    // than 16384, or the upper half would not fit.
    const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
    const std::vector<juce::uint8> data { (juce::uint8) (realTime ? 0x7f : 0x7e), 0x7f, 0x08, 0x07, 0x00, 0x00, 0x01, (juce::uint8) key,
                                          (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) };
    return juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
}

// A plain sine voice (no detune, no motion, no effects), so a zero-crossing count reads its pitch.
void playPlainSines (CoreInstrument& synth)
{
    setRaw (synth, "engine", 0.0f);
    setRaw (synth, "wave", 0.0f);
    setRaw (synth, "detune", 0.0f);
    setRaw (synth, "lfo", 0.0f);
    setRaw (synth, "octave", 0.0f);
    for (const auto* effect : { "chorus", "reverb", "delay" })
        setRaw (synth, effect, 0.0f);
    // Prepared after the parameters are set, so that playback starts from these values.
    synth.prepareToPlay (rate, blockSize);
}

struct TunedPlayback : testing::Test
{
    CoreInstrument synth;

    void SetUp() override { playPlainSines (synth); }

    void tune (const juce::String& scale, const juce::String& mapping = {})
    {
        juce::String error;
        ASSERT_TRUE (synth.tuning->load (scale, mapping, error)) << error;
    }

    // Plays the events and reads the left channel from sample 12000 on by default, 0.25 s in, when
    // attacks and glides should be over. The notes stay held, so the caller releases them before
    // measuring again.
    double playedHz (const std::vector<Event>& events, int samples = 24000, int from = 12000)
    {
        const auto out = render (synth, samples, blockSize, events);
        return frequencyOf (out, 0, from, rate);
    }
};
} // namespace

TEST_F (TunedPlayback, NotesSoundAtTheirTunedFrequency)
{
    struct Case
    {
        const char* name;
        juce::String scale, mapping;
        int key, transpose;
        double hz; // 0: the key plays nothing
    };
    // Unmapped, neighbouring keys take neighbouring scale notes, so in the just scale key 62 is
    // the 5/4 and key 64 the 3/2. A layer's transposition moves the key before the tuning is
    // looked up: key 60 moved up by 7 plays seven steps of 19. In the last case the scale repeats
    // at 3/1 after four notes, so the sixth key is one repeat plus 200 cents.
    const std::vector<Case> cases {
        { "19 equal, one step", equalScale (19), {}, 61, 0, middleC * std::pow (2.0, 1.0 / 19.0) },
        { "19 equal, twelve keys up", equalScale (19), {}, 72, 0, middleC * std::pow (2.0, 12.0 / 19.0) },
        { "19 equal, octave", equalScale (19), {}, 79, 0, middleC * 2.0 },
        { "19 equal, below", equalScale (19), {}, 50, 0, middleC * std::pow (2.0, -10.0 / 19.0) },
        { "19 equal, layer transposed up 7", equalScale (19), {}, 60, 7, middleC * std::pow (2.0, 7.0 / 19.0) },
        { "19 equal, layer transposed down 12", equalScale (19), {}, 72, -12, middleC },
        { "just fifth", justScale, {}, 64, 0, middleC * 1.5 },
        { "just third", justScale, {}, 62, 0, middleC * 1.25 },
        { "white keys, A", justScale, whiteKeys, 69, 0, 440.0 },
        { "white keys, D", justScale, whiteKeys, 62, 0, 264.0 * 9.0 / 8.0 },
        { "white keys, black key", justScale, whiteKeys, 61, 0, 0.0 },
        { "white keys, above the range", justScale, whiteKeys, 86, 0, 0.0 },
        { "white keys, transposed onto a black key", justScale, whiteKeys, 60, 1, 0.0 },
        { "four notes over six keys, past the scale", "tetra\n4\n200.0\n500.0\n700.0\n3/1\n",
          "6\n0\n127\n60\n60\n261.6255653005986\n0\n0\n1\n2\n3\n4\n5\n", 65, 0, middleC * 3.0 * std::pow (2.0, 200.0 / 1200.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tune (c.scale, c.mapping);
        // Set for each case, zero included, because the cases share one synth and would inherit
        // the transposition of the one before.
        setRaw (synth, "stack0Tune", (float) c.transpose);
        const auto out = render (synth, 24000, blockSize, { on (0, c.key), off (20000, c.key) });
        if (c.hz > 0.0)
            EXPECT_NEAR (cents (frequencyOf (out, 0, 12000, rate), c.hz), 0.0, 0.5);
        else
            EXPECT_EQ (peak (out), 0.0f);
        render (synth, 48000, blockSize); // the release dies away
    }
}

// Glide runs between tuned pitches; the wheel and the performance bend move in cents on top.
TEST_F (TunedPlayback, GlideAndBendMoveOnTopOfTheTuning)
{
    tune (equalScale (19));
    const double step = std::pow (2.0, 1.0 / 19.0);

    setRaw (synth, "playMode", 1.0f); // mono
    setRaw (synth, "portamento", 100.0f);
    // Two steps of 19 make about 126.3 cents, where two untuned keys would make 200. The reading
    // starts 10000 samples after the second note, by when the glide has to have arrived.
    EXPECT_NEAR (cents (playedHz ({ on (0, 60), on (2000, 62) }, 24000, 12000), middleC * step * step), 0.0, 0.5);
    render (synth, 48000, blockSize, { off (0, 60), off (0, 62) });
    setRaw (synth, "playMode", 0.0f);

    // The wheel's top value is 8191 steps above the centre at 8192, so a range of 200 cents gives
    // 200 * 8191 / 8192 = 199.98.
    EXPECT_NEAR (cents (playedHz ({ { 0, juce::MidiMessage::pitchWheel (1, 16383) }, on (0, 79) }), middleC * 2.0), 199.98, 0.5);
    render (synth, 48000, blockSize, { off (0, 79), { 0, juce::MidiMessage::pitchWheel (1, 8192) } });

    // A bend of -1 has to be 100 cents, a full semitone, and not one 63-cent step of the scale.
    setRaw (synth, "performancePitch", -1.0f);
    EXPECT_NEAR (cents (playedHz ({ on (0, 61) }), middleC * step), -100.0, 0.5);
}

// The recorded-instrument path moves each sample from its key's pitch to the tuned one.
TEST_F (TunedPlayback, TheBankPathPlaysTheTunedFrequency)
{
    BankLibrary::waitUntilLoaded (60000);
    useSineBanks (synth);
    setRaw (synth, "engine", 8.0f);
    setRaw (synth, "sampleProgram", -1.0f);
    setRaw (synth, "cut", 18000.0f);
    synth.prepareToPlay (rate, blockSize);
    tune (equalScale (19));
    EXPECT_NEAR (cents (playedHz ({ on (0, 61) }), middleC * std::pow (2.0, 1.0 / 19.0)), 0.0, 0.5);
    render (synth, 48000, blockSize, { off (0, 61) });
    tune (justScale, whiteKeys);
    // Key 67 is the scale's 3/2, so it sounds at 264 * 1.5 = 396 Hz. Key 66 below is marked x in
    // the mapping and has to stay silent.
    EXPECT_NEAR (cents (playedHz ({ on (0, 67) }), 396.0), 0.0, 0.5);
    render (synth, 48000, blockSize, { off (0, 67) });
    EXPECT_EQ (peak (render (synth, 12000, blockSize, { on (0, 66) })), 0.0f);
}

// A tuning that moves every key up four semitones exactly sounds, in every engine, play mode
// and layer, the same as playing four keys higher untuned.
TEST_F (TunedPlayback, EveryEngineModeAndLayerFollowsTheTuning)
{
    BankLibrary::waitUntilLoaded (60000);
    struct Case
    {
        std::string name;
        std::vector<std::pair<const char*, float>> values;
    };
    std::vector<Case> cases;
    for (int engine = 0; engine <= 8; ++engine)
        cases.push_back ({ "engine " + std::to_string (engine), { { "engine", (float) engine }, { "wave", 1.0f }, { "detune", 9.0f }, { "lfo", 0.12f } } });
    cases.push_back ({ "legato glide", { { "engine", 1.0f }, { "playMode", 2.0f }, { "portamento", 80.0f } } });
    cases.push_back ({ "bank mono glide", { { "engine", 8.0f }, { "playMode", 1.0f }, { "portamento", 80.0f } } });
    cases.push_back ({ "layers", { { "engine", 3.0f }, { "stack0Tune", 5.0f }, { "stack1On", 1.0f }, { "stack1Preset", 40.0f }, { "stack1Tune", -12.0f },
                                   { "stack2On", 1.0f }, { "stack2Preset", 210.0f }, { "stack2Tune", 7.0f }, { "stack3On", 1.0f }, { "stack3Preset", 333.0f } } });

    // Chords, a late wheel move and staggered releases, with the keys raised by shift. The first
    // note waits until sample 2000, so a dump at sample 0 is in place before it.
    const auto phrase = [] (int shift)
    {
        return std::vector<Event> { on (2000, 55 + shift), on (2100, 60 + shift), on (9000, 64 + shift), off (15000, 60 + shift),
                                    { 16000, juce::MidiMessage::pitchWheel (1, 12000) }, off (20000, 55 + shift), off (22000, 64 + shift) };
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> outputs[2];
        for (int tuned = 0; tuned < 2; ++tuned)
        {
            // A new instrument for each pass, so both start from the same state and the tuning of
            // one cannot reach the other.
            CoreInstrument player;
            useSineBanks (player);
            for (auto [id, value] : c.values)
                setRaw (player, id, value);
            player.prepareToPlay (rate, blockSize);
            // The untuned pass plays the phrase 4 keys higher. The tuned one plays it as written,
            // after a dump that raises each key by 4, so key 60 should sound like 64 in both.
            auto events = phrase (tuned ? 0 : 4);
            if (tuned)
                events.insert (events.begin(), { 0, shiftedDump (4) });
            outputs[tuned] = render (player, 36000, blockSize, events);
        }
        // Rules out two silent outputs, whose difference would be zero as well.
        EXPECT_GT (peak (outputs[0]), 0.01f);
        float difference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < outputs[0].getNumSamples(); ++i)
                difference = std::max (difference, std::abs (outputs[0].getSample (ch, i) - outputs[1].getSample (ch, i)));
        // 1e-5 is -100 dB, which leaves room for rounding in the pitch calculation but not for a
        // change that could be heard.
        EXPECT_LT (difference, 1.0e-5f);
    }
}

// A real-time single-note change moves the notes sounding on its key at once, on the synthesis
// engines and the recorded-instrument path, in every play mode and through a layer's
// transposition; a non-real-time one leaves them and tunes the next note.
TEST_F (TunedPlayback, RealTimeChangesRetuneSoundingNotes)
{
    BankLibrary::waitUntilLoaded (60000);
    // held lists the keys pressed in turn and key is the one that gets retuned. The two differ
    // where a layer is transposed: key 60 moved up by 7 sounds as key 67, so the change has to
    // name 67.
    struct Case
    {
        const char* name;
        float engine, playMode, transpose;
        std::vector<int> held;
        bool realTime;
        int key;
        double semitones, beforeHz, afterHz;
    };
    const double c = semitoneHz (60), d = semitoneHz (62);
    const std::vector<Case> cases {
        { "analog, poly", 0, 0, 0, { 60 }, true, 60, 60.5, c, semitoneHz (60.5) },
        { "analog, poly, not real-time", 0, 0, 0, { 60 }, false, 60, 60.5, c, c },
        { "analog, mono", 0, 1, 0, { 60 }, true, 60, 59.25, c, semitoneHz (59.25) },
        { "analog, legato, the key heard", 0, 2, 0, { 60, 62 }, true, 62, 62.5, d, semitoneHz (62.5) },
        { "analog, legato, the key the glide began on", 0, 2, 0, { 60, 62 }, true, 60, 60.5, d, d },
        { "analog, mono, not real-time", 0, 1, 0, { 60 }, false, 60, 60.5, c, c },
        { "analog, layer transposed up 7", 0, 0, 7, { 60 }, true, 67, 66.5, semitoneHz (67), semitoneHz (66.5) },
        { "classic sounds, poly", 8, 0, 0, { 60 }, true, 60, 60.5, c, semitoneHz (60.5) },
        { "classic sounds, poly, not real-time", 8, 0, 0, { 60 }, false, 60, 60.5, c, c },
        { "classic sounds, mono", 8, 1, 0, { 60 }, true, 60, 59.25, c, semitoneHz (59.25) },
        { "classic sounds, legato, the key the glide began on", 8, 2, 0, { 60, 62 }, true, 60, 60.5, d, d },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.name);
        CoreInstrument player;
        useSineBanks (player);
        setRaw (player, "sampleProgram", -1.0f);
        setRaw (player, "cut", 18000.0f);
        setRaw (player, "engine", each.engine);
        setRaw (player, "playMode", each.playMode);
        setRaw (player, "stack0Tune", each.transpose);
        playPlainSines (player);
        // playPlainSines has put the engine back to 0, so the case's own engine is set again and
        // the player prepared once more.
        setRaw (player, "engine", each.engine);
        player.prepareToPlay (rate, blockSize);

        std::vector<Event> held;
        // The keys go down 2000 samples apart, so in legato the second one is heard and the first
        // is where the glide began.
        for (size_t i = 0; i < each.held.size(); ++i)
            held.push_back (on ((int) i * 2000, each.held[i]));
        const auto before = render (player, 12000, blockSize, held);
        EXPECT_NEAR (cents (frequencyOf (before, 0, 6000, rate), each.beforeHz), 0.0, 0.5);
        // The change arrives with the first sample of this render while the keys are still down,
        // and the pitch is read from sample 2000, about 42 ms later.
        const auto after = render (player, 12000, blockSize, { { 0, noteTuning (each.key, each.semitones, each.realTime) } });
        EXPECT_NEAR (cents (frequencyOf (after, 0, 2000, rate), each.afterHz), 0.0, 0.5);

        // The next note on the key plays the new tuning either way.
        std::vector<Event> released;
        for (int key : each.held)
            released.push_back (off (0, key));
        render (player, 48000, blockSize, released);
        // Takes the transposition off again: to hear key 67 on a layer moved up by 7, key 60 has
        // to be played.
        const int played = each.key - (int) each.transpose;
        const auto next = render (player, 12000, blockSize, { on (0, played) });
        EXPECT_NEAR (cents (frequencyOf (next, 0, 6000, rate), semitoneHz (each.semitones)), 0.0, 0.5);
    }
}

// The browser's preview plays the instrument's tuning: tuned pitches, and nothing on a key the
// tuning leaves out.
TEST_F (TunedPlayback, PreviewsPlayTheTuning)
{
    // Key 60 left out, key 64 at 300 Hz.
    tune (equalScale (12), "12\n0\n127\n60\n64\n300.0\n0\nx\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    auto sound = synth.libraryPatch (0);
    // parameters runs parallel to soundParams, so a parameter is found by its position in that
    // list. One that is not in the list is passed over and leaves the sound unchanged.
    const auto set = [&sound] (Param p, float value)
    {
        for (size_t i = 0; i < soundParams.size(); ++i)
            if (soundParams[i] == p)
                sound.parameters[i] = value;
    };
    // A plain sine with an open filter, a quick attack and full sustain holds a steady tone, so
    // the pitch can be counted within the short melody note.
    for (auto [p, value] : { std::pair<Param, float> { Param::engine, 0.0f }, { Param::wave, 0.0f }, { Param::detune, 0.0f }, { Param::lfo, 0.0f },
                             { Param::cut, 18000.0f }, { Param::attack, 0.005f }, { Param::sustain, 1.0f }, { Param::release, 0.05f } })
        set (p, value);
    sound.performance[0] = 0.0f; // poly
    synth.audition->start (sound, 0, PresetAudition::Phrase::melody, 0.0f);

    // The melody: key 60 from 0 s, key 64 from 0.3 s.
    const auto out = render (synth, (int) (0.56 * rate), blockSize);
    // Key 60 is left out, so nothing may sound up to 0.28 s, shortly before the second note. The
    // pitch is read from 0.36 s, 60 ms into that note.
    EXPECT_EQ (peak (out, 0, (int) (0.28 * rate)), 0.0f);
    EXPECT_NEAR (cents (frequencyOf (out, 0, (int) (0.36 * rate), rate), 300.0), 0.0, 0.5);
}
