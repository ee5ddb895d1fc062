#include "presets/SoundValues.h"

#include "core/ParameterRanges.h"

void writeSoundValues (const StoredSound& sound, ValueTable& table)
{
    const auto setNormalised = [&table] (int s, float normalised)
    {
        if (s >= 0)
            table.set (s, ParameterRanges::held (s, normalised));
    };
    const auto set = [&setNormalised] (int s, float raw)
    {
        if (s >= 0)
            setNormalised (s, ParameterRanges::normalise (s, raw));
    };
    forEachSoundValue (sound, set, setNormalised);
}

StoredSound soundFromValues (StoredSound sound, const ValueTable& table)
{
    const auto current = [&table] (Param p) { return table.value ((int) p); };
    sound.customEnvelope = current (Param::customEnvelope) > 0.5f;
    sound.editModulation = current (Param::performanceMod);
    sound.sampleProgram = (int) current (Param::sampleProgram);
    for (size_t i = 0; i < soundParams.size(); ++i)
        sound.parameters[i] = current (soundParams[i]);
    for (auto* map : { &sound.fx, &sound.layers, &sound.arpeggiator })
        for (auto& [id, value] : *map)
            if (const int s = ValueTable::slotOf (id); s >= 0)
                value = table.value (s);
    for (size_t i = 0; i < performanceParams.size(); ++i)
        sound.performance[i] = current (performanceParams[i]);
    return sound;
}
