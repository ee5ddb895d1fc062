#include "presets/PresetAudition.h"

PresetAudition::Phrase PresetAudition::phraseFor (const juce::String& category)
{
    for (const auto* held : { "Pianos", "Keys", "Organs", "Strings", "Pads & Atmospheres", "Choirs & Vocals", "Brass" })
        if (category == held)
            return Phrase::chord;
    return category == "Bass" ? Phrase::bassLine : Phrase::melody;
}

void PresetAudition::start (const StoredSound& sound, int program, Phrase phrase, float octave)
{
    // The sound's own values over the defaults, as layers 2 to 4 play theirs.
    PlainValues values {};
    for (int i = 0; i < paramCount; ++i)
        values[(size_t) i] = paramTable[i].defaultValue;
    for (size_t i = 0; i < soundParams.size(); ++i)
        values[(size_t) soundParams[i]] = sound.parameters[i];
    for (size_t i = 0; i < performanceParams.size(); ++i)
        values[(size_t) performanceParams[i]] = sound.performance[i];
    values[(size_t) Param::sampleProgram] = (float) sound.sampleProgram;
    values[(size_t) Param::customEnvelope] = sound.customEnvelope ? 1.0f : 0.0f;
    values[(size_t) Param::performanceMod] = sound.editModulation;
    values[(size_t) Param::octave] = octave;
    layer.start (readLayerSettings (values), program, phrase);
}
