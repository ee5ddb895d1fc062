/*
 * Runs one instrument under load from seven threads at once and checks that its output stays
 * finite, within full scale and not silent. The audio thread sets the length of the run: it plays
 * a fixed number of blocks and then raises the stop flag, on which the other threads leave their
 * loops. Setup, including the first saved state, finishes before any thread starts. Results come
 * back through atomics and are judged once every thread has been joined.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "core/TuningState.h"
#include "fx/EffectCatalogue.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace test;

// What hosts do at the same time: the audio thread plays with every feature on while other
// threads save and restore the state, change programs, ask for names, choose layer 1's
// sound, load tunings (while MIDI retunes keys) and move parameters. Built with
// ThreadSanitizer in its own tree, where any data race fails the run; in the other trees it
// checks that the output stays sound.
TEST (Races, AudioThreadAgainstHostThreadsWithEveryFeatureOn)
{
    InstrumentProcessor synth;
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "arp", 1.0f);
    setRaw (synth, "portamento", 60.0f);
    for (int k = 1; k < 4; ++k)
        setRaw (synth, "stack" + juce::String (k) + "On", 1.0f);
    for (const auto& category : effectCatalogue())
        setRaw (synth, category.onId, 1.0f);
    synth.editorWidth.store (1300);
    synth.setRackSlots ("0,1,2,3");
    {
        InstrumentProcessor::UserPatch user = InstrumentProcessor::factoryPatch (42);
        user.name = "User Sound";
        // The inner scope releases the lock before the instrument is prepared and the threads
        // start.
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (user);
    }
    synth.prepareToPlay (48000.0, 256);

    juce::MemoryBlock savedAtStart;
    // Taken before the threads start, so the restoring thread has a fixed state to return to,
    // besides the ones it captures during the run.
    synth.getStateInformation (savedAtStart);

    std::atomic<bool> stop { false };
    std::atomic<bool> soundOk { true };
    std::atomic<float> loudest { 0.0f };

    // A real-time tuning change, whose table travels back to the message side.
    const juce::uint8 retune[] = { 0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, 60, 60, 0x20, 0x00, 0xf7 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        // 600 blocks of 256 samples are 3.2 s of sound at 48 kHz.
        for (int block = 0; block < 600; ++block)
        {
            midi.clear();
            // Starts a three-note chord on channels 1 to 3 every six blocks. Block 12 plays 50, 54
            // and 58, and since block / 6 is still 2 at block 16, the note-offs there name the
            // same keys.
            if (block % 6 == 0)
                for (int i = 0; i < 3; ++i)
                    midi.addEvent (juce::MidiMessage::noteOn (1 + i, 48 + (block / 6) % 24 + 4 * i, 0.8f), 10 * i);
            if (block % 6 == 4)
                for (int i = 0; i < 3; ++i)
                    midi.addEvent (juce::MidiMessage::noteOff (1 + i, 48 + (block / 6) % 24 + 4 * i), 200);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 50);
            if (block % 5 == 2)
                midi.addEvent (retune, (int) sizeof (retune), 20);
            synth.processBlock (buffer, midi);
            // A NaN, an infinity or a sample beyond full scale clears the flag, and nothing sets
            // it again, so one bad sample in the run is enough to fail.
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    if (! std::isfinite (buffer.getSample (c, n)) || std::abs (buffer.getSample (c, n)) > 1.0f)
                        soundOk = false;
            // Reading and then storing is not one atomic step, but no other thread writes this
            // value, so no update can be lost.
            loudest = juce::jmax (loudest.load(), buffer.getMagnitude (0, 256));
        }
        // Must come after the last block: the other loops have no other way to end.
        stop = true;
    });

    std::thread state ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock block;
            synth.getStateInformation (block);
            // Restores the state just captured and then the one from the start, so the parameters
            // keep being rewritten while the audio thread reads them.
            synth.setStateInformation (block.getData(), (int) block.getSize());
            synth.setStateInformation (savedAtStart.getData(), (int) savedAtStart.getSize());
        }
    });

    // A host may save from one thread while another restores.
    std::thread saver ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock block;
            synth.getStateInformation (block);
        }
    });

    std::thread programs ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            // 37 shares no factor with 501, the 500 factory sounds plus the user one, so the steps
            // reach every program before repeating.
            synth.setCurrentProgram ((i * 37) % synth.getNumPrograms());
            EXPECT_TRUE (synth.getProgramName (i % 501).isNotEmpty());
            synth.getCurrentProgram();
        }
    });

    std::thread layerPage ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            synth.selectLayerASound ((i * 53) % 501);
            // Sweeps the stored width from 960 to 1859 while other threads save the state.
            synth.editorWidth.store (960 + i % 900);
            synth.setRackSlots (juce::String (i % 10) + ",3,-1");
            // Uses the on-screen keyboard's state, a second way for notes to reach the instrument
            // beside the MIDI buffer.
            if (i % 2 == 0)
                synth.keyboardState.noteOn (1, 60 + i % 12, 0.7f);
            else
                synth.keyboardState.allNotesOff (1);
        }
    });

    std::thread tunings ([&]
    {
        juce::String error;
        for (int i = 0; ! stop; ++i)
        {
            // Cycles through a scale with its mapping, a mapping alone and a reset, so the table
            // is replaced in each of the three ways. The name must be non-empty after each.
            if (i % 3 == 0)
                synth.tuning->load ("quarter\n2\n50.0\n100.0\n", "0\n0\n127\n60\n69\n432.0\n0\n", error);
            else if (i % 3 == 1)
                synth.tuning->loadMapping ("0\n0\n127\n60\n69\n440.0\n0\n", error);
            else
                synth.tuning->reset();
            EXPECT_TRUE (synth.tuning->name().isNotEmpty());
            synth.tuning->keyTableText();
        }
    });

    std::thread automation ([&]
    {
        const auto& params = synth.getParameters();
        juce::Random random (7);
        while (! stop)
        {
            // Picks among all parameters, on/off switches included, so features also come and go
            // during playback.
            auto* param = params[random.nextInt (params.size())];
            param->beginChangeGesture();
            param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();
        }
    });

    // The audio thread is joined first because the others wait for the flag it sets.
    audio.join();
    for (auto* t : { &state, &saver, &programs, &layerPage, &tunings, &automation })
        t->join();

    EXPECT_TRUE (soundOk.load());
    // Without this, an instrument that stayed silent would pass the check above.
    EXPECT_GT (loudest.load(), 0.0f);
}
