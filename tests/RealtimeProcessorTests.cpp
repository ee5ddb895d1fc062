#include <gtest/gtest.h>

#include "AllocationProbe.h"
#include "BankTestSupport.h"
#include "EditorTestSupport.h"
#include "MessageThread.h"
#include "editor/MidiLearnMenu.h"
#include "engine/BankLibrary.h"
#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"
#include "plugin/MidiControl.h"

#include <array>
#include <vector>

#include <thread>

#include <sys/resource.h>

// What the plug-in adds on the audio thread: learned controllers, the on-screen keyboard,
// the host's transport, the editor. None of it may allocate either.
using namespace test;

// The probe sees what it counts; every count of zero below rests on this.
TEST (RealtimeProcessor, TheAllocationProbeSeesEveryKindOfHeapUse)
{
    expectEveryHeapUseCounted();
}

TEST (RealtimeProcessor, ProgramChangesAndLearnedControllersDoNotAllocate)
{
    InstrumentProcessor synth;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        for (int i = 0; i < 3; ++i)
            synth.librarySounds.push_back (InstrumentProcessor::factoryPatch (100 + i * 50));
    }
    auto& control = *synth.midiControl;
    control.bind (74, synth.parameters.getParameter ("cut")->getParameterIndex());
    control.bind (7, synth.parameters.getParameter ("gain")->getParameterIndex());
    control.bind (20, synth.parameters.getParameter ("playMode")->getParameterIndex());
    control.bind (21, synth.parameters.getParameter ("fxDelayOn")->getParameterIndex());
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    AllocationProbe probe (synth, blockSize);
    probe.run (240, [] (int b, juce::MidiBuffer& midi)
    {
        busyPhrase (b, midi, blockSize);
        // Every factory bank and the user sounds, one past them, and an LSB that leaves the list.
        if (b % 6 == 0)
        {
            const int sound = (b / 6) * 37 % 505;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, sound / 128), 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, b % 60 == 0 ? 1 : 0), 1);
            midi.addEvent (juce::MidiMessage::programChange (1, sound % 128), 2);
        }
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (b * 5) % 128), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, (b * 3) % 128), 30);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 39, (b * 11) % 128), 31);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (b * 13) % 128), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (b * 29) % 128), 41);
    });

    // Learning a controller happens on the audio thread too.
    control.learn (synth.parameters.getParameter ("detune")->getParameterIndex());
    probe.run (2, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 75, 3), 0); });

    EXPECT_EQ (control.parameterFor (75), synth.parameters.getParameter ("detune")->getParameterIndex());
    EXPECT_TRUE (control.highResolution (7));
    EXPECT_GE (synth.getCurrentProgram(), 0);
}

TEST (RealtimeProcessor, LongBlocksAndTheOnScreenKeyboardDoNotAllocate)
{
    InstrumentProcessor synth;
    setRaw (synth, "stack1On", 1.0f);
    synth.prepareToPlay (44100.0, 4096);
    AllocationProbe probe (synth, 4096);
    probe.run (20, [&] (int b, juce::MidiBuffer& midi)
    {
        busyPhrase (b, midi, 4096);
        if (b % 4 == 0)
            synth.keyboardState.noteOn (1, 60 + b % 12, 0.8f);
        if (b % 4 == 2)
            synth.keyboardState.allNotesOff (1);
    });
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

// A song started from silence: the effects start afresh and the song position is read from
// the host's time where it gives no quarter notes (an LV2 host).
TEST (RealtimeProcessor, ASongStartedFromSilenceDoesNotAllocate)
{
    struct Transport : juce::AudioPlayHead
    {
        bool playing = false;
        long long frame = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (100.0);
            info.setTimeInSamples (frame);
            return info;
        }
    } transport;
    InstrumentProcessor synth;
    for (const auto& category : effectCatalogue())
        setRaw (synth, category.onId, 1.0f);
    synth.prepareToPlay (48000.0, 512);
    synth.setPlayHead (&transport);
    AllocationProbe probe (synth, 512);
    const auto phrase = [] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, 512); };
    const auto silence = [] (int, juce::MidiBuffer&) {};
    // Started once after a silent block (nothing has sounded: the effects start afresh), and
    // again after the phrase has died away.
    for (const int quietBlocks : { 1, 48000 * 20 / 512 })
    {
        transport.playing = false;
        probe.run (quietBlocks, silence);
        transport.playing = true;
        for (int b = 0; b < 40; ++b, transport.frame += 512)
            probe.run (1, phrase);
    }
    synth.setPlayHead (nullptr);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

// With the editor open every control is attached to its parameter, and a parameter written on
// the audio thread makes its control post a message (a lock, a write and, as the queue grows,
// an allocation). A program change plays the new sound at once and leaves telling the host and
// the editor to the message thread: its blocks take no lock (but the voices' own) and allocate
// nothing.
TEST (RealtimeProcessor, AProgramChangeWithTheEditorOpenTakesNoLockAndAllocatesNothing)
{
    InstrumentProcessor synth;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        for (int i = 0; i < 2; ++i)
            synth.librarySounds.push_back (InstrumentProcessor::factoryPatch (300 + i * 40));
    }
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    OpenEditor editor (synth);
    editor.editor->setBounds (0, 0, 1280, 800);
    test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });

    // What the host hears, and from which thread.
    struct HostEar : juce::AudioProcessorListener
    {
        std::atomic<int> fromMessageThread { 0 }, fromElsewhere { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++(juce::MessageManager::existsAndIsCurrentThread() ? fromMessageThread : fromElsewhere);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } ear;
    synth.addListener (&ear);

    struct Counts
    {
        long allocations = 0, releases = 0, locks = 0;
    };
    // Runs `work` on a thread of its own, as a host's audio thread, counting what it does there.
    const auto onAudioThread = [] (const std::function<void (Counts&)>& work)
    {
        Counts counts;
        std::thread ([&] { work (counts); }).join();
        return counts;
    };
    const auto measured = [] (Counts& counts, const std::function<void()>& run)
    {
        const long a = allocationsSoFar(), r = releasesSoFar(), l = locksSoFar();
        run();
        counts.allocations += allocationsSoFar() - a;
        counts.releases += releasesSoFar() - r;
        counts.locks += locksSoFar() - l;
    };

    // The probe sees the fault it looks for: one parameter written there, as the audio thread
    // used to write every value of a sound.
    auto* cut = synth.parameters.getParameter ("cut");
    const auto control = onAudioThread ([&] (Counts& counts) { measured (counts, [&] { cut->setValueNotifyingHost (0.3f); }); });
    if (locksCounted())
    {
        EXPECT_GT (control.locks, 0);
    }
    ASSERT_TRUE (test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); }));
    ear.fromElsewhere = 0;
    ear.fromMessageThread = 0;

    // Factory sounds in banks 0 to 3 and the user sounds after them, each with notes, each
    // followed by blocks the message thread has not caught up with yet.
    const std::pair<int, int> programs[] = { { 1, 122 }, { 0, 7 }, { 3, 116 }, { 2, 3 }, { 3, 117 }, { 3, 115 } };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto counts = onAudioThread ([&] (Counts& c)
    {
        // JUCE's Synthesiser locks its voice list in every call; no other thread takes it while
        // the instrument plays.
        ignoreLocksWithin (&synth.stack, sizeof (synth.stack));
        for (int b = 0; b < 4; ++b) // what a new audio thread does once
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b, 0.8f), 0);
            synth.processBlock (buffer, midi);
        }
        for (const auto& [bank, program] : programs)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, bank), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, 0), 0);
            midi.addEvent (juce::MidiMessage::programChange (1, program), 1);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 2);
            measured (c, [&] { synth.processBlock (buffer, midi); });
            midi.clear();
            measured (c, [&] { synth.processBlock (buffer, midi); });
        }
    });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (ear.fromElsewhere.load(), 0);
    EXPECT_EQ (synth.getCurrentProgram(), 499);

    // The message thread then writes the sound into the parameters: the host hears of it, and
    // the editor's knob shows it.
    ASSERT_TRUE (test::reported (synth));
    EXPECT_GT (ear.fromMessageThread.load(), 100);
    EXPECT_EQ (ear.fromElsewhere.load(), 0);
    InstrumentProcessor chosen;
    chosen.patch (499);
    for (int i = 0; i < synth.getParameters().size(); ++i)
        EXPECT_EQ (synth.getParameters()[i]->getValue(), chosen.getParameters()[i]->getValue()) << synth.getParameters()[i]->getName (64);
    test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });
    auto* knob = dynamic_cast<juce::Slider*> (editor.view().midiLearnMenu->controlFor ("cut"));
    ASSERT_NE (knob, nullptr);
    EXPECT_FLOAT_EQ ((float) knob->getValue(), chosen.val ("cut"));
    synth.removeListener (&ear);
}
