#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/TuningTable.h"

// The instrument's tuning: the scale and mapping texts it was loaded from (what a saved state
// keeps) on the message thread, and the key table the audio thread plays. A new table crosses
// over through three slots and an atomic index, so neither side waits or allocates for the
// other; a table that MIDI Tuning Standard messages changed crosses back the same way, so the
// project can keep it.
class TuningState
{
public:
    TuningState();

    // Message thread (or a host thread restoring state). An empty mapping is the default one:
    // degree 0 on middle C. On failure nothing changes and `error` says what is wrong, naming
    // the file and line.
    bool load (const juce::String& scaleText, const juce::String& mappingText, juce::String& error);
    // 12-TET laid out by a mapping, with no scale loaded.
    bool loadMapping (const juce::String& mappingText, juce::String& error);
    void reset(); // back to twelve-tone equal temperament

    // A saved state's tuning: the texts, and the key table when MIDI Tuning Standard messages
    // had changed it (keyTableText). What does not read leaves equal temperament, or the texts'
    // tuning when only the key table is bad.
    void restore (const juce::String& scaleText, const juce::String& mappingText, const juce::String& keyTable);

    juce::String scaleText() const;
    juce::String mappingText() const;
    // The played key table, written for a saved state, when MIDI Tuning Standard messages have
    // changed it since the last load; empty otherwise.
    juce::String keyTableText() const;
    // What the tuning control shows: "12-TET" or the scale's description (its note count when
    // it has none), then the mapping's reference (", A4 = 432 Hz") when one is loaded, and
    // " + MTS" once MIDI Tuning Standard messages have changed the table.
    juce::String name() const;
    bool isEqualTemperament() const; // no scale, no mapping, no retuning by MIDI

    // Audio thread, once per block before the notes: takes a table handed over since the last
    // block and applies the block's MIDI Tuning Standard messages. True when the table changed.
    bool update (const juce::MidiBuffer& midi);
    const TuningTable& table() const { return live; }
    // The keys the last update's real-time messages retuned: their sounding notes move.
    const std::array<bool, TuningTable::keys>& retunedNow() const { return retuned; }

private:
    bool read (const juce::String* scaleText, const juce::String& mappingText, juce::String& error);

    struct Slot
    {
        TuningTable table;
        std::uint32_t generation = 0; // which message-side table it is, or grew from
    };

    void publish (const TuningTable& table);
    void collect() const;

    mutable juce::CriticalSection textLock; // also orders writers of the hand-over slots
    juce::String scale, mapping, shownName, shownMapping;
    std::uint32_t generation = 0;
    // The table MIDI messages made, as last handed back; valid while midiTuned.
    mutable TuningTable midiTable;
    mutable bool midiTuned = false;

    static constexpr int freshBit = 4;
    // Message thread to audio thread.
    std::array<Slot, 3> slots;
    std::atomic<int> middle { 1 }; // the slot between the two sides, with freshBit when unread
    int writing = 0, reading = 2;
    // Audio thread back to message thread.
    mutable std::array<Slot, 3> backSlots;
    mutable std::atomic<int> backMiddle { 1 };
    int backWriting = 0;
    mutable int backReading = 2;

    // Audio thread
    TuningTable live;
    std::uint32_t liveGeneration = 0;
    std::array<bool, TuningTable::keys> retuned {};

    JUCE_DECLARE_NON_COPYABLE (TuningState)
};
