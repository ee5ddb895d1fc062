#pragma once

#include "core/ValueTable.h"
#include "presets/StoredSound.h"

// A stored sound as the values it plays, for players without a parameter tree (the command-line
// tools): what choosing the sound in the plug-in writes, landing on the same floats.
void writeSoundValues (const StoredSound& sound, ValueTable& table);

// `base` (the current sound's record) with the values `table` plays now.
StoredSound soundFromValues (StoredSound base, const ValueTable& table);
