/*
 * Builds a complete record from one compact factory row: the row gives the name, category, engine,
 * values and sample program, while fixed numbers and the shared default maps fill the rest. The
 * index is clamped first, so an out-of-range one still yields a sound.
 */
#include "presets/FactorySounds.h"

#include "arp/ArpParameters.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"
#include "settings/Parameters.h"

StoredSound factorySound (int index)
{
    const auto& row = patches[(size_t) juce::jlimit (0, factorySoundCount - 1, index)];
    StoredSound sound;
    sound.name = row.name;
    sound.category = row.category;
    sound.parameters[0] = (float) row.engine;
    // Slot 0 already holds the engine, so values[13] lands in parameters[14].
    for (size_t i = 0; i < 14; ++i)
        sound.parameters[i + 1] = row.values[i];
    sound.parameters[15] = 1.0f;
    sound.parameters[16] = sound.parameters[17] = sound.parameters[18] = 0.55f;
    sound.parameters[19] = 0.0f;
    sound.fx = fxDefaults();
    sound.sampleProgram = row.sampleProgram;
    sound.performance = { 0.0f, 24.0f, 0.0f };
    sound.layers = layerDefaults();
    sound.arpeggiator = arpDefaults();
    sound.customEnvelope = false;
    sound.editModulation = 0.0f;
    return sound;
}

const std::map<juce::String, float>& layerDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> map;
        // Both ends are included, so the layer parameters must stay contiguous in Param.
        for (int i = (int) Param::stack0On; i <= (int) Param::stack3Preset; ++i)
            map[paramTable[i].id] = paramTable[i].defaultValue;
        return map;
    }();
    return defaults;
}
