#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "engine/Voice.h"

using namespace test;

namespace
{
struct PlayModes : testing::Test
{
    Synth synth;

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
        for (int i = 0; i < synth.synthesiser.getNumVoices(); ++i)
            if (auto* v = static_cast<Voice*> (synth.synthesiser.getVoice (i)); v->isVoiceActive())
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

TEST_F (PlayModes, MonoGlidesFromThePreviousPitchAndRetriggers)
{
    struct Case
    {
        float portamentoMs;
        int expectedSteps;
    };
    for (const auto& c : { Case { 500.0f, 24000 }, Case { 10.0f, 480 }, Case { 0.0f, 0 } })
    {
        SCOPED_TRACE (c.portamentoMs);
        setRaw (synth, "playMode", 1.0f);
        setRaw (synth, "portamento", c.portamentoMs);
        synth.resetVoiceModes();

        play ({ on (0, 60) });
        const auto firstStamp = newestVoice()->noteStartStamp;
        play ({ on (0, 67) }, 16, 16);

        EXPECT_EQ (synth.glideSteps, c.expectedSteps);
        EXPECT_EQ (synth.glideBaseNote, 67);
        ASSERT_EQ (activeVoices().size(), 1u);
        EXPECT_GT (newestVoice()->noteStartStamp, firstStamp) << "every new note re-attacks in Mono";
        EXPECT_EQ (newestVoice()->getCurrentlyPlayingNote(), 67);

        if (c.expectedSteps > 0)
        {
            // The first 16-sample chunk starts 7 semitones below the new note.
            EXPECT_NEAR (synth.glideOffset, -7.0, 1e-9);
            EXPECT_NEAR (synth.glideSlope, 7.0 / c.expectedSteps, 1e-12);
            play ({}, c.expectedSteps - 32, 512);
            EXPECT_GT (synth.glideRemaining, 0);
            play ({}, 32, 16);
            EXPECT_EQ (synth.glideRemaining, 0);
            EXPECT_DOUBLE_EQ (synth.glideCurrent, 67.0);
        }
        else
        {
            EXPECT_DOUBLE_EQ (synth.glideOffset, 0.0);
            EXPECT_DOUBLE_EQ (synth.glideSlope, 0.0);
        }
        play ({ off (0, 60), off (0, 67) });
    }
}

TEST_F (PlayModes, LegatoGlidesWithoutNewAttackThenAttacksFreshAfterRelease)
{
    setRaw (synth, "playMode", 2.0f);
    setRaw (synth, "portamento", 100.0f);
    setRaw (synth, "release", 2.0f);
    play ({ on (0, 60) });
    const auto stamp = newestVoice()->noteStartStamp;

    play ({ on (0, 64) }, 16, 16);
    EXPECT_EQ (newestVoice()->noteStartStamp, stamp) << "legato keeps the sounding voice";
    EXPECT_EQ (synth.glideBaseNote, 60);
    EXPECT_EQ (synth.glideRemaining, 4800 - 16);
    EXPECT_NEAR (synth.glideOffset, 0.0, 1e-9);

    play ({ off (0, 60), off (0, 64) });
    ASSERT_FALSE (activeVoices().empty()) << "the release is still sounding";

    play ({ on (0, 55) }, 16, 16);
    EXPECT_GT (newestVoice()->noteStartStamp, stamp);
    EXPECT_EQ (newestVoice()->getCurrentlyPlayingNote(), 55);
    EXPECT_EQ (synth.glideRemaining, 0) << "a fresh attack does not glide";
    EXPECT_DOUBLE_EQ (synth.glideOffset, 0.0);
}

TEST_F (PlayModes, MonoReturnsToPreviousKeyAndSustainPedalHolds)
{
    setRaw (synth, "playMode", 1.0f);
    setRaw (synth, "portamento", 0.0f);
    play ({ on (0, 60), on (1, 64), on (2, 67) });
    EXPECT_EQ (synth.monoNote, 67);

    play ({ off (0, 67) });
    EXPECT_EQ (synth.monoNote, 64) << "releasing the newest key returns to the previous one";
    EXPECT_EQ (newestVoice()->getCurrentlyPlayingNote(), 64);

    const auto pedal = [] (int value) { return Event { 0, juce::MidiMessage::controllerEvent (1, 64, value) }; };
    play ({ pedal (127), off (1, 64) });
    EXPECT_EQ (synth.monoNote, 64) << "the pedal keeps the released key";
    EXPECT_EQ (synth.heldCount, 2);

    play ({ pedal (0) });
    EXPECT_EQ (synth.monoNote, 60) << "pedal up drops the released key";
    EXPECT_EQ (synth.heldCount, 1);

    play ({ off (0, 60) });
    EXPECT_EQ (synth.heldCount, 0);
    EXPECT_FALSE (synth.monoActive);
}

TEST_F (PlayModes, MonoWithGlideReturnsToPreviousKeyByGliding)
{
    setRaw (synth, "playMode", 1.0f);
    setRaw (synth, "portamento", 50.0f);
    play ({ on (0, 60), on (0, 72) }, 4800);
    play ({ off (0, 72) }, 16, 16);
    EXPECT_EQ (synth.monoNote, 60);
    EXPECT_NEAR (synth.glideOffset, 12.0, 1e-9);
    EXPECT_LT (synth.glideSlope, 0.0);
}

TEST_F (PlayModes, AllNotesOffInMonoClearsEverything)
{
    setRaw (synth, "playMode", 1.0f);
    play ({ on (0, 60), on (0, 62) });
    play ({ Event { 0, juce::MidiMessage::allNotesOff (1) } });
    EXPECT_EQ (synth.heldCount, 0);
    EXPECT_FALSE (synth.monoActive);
    EXPECT_TRUE (activeVoices().empty());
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

TEST_F (PlayModes, HeldNoteStackHoldsEveryNoteAndChannelOnce)
{
    setRaw (synth, "playMode", 1.0f);
    std::vector<Event> events;
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            events.push_back (on (0, note, 0.5f, channel));
    play (events);
    EXPECT_EQ (synth.heldCount, Synth::heldCapacity);
    EXPECT_EQ (synth.monoNote, 127);
    EXPECT_EQ (synth.monoChannel, 15);

    // Pressing an already held key moves it to the top instead of growing the stack.
    play ({ on (0, 10, 0.5f, 3) });
    EXPECT_EQ (synth.heldCount, Synth::heldCapacity);
    EXPECT_EQ (synth.monoNote, 10);
    EXPECT_EQ (synth.monoChannel, 2);
    EXPECT_EQ (activeVoices().size(), 1u);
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
    EXPECT_TRUE (synth.arpWasOn);
}
