#pragma once

#include <juce_core/juce_core.h>

#include "core/InstrumentValues.h"

#include <array>
#include <atomic>

// The value each parameter plays with, by slot: the Param list first, then the effect rack's
// FxParam list. Any thread may write a slot; the audio thread copies the table into a block's
// InstrumentValues once at the start of the block. Preallocated: nothing here allocates or
// locks after construction.
class ValueTable
{
public:
    static constexpr int slotCount = paramCount + fxParamCount;
    static constexpr int fxSlot (int fx) { return paramCount + fx; }
    static constexpr int slotOf (Param p) { return (int) p; }
    static constexpr int slotOf (FxParam p) { return fxSlot ((int) p); }
    // The slot of a parameter identifier, or -1. Allocates nothing, locks nothing.
    static int slotOf (const juce::String& id);

    ValueTable(); // every slot at its parameter's default

    std::atomic<float>* slot (int s) { return &played[(size_t) s]; }
    float value (int s) const { return played[(size_t) s].load (std::memory_order_relaxed); }
    void set (int s, float raw)
    {
        played[(size_t) s].store (raw);
        revision.fetch_add (1, std::memory_order_release);
    }

    // The table as a block reads it; `program` is left alone.
    void copyTo (InstrumentValues& values) const;
    // As copyTo, but only when a slot was set since the copy `copied` counts (updated): most
    // blocks change nothing, and the block would copy every value again. A value set during
    // the copy counts again, so the next block copies it.
    void copyChanges (InstrumentValues& values, unsigned& copied) const
    {
        const unsigned now = revision.load (std::memory_order_acquire);
        if (now == copied)
            return;
        copyTo (values);
        copied = now;
    }
    void copyAll (InstrumentValues& values, unsigned& copied) const
    {
        copied = revision.load (std::memory_order_acquire);
        copyTo (values);
    }

private:
    std::array<std::atomic<float>, slotCount> played {};
    std::atomic<unsigned> revision { 1 }; // counts writes from 1, so a `copied` of 0 copies
};
