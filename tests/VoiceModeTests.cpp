#include <gtest/gtest.h>

#include <cmath>

#include "CoreInstrument.h"
#include "engine/Voice.h"

using namespace test;

namespace
{
struct PlayModes : testing::Test
{
    test::CoreInstrument synth;

    void SetUp() override
    {
        setRaw (synth, "octave", 0.0f);
        synth.prepareToPlay (48000.0, 512);
    }

    void play (std::vector<Event> events, int samples = 512, int blockSize = 512)
    {
        render (synth, samples, blockSize, events);
    }

    std::vector<Voice*> activeVoices()
    {
        std::vector<Voice*> voices;
        for (int i = 0; i < synth.layer.synthesiser.getNumVoices(); ++i)
            if (auto* v = static_cast<Voice*> (synth.layer.synthesiser.getVoice (i)); v->isVoiceActive())
                voices.push_back (v);
        return voices;
    }

    // The voice that was started last, i.e. the attack the listener hears now.
    Voice* newestVoice()
    {
        Voice* newest = nullptr;
        for (auto* v : activeVoices())
            if (newest == nullptr || v->noteStartStamp > newest->noteStartStamp)
                newest = v;
        return newest;
    }
};
} // namespace

namespace
{
// A plain sine at a steady level, no effects: what is heard is the pitch and the envelope.
struct Listening : PlayModes
{
    static constexpr int attackSamples = 960; // 20 ms at 48 kHz

    void SetUp() override
    {
        const std::pair<const char*, float> clean[] = {
            { "engine", 0.0f }, { "wave", 0.0f },      { "detune", 0.0f },  { "lfo", 0.0f },     { "width", 0.0f },
            { "cut", 18000.0f }, { "attack", 0.02f },  { "decay", 0.05f },  { "sustain", 1.0f }, { "release", 0.3f },
            { "layer0", 1.0f },  { "layer1", 0.0f },   { "layer2", 0.0f },  { "layer3", 0.0f },  { "chorus", 0.0f },
            { "delay", 0.0f },   { "reverb", 0.0f },   { "fxDelayOn", 0.0f }, { "fxVerbOn", 0.0f },
        };
        for (const auto& [id, value] : clean)
            setRaw (synth, id, value);
        PlayModes::SetUp();
    }

    void mode (int playMode, float portamentoMs)
    {
        setRaw (synth, "playMode", (float) playMode);
        setRaw (synth, "portamento", portamentoMs);
    }

    juce::AudioBuffer<float> listen (int samples, const std::vector<Event>& events) { return render (synth, samples, 256, events); }

    // The pitch heard in [start, start + length) as a MIDI note, from upward zero crossings.
    static double noteHeard (const juce::AudioBuffer<float>& b, int start, int length)
    {
        const float* x = b.getReadPointer (0);
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int n = start + 1; n < start + length; ++n)
            if (x[n - 1] < 0.0f && x[n] >= 0.0f)
            {
                const double at = (n - 1) + x[n - 1] / (double) (x[n - 1] - x[n]);
                first = first < 0.0 ? at : first;
                last = at;
                ++crossings;
            }
        if (crossings < 3)
            return -1.0;
        const double hz = (crossings - 1) * 48000.0 / (last - first);
        return 69.0 + 12.0 * std::log2 (hz / 440.0);
    }

    static double levelHeard (const juce::AudioBuffer<float>& b, int start, int length) { return rms (b, 0, start, length); }

    // A new attack starts from silence: just after `at` the level is far below the level before.
    static bool attacksAt (const juce::AudioBuffer<float>& b, int at)
    {
        return levelHeard (b, at, 96) < 0.25 * levelHeard (b, at - 960, 960);
    }
};
} // namespace

TEST_F (Listening, MonoGlidesFromThePreviousPitchAndRetriggers)
{
    struct Case
    {
        float portamentoMs;
        int glideSamples;
    };
    for (const auto& c : { Case { 500.0f, 24000 }, Case { 10.0f, 480 }, Case { 0.0f, 0 } })
    {
        SCOPED_TRACE (c.portamentoMs);
        mode (1, c.portamentoMs);
        synth.layer.resetVoiceModes();
        constexpr int change = 9600;
        const auto heard = listen (change + 30000, { on (0, 60), on (change, 67), off (change + 29000, 60), off (change + 29000, 67) });

        EXPECT_NEAR (noteHeard (heard, 4000, 4800), 60.0, 0.05);
        EXPECT_TRUE (attacksAt (heard, change)) << "every new note re-attacks in Mono";
        if (c.glideSamples > 2000)
        {
            // A quarter of the way, then three quarters, then there.
            EXPECT_NEAR (noteHeard (heard, change + c.glideSamples / 4 - 480, 960), 61.75, 0.15);
            EXPECT_NEAR (noteHeard (heard, change + 3 * c.glideSamples / 4 - 480, 960), 65.25, 0.15);
        }
        EXPECT_NEAR (noteHeard (heard, change + c.glideSamples + 960, 4800), 67.0, 0.05);
        if (c.glideSamples == 0)
        {
            EXPECT_NEAR (noteHeard (heard, change + 200, 960), 67.0, 0.05) << "no portamento: the new pitch at once";
        }
    }
}

TEST_F (Listening, LegatoGlidesWithoutNewAttackThenAttacksFreshAfterRelease)
{
    mode (2, 100.0f); // 4800 samples of glide
    const auto heard = listen (48000, { on (0, 60), on (9600, 64), off (20000, 60), off (20000, 64), on (24000, 55) });

    EXPECT_FALSE (attacksAt (heard, 9600)) << "legato keeps the sounding voice";
    EXPECT_NEAR (levelHeard (heard, 9600, 4800), levelHeard (heard, 4800, 4800), 0.1 * levelHeard (heard, 4800, 4800));
    EXPECT_NEAR (noteHeard (heard, 9600 + 2400 - 480, 960), 62.0, 0.15);
    EXPECT_NEAR (noteHeard (heard, 16000, 3000), 64.0, 0.05);

    ASSERT_GT (levelHeard (heard, 23000, 1000), 0.001) << "the release is still sounding";
    EXPECT_TRUE (attacksAt (heard, 24000)) << "after all keys are up the next note attacks fresh";
    EXPECT_NEAR (noteHeard (heard, 24000 + 200, 960), 55.0, 0.05) << "and does not glide";
}

TEST_F (Listening, LegatoWithoutPortamentoJumpsWithoutNewAttack)
{
    mode (2, 0.0f);
    const auto heard = listen (24000, { on (0, 60), on (9600, 67), off (18000, 67) });
    EXPECT_FALSE (attacksAt (heard, 9600));
    EXPECT_NEAR (noteHeard (heard, 9600 + 100, 960), 67.0, 0.05) << "the new pitch at once";
    EXPECT_FALSE (attacksAt (heard, 18000)) << "back to the held key without a new attack";
    EXPECT_NEAR (noteHeard (heard, 18000 + 100, 4800), 60.0, 0.05);
}

TEST_F (Listening, SustainPedalInLegatoHoldsTheReleasedKeyUntilItGoesUp)
{
    mode (2, 0.0f);
    const auto pedal = [] (int at, int value) { return Event { at, juce::MidiMessage::controllerEvent (1, 64, value) }; };
    const auto heard = listen (52000, { on (0, 60), pedal (4000, 127), on (9600, 64), off (14400, 64),
                                        pedal (24000, 0), off (33600, 60) });

    EXPECT_NEAR (noteHeard (heard, 10000, 4000), 64.0, 0.05);
    EXPECT_NEAR (noteHeard (heard, 15000, 8000), 64.0, 0.05) << "the pedal keeps the released key";
    EXPECT_NEAR (noteHeard (heard, 24100, 8000), 60.0, 0.05) << "pedal up returns to the key still down";
    EXPECT_FALSE (attacksAt (heard, 24000));
    EXPECT_LT (levelHeard (heard, 50000, 1000), 0.01 * levelHeard (heard, 30000, 2000)) << "the last key up releases";
}

TEST_F (Listening, MonoReturnsToPreviousKeyAndSustainPedalHolds)
{
    mode (1, 0.0f);
    const auto pedal = [] (int at, int value) { return Event { at, juce::MidiMessage::controllerEvent (1, 64, value) }; };
    const auto heard = listen (72000, { on (0, 60), on (10, 64), on (20, 67), off (9600, 67), pedal (19200, 127),
                                        off (20000, 64), pedal (38400, 0), off (52800, 60) });

    EXPECT_NEAR (noteHeard (heard, 4000, 4800), 67.0, 0.05);
    EXPECT_NEAR (noteHeard (heard, 10600, 8000), 64.0, 0.05) << "releasing the newest key returns to the previous one";
    EXPECT_NEAR (noteHeard (heard, 21000, 16000), 64.0, 0.05) << "the pedal keeps the released key";
    EXPECT_NEAR (noteHeard (heard, 39400, 12000), 60.0, 0.05) << "pedal up drops the released key";
    EXPECT_LT (levelHeard (heard, 70000, 2000), 0.01 * levelHeard (heard, 45000, 4000)) << "the last key up releases";
}

TEST_F (Listening, MonoWithGlideReturnsToPreviousKeyByGliding)
{
    mode (1, 50.0f); // 2400 samples
    const auto heard = listen (24000, { on (0, 60), on (0, 72), off (9600, 72) });
    EXPECT_NEAR (noteHeard (heard, 4800, 4800), 72.0, 0.05);
    EXPECT_NEAR (noteHeard (heard, 9600 + 1200 - 480, 960), 66.0, 0.3) << "half way down";
    EXPECT_NEAR (noteHeard (heard, 14400, 4800), 60.0, 0.05);
}

TEST_F (Listening, AllNotesOffInMonoSilencesAndForgetsTheHeldKeys)
{
    mode (1, 50.0f);
    const auto heard = listen (24000, { on (0, 60), on (0, 62), Event { 9600, juce::MidiMessage::allNotesOff (1) },
                                        off (12000, 62), on (14400, 67) });
    // What remains after the cut is only the master effects' short tail, already far down.
    const double playing = levelHeard (heard, 4800, 4800);
    EXPECT_GT (playing, 0.05);
    EXPECT_LT (levelHeard (heard, 9700, 2300), 0.05 * playing) << "silent at once";
    EXPECT_LT (levelHeard (heard, 12000, 2400), levelHeard (heard, 9700, 2300)) << "releasing a forgotten key brings back nothing";
    EXPECT_LT (levelHeard (heard, 14400, 96), 0.25 * levelHeard (heard, 16000, 2000)) << "the next note attacks";
    EXPECT_NEAR (noteHeard (heard, 14400 + 200, 960), 67.0, 0.05) << "and starts without glide";
}

TEST_F (PlayModes, LoweredPolyphonyStopsTheOldestVoicesAtTheNextBlock)
{
    setRaw (synth, "sustain", 1.0f);
    std::vector<Event> notes;
    for (int i = 0; i < 10; ++i)
        notes.push_back (on (i * 10, 50 + i));
    play (notes);
    ASSERT_EQ (activeVoices().size(), 10u);

    setRaw (synth, "polyphony", 4.0f);
    play ({}, 16, 16);
    const auto voices = activeVoices();
    ASSERT_EQ (voices.size(), 4u);
    for (auto* v : voices)
        EXPECT_GE (v->getCurrentlyPlayingNote(), 56) << "the six oldest notes were stopped";

    // A new note makes room by stopping the oldest again.
    play ({ on (0, 80) }, 16, 16);
    EXPECT_EQ (activeVoices().size(), 4u);
    EXPECT_EQ (newestVoice()->getCurrentlyPlayingNote(), 80);
    for (auto* v : activeVoices())
        EXPECT_NE (v->getCurrentlyPlayingNote(), 56);
}

TEST_F (Listening, MonoHoldsEveryNoteAndChannelOnce)
{
    // Every key on every channel held at once, then one pressed again: it must move to the top
    // rather than be held twice, or releasing it once would leave it sounding.
    mode (1, 0.0f);
    std::vector<Event> events;
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            events.push_back (on (0, note, 0.5f, channel));
    events.push_back (on (4800, 50, 0.5f, 3));
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (! ((channel == 1 && note == 45) || (channel == 3 && note == 50)))
                events.push_back (off (9600, note, channel));
    events.push_back (off (19200, 50, 3));
    const auto heard = listen (28800, events);

    EXPECT_NEAR (noteHeard (heard, 12000, 4800), 50.0, 0.05) << "the key pressed again is on top";
    EXPECT_NEAR (noteHeard (heard, 22000, 4800), 45.0, 0.05) << "released once, the key held below it sounds";
}

TEST_F (PlayModes, ModeEngineOrProgramChangeCutsSoundingNotes)
{
    struct Change
    {
        const char* id;
        float value;
    };
    for (const auto& change : { Change { "playMode", 1.0f }, Change { "engine", 4.0f }, Change { "octave", 1.0f } })
    {
        SCOPED_TRACE (change.id);
        setRaw (synth, "playMode", 0.0f);
        setRaw (synth, "engine", 0.0f);
        setRaw (synth, "octave", 0.0f);
        play ({ on (0, 60), on (0, 64) });
        ASSERT_EQ (activeVoices().size(), 2u);
        setRaw (synth, change.id, change.value);
        play ({}, 16, 16);
        EXPECT_TRUE (activeVoices().empty());
    }
}

TEST_F (PlayModes, SwitchingTheArpeggiatorStopsAllNotes)
{
    play ({ on (0, 60), on (0, 64) });
    ASSERT_EQ (activeVoices().size(), 2u);
    setRaw (synth, "arp", 1.0f);
    play ({}, 16, 16);
    EXPECT_TRUE (activeVoices().empty());
    EXPECT_TRUE (synth.instrument.arpeggiating());
}
