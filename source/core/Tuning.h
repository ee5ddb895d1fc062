#pragma once

#include "core/KeyboardMapping.h"
#include "core/ScalaScale.h"
#include "engine/TuningTable.h"

// The key table of a scale laid on the keyboard by a mapping. Degrees outside the scale repeat
// it at its period. Keys the mapping leaves out, and keys whose pitch would fall outside what
// can sound, play nothing. Returns false with the problem in `error`, leaving `out` as it was,
// when the formal octave lies past the scale, the reference key is unmapped, or no key would
// sound.
bool buildTuning (const ScalaScale& scale, const KeyboardMapping& mapping, TuningTable& out, juce::String& error);

// A MIDI Tuning Standard message (SysEx without its F0 and F7 bytes): the real-time or
// non-real-time single-note tuning change, with or without a bank, or the bulk tuning dump.
// Returns true when it was one of them, well formed, and applied to `table`. The keys a
// real-time change retuned are marked in `retunedNow`: their sounding notes move too. No
// allocation.
bool applyTuningMessage (const juce::uint8* data, int size, TuningTable& table,
                         std::array<bool, TuningTable::keys>* retunedNow = nullptr);
