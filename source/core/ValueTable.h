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
    void set (int s, float raw) { played[(size_t) s].store (raw); }

    // The table as a block reads it; `program` is left alone.
    void copyTo (InstrumentValues& values) const;

private:
    std::array<std::atomic<float>, slotCount> played {};
};
