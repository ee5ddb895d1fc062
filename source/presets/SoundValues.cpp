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
    // In the order choosing a sound writes them: a later entry wins.
    set ((int) Param::customEnvelope, sound.customEnvelope ? 1.0f : 0.0f);
    setNormalised ((int) Param::performanceMod, sound.editModulation); // stored normalised
    for (size_t i = 0; i < performanceParams.size(); ++i)
        set ((int) performanceParams[i], sound.performance[i]);
    set ((int) Param::sampleProgram, (float) sound.sampleProgram);
    for (size_t i = 0; i < soundParams.size(); ++i)
        set ((int) soundParams[i], sound.parameters[i]);
    for (const auto* map : { &sound.arpeggiator, &sound.layers, &sound.fx })
        for (const auto& [id, value] : *map)
            set (ValueTable::slotOf (id), value);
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
