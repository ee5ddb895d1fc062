#include "plugin/InstrumentProcessor.h"

#include "fx/EffectCatalogue.h"
#include "plugin/ProgramLoad.h"

void InstrumentProcessor::renderSoundStack (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    // Layers 2-4 play their own factory sound with the top layer's performance settings.
    static constexpr Param performanceCopies[6] = { Param::octave, Param::performancePitch, Param::performanceMod,
                                                    Param::playMode, Param::polyphony, Param::portamento };

    std::array<int, layerCount> programs {};
    programs[0] = currentProgram.load();
    for (int k = 1; k < layerCount; ++k)
    {
        const auto& mix = stackSettings.layers[(size_t) k];
        const int preset = juce::jlimit (0, factoryCount - 1, (int) mix.preset);
        auto& values = layerValues[(size_t) k];
        programs[(size_t) k] = preset;
        if (preset != layerPresetLoaded[k])
        {
            const auto& sound = (*factorySounds)[(size_t) preset];
            for (size_t i = 0; i < soundParams.size(); ++i)
                values[(size_t) soundParams[i]] = sound.parameters[i];
            values[(size_t) Param::sampleProgram] = (float) sound.sampleProgram;
            layerPresetLoaded[k] = preset;
        }
        if (mix.on <= 0.5f)
            continue;

        const auto& settings = layer.settings;
        const float performance[6] = { settings.play.octave, settings.voice.pitchBend, settings.voice.modWheel,
                                       settings.play.playMode, settings.play.polyphony, settings.play.portamento };
        for (size_t i = 0; i < 6; ++i)
            values[(size_t) performanceCopies[i]] = performance[i];
        stack.layers[(size_t) k].setSettings (::readLayerSettings (values));
    }

    stack.render (buffer, events, stackSettings, programs, isNonRealtime());
}

void InstrumentProcessor::selectLayerASound (int index)
{
    // Writes the end state directly: loading the whole program and then writing the layer
    // and effect values back would let a block see layers 2-4 switch off and on (cutting
    // their notes) and would send the host two writes per parameter. What is left out is
    // what the program loader would have written and this call must keep: every layer and
    // effect parameter and the four master mix values.
    loadProgram (*this, index, [] (const juce::String& id)
    {
        return layerDefaults().count (id) > 0 || fxDefaults().count (id) > 0
               || id == "delay" || id == "reverb" || id == "chorus" || id == "gain";
    });
}
