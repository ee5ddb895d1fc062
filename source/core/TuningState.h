#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

#include "engine/TuningTable.h"

// The instrument's tuning: the scale and mapping texts it was loaded from (what a saved state
// keeps) on the message thread, and the key table the audio thread plays. A new table crosses
// over through three slots and an atomic index, so neither side waits or allocates for the other.
class TuningState
{
public:
    TuningState();

    // Message thread (or a host thread restoring state). An empty mapping is the default one:
    // degree 0 on middle C. On failure nothing changes and `error` says what is wrong, naming
    // the file and line.
    bool load (const juce::String& scaleText, const juce::String& mappingText, juce::String& error);
    void reset(); // back to twelve-tone equal temperament

    juce::String scaleText() const;
    juce::String mappingText() const;
    // What the tuning control shows: "12-TET", or the scale's description (its note count when
    // it has none).
    juce::String name() const;
    bool isEqualTemperament() const;

    // Audio thread, once per block before the notes: takes a table handed over since the last
    // block and applies the block's MIDI Tuning Standard messages. True when the table changed.
    bool update (const juce::MidiBuffer& midi);
    const TuningTable& table() const { return live; }

private:
    void publish (const TuningTable& table);

    mutable juce::CriticalSection textLock; // also orders writers of the hand-over slots
    juce::String scale, mapping, shownName;

    std::array<TuningTable, 3> slots;
    static constexpr int freshBit = 4;
    std::atomic<int> middle { 1 }; // the slot between the two sides, with freshBit when unread
    int writing = 0, reading = 2;
    TuningTable live;

    JUCE_DECLARE_NON_COPYABLE (TuningState)
};
