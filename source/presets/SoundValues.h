#pragma once

#include "core/ValueTable.h"
#include "presets/StoredSound.h"

// Every value a stored sound sets, in the order choosing the sound writes them (a later entry
// wins): `raw (slot, value)` for values kept as the parameter shows them, `normalised (slot,
// value)` for the one kept normalised. An identifier the table does not know gives slot -1.
template <typename Raw, typename Normalised>
void forEachSoundValue (const StoredSound& sound, Raw&& raw, Normalised&& normalised)
{
    raw ((int) Param::customEnvelope, sound.customEnvelope ? 1.0f : 0.0f);
    normalised ((int) Param::performanceMod, sound.editModulation);
    for (size_t i = 0; i < performanceParams.size(); ++i)
        raw ((int) performanceParams[i], sound.performance[i]);
    raw ((int) Param::sampleProgram, (float) sound.sampleProgram);
    for (size_t i = 0; i < soundParams.size(); ++i)
        raw ((int) soundParams[i], sound.parameters[i]);
    for (const auto* map : { &sound.arpeggiator, &sound.layers, &sound.fx })
        for (const auto& [id, value] : *map)
            raw (ValueTable::slotOf (id), value);
}

// A stored sound as the values it plays, for players without a parameter tree (the command-line
// tools): what choosing the sound in the plug-in writes, landing on the same floats.
void writeSoundValues (const StoredSound& sound, ValueTable& table);

// `base` (the current sound's record) with the values `table` plays now.
StoredSound soundFromValues (StoredSound base, const ValueTable& table);
