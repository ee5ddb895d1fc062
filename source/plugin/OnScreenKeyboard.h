#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

// Carries the on-screen keyboard's keys to the audio thread, and the notes the host plays
// back to the keyboard's display, without the keyboard state's lock: the message thread
// holds that lock while it calls the keyboard's listeners, which the audio thread must
// never wait for. Each direction is a single-producer, single-consumer queue.
class OnScreenKeyboard : private juce::MidiKeyboardState::Listener, private juce::Timer
{
public:
    explicit OnScreenKeyboard (juce::MidiKeyboardState& state);
    ~OnScreenKeyboard() override;

    // Audio thread: copies the block's short events (SysEx is left out: nothing plays it) into
    // `output`, adds the keys played on screen since the last block, spread over the block as
    // they were played in time, and queues the block's notes for the display.
    void mergeInto (const juce::MidiBuffer& incoming, juce::MidiBuffer& output, int numSamples);

    // Message thread: shows the notes the host played on the keyboard.
    void showHostNotes();

    static constexpr int capacity = 1024;

private:
    struct Event
    {
        std::uint8_t bytes[3] {};
        std::uint32_t milliseconds = 0;
    };

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void timerCallback() override { showHostNotes(); }
    void push (const juce::MidiMessage& message);

    juce::MidiKeyboardState& state;

    juce::AbstractFifo keyFifo { capacity };
    std::array<Event, capacity> keys;
    std::array<Event, capacity> drained;

    juce::AbstractFifo displayFifo { capacity };
    std::array<Event, capacity> display;
};
