#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace test;

// What hosts do at the same time: the audio thread plays with every feature on while other
// threads save and restore the state, change programs, ask for names, choose layer 1's
// sound and move parameters. Built with ThreadSanitizer in its own tree, where any data
// race fails the run; in the other trees it checks that the output stays sound.
TEST (Races, AudioThreadAgainstHostThreadsWithEveryFeatureOn)
{
    Synth synth;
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
        Synth::UserPatch user = Synth::factoryPatch (42);
        user.name = "User Sound";
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (user);
    }
    synth.prepareToPlay (48000.0, 256);

    juce::MemoryBlock savedAtStart;
    synth.getStateInformation (savedAtStart);

    std::atomic<bool> stop { false };
    std::atomic<bool> soundOk { true };
    std::atomic<float> loudest { 0.0f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int block = 0; block < 600; ++block)
        {
            midi.clear();
            if (block % 6 == 0)
                for (int i = 0; i < 3; ++i)
                    midi.addEvent (juce::MidiMessage::noteOn (1 + i, 48 + (block / 6) % 24 + 4 * i, 0.8f), 10 * i);
            if (block % 6 == 4)
                for (int i = 0; i < 3; ++i)
                    midi.addEvent (juce::MidiMessage::noteOff (1 + i, 48 + (block / 6) % 24 + 4 * i), 200);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 50);
            synth.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    if (! std::isfinite (buffer.getSample (c, n)) || std::abs (buffer.getSample (c, n)) > 1.0f)
                        soundOk = false;
            loudest = juce::jmax (loudest.load(), buffer.getMagnitude (0, 256));
        }
        stop = true;
    });

    std::thread state ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock block;
            synth.getStateInformation (block);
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
            synth.editorWidth.store (960 + i % 900);
            synth.setRackSlots (juce::String (i % 10) + ",3,-1");
            if (i % 2 == 0)
                synth.keyboardState.noteOn (1, 60 + i % 12, 0.7f);
            else
                synth.keyboardState.allNotesOff (1);
        }
    });

    std::thread automation ([&]
    {
        const auto& params = synth.getParameters();
        juce::Random random (7);
        while (! stop)
        {
            auto* param = params[random.nextInt (params.size())];
            param->beginChangeGesture();
            param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();
        }
    });

    audio.join();
    for (auto* t : { &state, &saver, &programs, &layerPage, &automation })
        t->join();

    EXPECT_TRUE (soundOk.load());
    EXPECT_GT (loudest.load(), 0.0f);
}
