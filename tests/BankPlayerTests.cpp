/*
 * Plays small generated banks, and General MIDI banks installed on the machine, through the
 * recorded-instrument path and checks which voices start, stop and sound. The fixture tests fill
 * the slots with 440 Hz and 880 Hz sines, change raw parameters, call play and then inspect both
 * the audio and the bank's voice list. The later tests build their own instruments and go through
 * the whole render, covering the takeover of a loaded bank, the sharing of sample data, pitch and
 * loudness. Those that need an installed bank skip themselves when the system folder holds none.
 * Banks have to be in place before prepareToPlay, except where the takeover itself is tested.
 */
#include <gtest/gtest.h>

#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "engine/BankLibrary.h"
#include "engine/SoundFontData.h"

using namespace test;

namespace
{
constexpr double sampleRate = 44100.0;

// Each test gets a new instrument with known banks in slots C and D. State carries over between
// play calls within a test, so a note started in one call can be released in the next.
struct BankPath : testing::Test
{
    CoreInstrument synth;

    void SetUp() override
    {
        BankLibrary::waitUntilLoaded (60000); // so nothing arrives from the machine's banks mid-test
        // The half-second release outlasts the 512-sample calls (about 12 ms) used below, so a
        // released voice is still in the list when a test looks at its released flag.
        useSineBanks (synth, { { sf2test::releaseVolEnv, sf2test::timecents (0.5) } });
        setRaw (synth, "engine", 8.0f);
        setRaw (synth, "octave", 0.0f);
        // A negative sampleProgram leaves the choice of slot to wave; with wave at 0 that is slot
        // C, the 440 Hz bank.
        setRaw (synth, "sampleProgram", -1.0f);
        setRaw (synth, "wave", 0.0f);
        setRaw (synth, "cut", 18000.0f);
        setRaw (synth, "tone", 0.5f);
        setRaw (synth, "width", 1.0f);
        // Comes after the banks are installed, because neither loadTestBank nor useBank gives a
        // bank the output rate. Tests that swap a bank later call it again for the same reason.
        synth.prepareToPlay (sampleRate, 512);
    }

    // The recorded-instrument path alone, block by block, as the layer stack drives it.
    juce::AudioBuffer<float> play (const std::vector<Event>& events, int samples)
    {
        juce::AudioBuffer<float> out (2, samples), block (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < samples; start += 512)
        {
            // The last block may be short: 8000 samples make 15 full blocks and one of 320.
            const int n = std::min (512, samples - start);
            // The final true keeps the existing allocation when the block shrinks.
            block.setSize (2, n, false, false, true);
            block.clear();
            midi.clear();
            // Event positions count from the start of this play call and are made relative to the
            // block: sample 600 becomes offset 88 of the second block. The end is exclusive, so an
            // event stamped at or past samples reaches no block.
            for (const auto& e : events)
                if (e.sample >= start && e.sample < start + n)
                    midi.addEvent (e.message, e.sample - start);
            synth.renderVoicedInstrument (block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, c, 0, n);
        }
        return out;
    }

    // Lists the voices in use in one slot of layer 1, including released ones that are still
    // fading. The pointers lead into the bank's own voice array, so later rendering changes what
    // they show; fetch the list again after each play.
    std::vector<const sf2::Voice*> voices (int slot = 2)
    {
        std::vector<const sf2::Voice*> list;
        for (const auto& v : synth.layer.banks[(size_t) slot]->voices)
            if (v.playingPreset >= 0)
                list.push_back (&v);
        return list;
    }
};

// Signed distance in cents, 100 to a semitone. The 3-cent tolerance used below is about 0.76 Hz at
// 440 Hz.
double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }
} // namespace

TEST_F (BankPath, SampleProgramAndWaveSelectTheSlot)
{
    struct Case
    {
        float sampleProgram, wave;
        int slot;
        double hz;
    };
    // With sampleProgram at -1, wave is rounded: 0.4 gives 0 and slot C, while 0.6 and 2.0 give
    // slot D. With sampleProgram at 0, slot C plays even when wave is 3.
    const Case cases[] = {
        { -1.0f, 0.0f, 2, 440.0 }, { -1.0f, 0.4f, 2, 440.0 }, { -1.0f, 0.6f, 3, 880.0 },
        { -1.0f, 0.5f, 3, 880.0 }, // a half rounds up, as the synthesis voice reads it (saw there)
        { -1.0f, 2.0f, 3, 880.0 }, { 0.0f, 0.0f, 2, 440.0 }, { 0.0f, 3.0f, 2, 440.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sampleProgram " << c.sampleProgram << " wave " << c.wave);
        setRaw (synth, "sampleProgram", c.sampleProgram);
        setRaw (synth, "wave", c.wave);
        EXPECT_EQ (synth.selectedBank(), synth.layer.banks[(size_t) c.slot]);
        const auto out = play ({ on (0, 69, 1.0f), off (8000, 69) }, 8000);
        // Slot D is tuned 12 semitones up, so the pitch proves which bank sounded, not just which
        // one was selected. Measuring from sample 1000 leaves out the onset.
        EXPECT_NEAR (cents (frequencyOf (out, 0, 1000, sampleRate), c.hz), 0.0, 3.0);
        // The next case may play the other slot, and a note left over from this one would mix into
        // its zero crossings.
        synth.layer.resetPiano();
    }
}

TEST_F (BankPath, EmptySlotDropsEventsAndLeavesTheBufferAlone)
{
    useBank (synth, 2, nullptr);
    synth.prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // A marker already in the buffer: it must come through unchanged, which shows that the empty
    // slot neither clears nor scales what is there.
    block.setSample (0, 10, 0.25f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    synth.renderVoicedInstrument (block, midi);
    EXPECT_EQ (block.getSample (0, 10), 0.25f);
    EXPECT_EQ (synth.layer.soundingNotes (true), 0);
}

TEST_F (BankPath, SecondNoteOnOfAHeldNoteReleasesTheFirst)
{
    play ({ on (0, 60), on (100, 60) }, 512);
    auto playing = voices();
    ASSERT_EQ (playing.size(), 2u);
    // Exactly one of the two is released. The order in the list follows voice slots, not age, so
    // the test does not say which.
    EXPECT_NE (playing[0]->released, playing[1]->released);

    play ({ off (0, 60) }, 512);
    ASSERT_EQ (voices().size(), 2u);
    for (const auto* v : voices())
        EXPECT_TRUE (v->released); // nothing left stuck
}

TEST_F (BankPath, OctaveTransposesAndDropsKeysOutsideTheBank)
{
    setRaw (synth, "octave", -2.0f);
    play ({ on (0, 60), on (10, 20) }, 512);
    const auto playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    // 60 moves down 24 semitones to 36, while 20 would land on -4, which is no MIDI key. That one
    // starts no voice and is stored as -1.
    EXPECT_EQ (playing[0]->key, 36);
    EXPECT_EQ (synth.layer.noteMap[0][60], 36);
    EXPECT_EQ (synth.layer.noteMap[0][20], -1);

    // The note-off carries the played key 60, yet it has to release the voice sounding at 36.
    play ({ off (0, 60) }, 512);
    ASSERT_EQ (voices().size(), 1u);
    EXPECT_TRUE (voices()[0]->released);
}

TEST_F (BankPath, ToneStageFloorsTheCutoffAt120Hz)
{
    // A 440 Hz tone through a one-pole low-pass at 120 Hz keeps about 120/440 of its level;
    // at the unfloored 40 Hz it would keep a third of that.
    const auto level = [this] (float cut, float tone)
    {
        setRaw (synth, "cut", cut);
        setRaw (synth, "tone", tone);
        // Drops the note of the previous measurement so the two levels do not add up.
        synth.layer.resetPiano();
        const auto out = play ({ on (0, 69, 1.0f) }, 22050);
        // Measures only the second half, a quarter of a second in, when onset and filter have
        // settled.
        return out.getMagnitude (0, 11025, 11025);
    };
    const float open = level (18000.0f, 0.5f);
    const float floored = level (80.0f, 0.0f);
    // The expected ratio is 1 / sqrt (1 + 3.667 squared), about 0.263. An unfloored 40 Hz would
    // give about 0.09, well outside the tolerance.
    EXPECT_NEAR (floored / open, 1.0 / std::sqrt (1.0 + std::pow (440.0 / 120.0, 2.0)), 0.03);
}

TEST_F (BankPath, ZeroWidthIsMonoAndControllerStopsOnlyItsChannel)
{
    // hard-left sample: any width above 0 leaves the channels different
    useSineBanks (synth, { { sf2test::pan, -500 } });
    synth.prepareToPlay (sampleRate, 512);
    setRaw (synth, "width", 0.0f);
    auto out = play ({ on (0, 69, 1.0f, 1), on (0, 76, 1.0f, 3) }, 4096);
    // ASSERT stops at the first differing sample instead of reporting thousands.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    EXPECT_GT (out.getMagnitude (0, 2048, 2048), 0.05f);

    setRaw (synth, "width", 1.0f);
    // Controller 120 is All Sound Off. Sent on MIDI channel 3, it must end note 76 and leave note
    // 69, whose voice has channel 0 because voices count channels from zero.
    out = play ({ { 0, juce::MidiMessage::controllerEvent (3, 120, 0) } }, 4096);
    EXPECT_GT (out.getMagnitude (0, 2048, 2048), 5.0f * out.getMagnitude (1, 2048, 2048));
    const auto left = voices();
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0]->channel, 0);
}

TEST_F (BankPath, MonoRetriggersAndLegatoGlidesThroughChannelTuning)
{
    setRaw (synth, "playMode", 1.0f);
    play ({ on (0, 60), on (100, 64) }, 512);
    auto playing = voices();
    ASSERT_EQ (synth.layer.soundingNotes (true), 1);
    // Only one voice remains although the bank's release lasts half a second, so the replaced note
    // is cut short rather than left to ring.
    ASSERT_EQ (playing.size(), 1u);
    // The index is kept by value, because a new note may reuse the same voice slot and the pointer
    // alone would not show a restart.
    const unsigned monoIndex = playing[0]->playIndex;
    play ({ off (0, 64) }, 512); // back to the held 60: a new note in mono
    playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_NE (playing[0]->playIndex, monoIndex);

    play ({ off (0, 60) }, 512);
    setRaw (synth, "playMode", 2.0f);
    // One second of silence outlasts the half-second release, so the legato part starts with no
    // voices.
    play ({}, 44100); // let the release finish
    play ({ on (0, 69, 1.0f) }, 512);
    ASSERT_EQ (voices().size(), 1u);
    const unsigned legatoIndex = voices()[0]->playIndex;
    const auto out = play ({ on (0, 76, 1.0f) }, 8192);
    playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_EQ (playing[0]->playIndex, legatoIndex); // the same voice carries on...
    // From 69 to 76 is 7 semitones, which takes 440 Hz to 659.26 Hz.
    EXPECT_NEAR (tsf_channel_get_tuning (synth.layer.banks[2], 0), 7.0f, 1.0e-4f); // ...retuned to the new note
    EXPECT_NEAR (cents (frequencyOf (out, 0, 2048, sampleRate), 659.26), 0.0, 3.0);
}

TEST_F (BankPath, PolyphonyLimitStopsTheOldestNoteWithAllItsVoices)
{
    sf2test::Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    // Two regions, one panned to each side, make every note start two voices.
    w.instruments.push_back ({ { { sf2test::pan, -500 }, { sf2test::sampleModes, 1 }, { sf2test::sampleID, 0 } },
                               { { sf2test::pan, 500 }, { sf2test::sampleModes, 1 }, { sf2test::sampleID, 0 } } });
    w.presets.push_back ({ 0, 0, { { { sf2test::instrument, 0 } } } });
    useBank (synth, 2, loadTestBank (w));
    synth.prepareToPlay (sampleRate, 512);
    setRaw (synth, "polyphony", 2.0f);

    play ({ on (0, 60), on (10, 62), on (20, 64) }, 512);
    EXPECT_EQ (synth.layer.soundingNotes (true), 2);
    const auto playing = voices();
    // The limit counts notes, not voices: two notes of two voices each remain, and both voices of
    // note 60, the oldest, are gone.
    ASSERT_EQ (playing.size(), 4u);
    for (const auto* v : playing)
        EXPECT_NE (v->key, 60);
}

TEST_F (BankPath, CustomEnvelopeReplacesTheRecordedOne)
{
    setRaw (synth, "customEnvelope", 1.0f);
    setRaw (synth, "attack", 0.3f);
    setRaw (synth, "release", 0.1f);
    play ({ on (0, 60) }, 512);
    const auto playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_NEAR (playing[0]->volumeEnvelope.attackSeconds, 0.3f, 1.0e-4f);
    EXPECT_NEAR (playing[0]->volumeEnvelope.releaseSeconds, 0.1f, 1.0e-4f);

    setRaw (synth, "customEnvelope", 0.0f);
    play ({ on (0, 62) }, 512);
    // Note 60 is still held with its 0.3 s attack, so the voice is picked by key.
    for (const auto* v : voices())
        if (v->key == 62)
            EXPECT_LT (v->volumeEnvelope.attackSeconds, 0.01f);
}

TEST_F (BankPath, OtherLayersPlayTheirOwnCopies)
{
    for (int k = 1; k < layerCount; ++k)
        for (size_t b : { (size_t) 2, (size_t) 3 })
        {
            const auto& other = synth.stack.layers[(size_t) k];
            ASSERT_NE (other.banks[b], nullptr);
            EXPECT_NE (other.banks[b], synth.layer.banks[b]);
            // The handles differ, so each layer has its own voices, but the sample data behind
            // them is a single shared block.
            EXPECT_EQ (other.banks[b]->data.get(), synth.layer.banks[b]->data.get());
            EXPECT_GE (tsf_voice_count (other.banks[b]), 192);
        }
    // layer 2 plays its copy, not layer 1's
    auto& second = synth.stack.layers[1];
    auto settings = synth.layer.settings;
    // The engine is stored in both the play and the voice settings, and both are set to 8 here.
    settings.play.engine = settings.voice.engine = 8.0f;
    second.setSettings (settings);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
    second.render (block, midi, 0, false);
    EXPECT_EQ (second.soundingNotes (true), 1);
    EXPECT_EQ (synth.layer.soundingNotes (true), 0);
}

TEST (BankHandover, LoadedBankIsTakenOverAtTheNextBlock)
{
    CoreInstrument synth;
    BankLibrary::waitUntilLoaded (60000);
    // Empties slot C, including any bank waiting to be taken over, so the first render is exactly
    // silent.
    useBank (synth, 2, nullptr);
    setRaw (synth, "engine", 8.0f);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "sampleProgram", 0.0f);
    setRaw (synth, "cut", 18000.0f);
    synth.prepareToPlay (sampleRate, 512);
    EXPECT_EQ (render (synth, 2048, 512, { on (0, 69, 1.0f) }).getMagnitude (0, 0, 2048), 0.0f);

    // what the loader thread does when the file is ready
    std::array<tsf*, 4> loaded {};
    loaded[2] = loadTestBank (sf2test::sineBank());
    synth.receiveBanks (loaded, false);
    // receiveBanks only queues the bank; the slot changes when the next block is rendered.
    EXPECT_EQ (synth.layer.banks[2], nullptr);

    const auto out = render (synth, 16384, 512, { on (0, 69, 1.0f) });
    ASSERT_NE (synth.layer.banks[2], nullptr);
    EXPECT_TRUE (synth.bankLoaded (2));
    EXPECT_NE (synth.stack.layers[1].banks[2], nullptr);
    EXPECT_NEAR (cents (frequencyOf (out, 0, 4096, sampleRate), 440.0), 0.0, 5.0); // output rate set on takeover
    // The handle passed to receiveBanks still belongs to the test.
    tsf_close (loaded[2]);
}

TEST (BankLibrary, InstalledBanksFillSlotsCAndDWithTwoKeyboards)
{
    if (juce::File ("/usr/share/sounds/sf2").findChildFiles (juce::File::findFiles, false, "*.sf2").isEmpty())
        GTEST_SKIP() << "no General MIDI bank installed (scripts/setup-deps.sh installs one)";
    { CoreInstrument first; } // starts the loader if no instrument has yet
    ASSERT_TRUE (BankLibrary::waitUntilLoaded (60000));

    CoreInstrument synth; // built after loading: its banks are there at once
    ASSERT_NE (synth.layer.banks[2], nullptr);
    ASSERT_NE (synth.layer.banks[3], nullptr);
    // presetOrder holds indices into presets; its first entry is the preset the slot puts first.
    const auto firstProgram = [] (tsf* bank) { return bank->data->presets[(size_t) bank->presetOrder[0]].program; };
    EXPECT_EQ (firstProgram (synth.layer.banks[2]), 0); // acoustic grand
    EXPECT_NE (firstProgram (synth.layer.banks[3]), 0);
    EXPECT_TRUE (synth.bankLoaded (2));
    for (int k = 1; k < layerCount; ++k)
    {
        ASSERT_NE (synth.stack.layers[(size_t) k].banks[2], nullptr);
        EXPECT_EQ (synth.stack.layers[(size_t) k].banks[2]->data.get(), synth.layer.banks[2]->data.get());
    }
    CoreInstrument other; // another instance shares the loaded samples
    EXPECT_EQ (other.layer.banks[2]->data.get(), synth.layer.banks[2]->data.get());
    EXPECT_GT (BankLibrary::loadSeconds(), 0.0);
    // The pages name the file that is actually playing.
    EXPECT_TRUE (BankLibrary::bankName (2).endsWithIgnoreCase (".sf2"));
    EXPECT_TRUE (BankLibrary::bankName (3).endsWithIgnoreCase (".sf2"));
    EXPECT_EQ (BankLibrary::bankName (0), "");
}

TEST (ClassicSounds, InstalledPianoPlaysInTuneInEveryPlayModeAndInALayer)
{
    if (juce::File ("/usr/share/sounds/sf2").findChildFiles (juce::File::findFiles, false, "*.sf2").isEmpty())
        GTEST_SKIP() << "no General MIDI bank installed (scripts/setup-deps.sh installs one)";
    { CoreInstrument first; }
    ASSERT_TRUE (BankLibrary::waitUntilLoaded (60000));
    constexpr double rate = 48000.0;
    const double middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);

    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "play mode " << mode);
        CoreInstrument synth;
        setRaw (synth, "engine", 8.0f);
        setRaw (synth, "sampleProgram", 0.0f);
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "playMode", (float) mode);
        setRaw (synth, "cut", 18000.0f);
        synth.prepareToPlay (rate, 512);
        const auto out = render (synth, 24000, 512, { on (0, 60, 0.8f) });
        EXPECT_GT (out.getMagnitude (0, 0, 24000), 0.01f); // about -35 dBFS for one mezzo-forte note
        // A piano note has strong partials that add zero crossings, so the pitch comes from
        // autocorrelation. The window starts 0.1 s in, after the hammer attack.
        const auto pitch = matchPitch (out, 0, 4800, 8192, middleC, rate);
        EXPECT_GT (pitch.correlation, 0.6);
        EXPECT_NEAR (pitch.cents, 0.0, 20.0);
    }

    // the second layer switched to Classic Sounds, with layer 1 silent
    CoreInstrument synth;
    setRaw (synth, "stack0On", 0.0f);
    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack1Tune", 0.0f);
    setRaw (synth, "octave", 0.0f);
    synth.prepareToPlay (rate, 512);
    render (synth, 512, 512); // the layer takes its sound
    auto& values = synth.layerValues[1];
    // Written after the block in which the layer takes its sound, so these three edits land on top
    // of it.
    values[(size_t) Param::engine] = 8.0f;
    values[(size_t) Param::sampleProgram] = 0.0f;
    values[(size_t) Param::cut] = 18000.0f;
    const auto out = render (synth, 24000, 512, { on (0, 60, 0.8f) });
    EXPECT_GT (out.getMagnitude (0, 0, 24000), 0.01f);
    // With layer 1 off, this confirms that the second layer made the sound.
    EXPECT_GT (synth.stack.layers[1].soundingNotes (true), 0);
    const auto pitch = matchPitch (out, 0, 4800, 8192, middleC, rate);
    EXPECT_GT (pitch.correlation, 0.6);
    EXPECT_NEAR (pitch.cents, 0.0, 20.0);
}

// A factory sound switched to Classic Sounds plays about as loud as the synthesis engines play
// the same phrase (median over sounds of every family; General MIDI banks differ by a few dB).
TEST (ClassicSounds, InstalledPianoPlaysAtTheLevelOfTheSynthesisEngines)
{
    if (juce::File ("/usr/share/sounds/sf2").findChildFiles (juce::File::findFiles, false, "*.sf2").isEmpty())
        GTEST_SKIP() << "no General MIDI bank installed (scripts/setup-deps.sh installs one)";
    { CoreInstrument first; }
    ASSERT_TRUE (BankLibrary::waitUntilLoaded (60000));
    constexpr double rate = 48000.0;
    std::vector<Event> phrase;
    // Four chords, each two semitones above the last, start half a second apart and are held for
    // 0.45 s. The second plays 50, 62, 66 and 69 from 0.5 s to 0.95 s.
    for (int i = 0; i < 4; ++i)
        for (int note : { 48, 60, 64, 67 })
        {
            phrase.push_back (on ((int) (i * 0.5 * rate), note + 2 * i, 0.7f));
            phrase.push_back (off ((int) ((i * 0.5 + 0.45) * rate), note + 2 * i));
        }
    const auto levelDb = [&] (int program, bool recorded)
    {
        CoreInstrument synth;
        // The program is chosen first and the engine switched afterwards, so the recorded version
        // keeps the sound's other parameters.
        synth.setCurrentProgram (program);
        if (recorded)
        {
            setRaw (synth, "engine", 8.0f);
            setRaw (synth, "sampleProgram", 0.0f);
        }
        synth.prepareToPlay (rate, 512);
        const auto out = render (synth, (int) (2.5 * rate), 512, phrase);
        // The floor keeps the logarithm finite: total silence reads as -180 dB.
        return 20.0 * std::log10 (std::max (1.0e-9, rms (out, 0)));
    };
    std::vector<double> synthesis, piano;
    for (int program : { 0, 60, 120, 180, 240, 300, 360, 420, 480 })
    {
        synthesis.push_back (levelDb (program, false));
        piano.push_back (levelDb (program, true));
    }
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        // With nine programs this is the fifth value in order, so one unusually loud or quiet
        // sound cannot decide the result.
        return v[v.size() / 2];
    };
    EXPECT_NEAR (median (piano), median (synthesis), 3.0);
}
