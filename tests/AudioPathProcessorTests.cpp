#include <gtest/gtest.h>

#include "SynthTestSupport.h"

#include <atomic>
#include <thread>

using namespace test;

namespace
{
// Holds the keyboard state's lock the way the message thread does while it tells the
// keyboard's listeners about a key: until released.
struct SlowListener : juce::MidiKeyboardState::Listener
{
    juce::WaitableEvent entered, release;
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override
    {
        entered.signal();
        release.wait (20000);
    }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
};

bool holdsNoteOn (const juce::MidiBuffer& midi, int note)
{
    for (const auto metadata : midi)
        if (metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() == note)
            return true;
    return false;
}
} // namespace

TEST (OnScreenKeyboard, TheAudioThreadNeverWaitsForTheKeyboardsListeners)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 512);
    SlowListener listener;
    synth.keyboardState.addListener (&listener);

    // A key goes down on screen; its listeners are still being told when the block comes.
    std::thread screen ([&] { synth.keyboardState.noteOn (1, 64, 0.8f); });
    ASSERT_TRUE (listener.entered.wait (20000));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::WaitableEvent blockDone;
    std::thread audio ([&]
    {
        synth.processBlock (buffer, midi);
        blockDone.signal();
    });
    const bool finishedWhileHeld = blockDone.wait (5000);
    listener.release.signal();
    audio.join();
    screen.join();
    synth.keyboardState.removeListener (&listener);

    EXPECT_TRUE (finishedWhileHeld) << "the block waited for the keyboard's lock";

    // The key itself plays in the next block.
    synth.processBlock (buffer, midi);
    EXPECT_TRUE (holdsNoteOn (synth.keyboardMidi, 64));
    EXPECT_GT (peak (buffer), 0.001f);
}

TEST (OnScreenKeyboard, KeysPlayAndHostNotesShowWithoutComingBack)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Keys played on screen reach the next block only, spread over it in their order.
    synth.keyboardState.noteOn (1, 60, 0.8f);
    juce::Thread::sleep (20);
    synth.keyboardState.noteOn (1, 67, 0.8f);
    synth.processBlock (buffer, midi);
    std::vector<std::pair<int, int>> seen; // (note, sample position)
    for (const auto metadata : synth.keyboardMidi)
        if (metadata.getMessage().isNoteOn())
            seen.emplace_back (metadata.getMessage().getNoteNumber(), metadata.samplePosition);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], std::make_pair (60, 0));
    EXPECT_EQ (seen[1].first, 67);
    EXPECT_GT (seen[1].second, 256); // played 20 ms after the first, the latest key of the block
    EXPECT_GT (peak (buffer), 0.001f);

    synth.processBlock (buffer, midi);
    EXPECT_TRUE (synth.keyboardMidi.isEmpty());

    // Releasing every key on screen sends their note-offs.
    synth.keyboardState.allNotesOff (1);
    synth.processBlock (buffer, midi);
    int offs = 0;
    for (const auto metadata : synth.keyboardMidi)
        offs += metadata.getMessage().isNoteOff() ? 1 : 0;
    EXPECT_EQ (offs, 2);

    // A host note lights its key once the message thread looks, and is not played again as a key.
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 10);
    synth.processBlock (buffer, midi);
    EXPECT_FALSE (synth.keyboardState.isNoteOn (1, 72));
    synth.onScreenKeyboard.showHostNotes();
    EXPECT_TRUE (synth.keyboardState.isNoteOn (1, 72));
    midi.clear();
    synth.processBlock (buffer, midi);
    EXPECT_FALSE (holdsNoteOn (synth.keyboardMidi, 72));

    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
    synth.processBlock (buffer, midi);
    synth.onScreenKeyboard.showHostNotes();
    EXPECT_FALSE (synth.keyboardState.isNoteOn (1, 72));
}
