#include "Plugin.h"

#include "fx/FxSpecs.h"
#include "ProgramLoad.h"

namespace
{
// Copies the events of [from, from + length) to `out`, moved to start at 0 and with note
// numbers transposed; notes pushed outside 0..127 are dropped, note-on and note-off alike.
void copyTransposed (const juce::MidiBuffer& events, juce::MidiBuffer& out, int from, int length, int transpose)
{
    out.clear();
    for (const auto metadata : events)
    {
        const int position = metadata.samplePosition;
        if (position < from || position >= from + length)
            continue;
        // Raw bytes throughout: a MidiMessage for a SysEx event would allocate.
        const auto status = metadata.data[0] & 0xf0;
        if (metadata.numBytes == 3 && (status == 0x80 || status == 0x90))
        {
            const int note = metadata.data[1] + transpose;
            if (note < 0 || note > 127)
                continue;
            const juce::uint8 bytes[3] { metadata.data[0], (juce::uint8) note, metadata.data[2] };
            out.addEvent (bytes, 3, position - from);
            continue;
        }
        out.addEvent (metadata.data, metadata.numBytes, position - from);
    }
}

// A layer on the bank path whose bank is missing takes over the banks that arrived since the
// block began (offline it waits for them) before it plays.
bool missesItsBank (const SoundLayer& layer)
{
    const auto& s = layer.settings;
    return (int) s.play.engine == Engine::classicSounds
           && layer.banks[(size_t) SoundLayer::slotFor (s.bank.sampleProgram, s.bank.wave)] == nullptr;
}
} // namespace

void Synth::renderSoundStack (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    const int numSamples = buffer.getNumSamples();
    const auto& layers = stackSettings.layers;

    {
        const int transpose = (int) layers[0].tune;
        const bool on = layers[0].on > 0.5f;
        if (transpose != layerTransposeSeen[0] || on != layerOnSeen[0])
        {
            layer.resetVoiceModes();
            layer.resetPiano();
            layerTransposeSeen[0] = transpose;
            layerOnSeen[0] = on;
            layer.resetTone();
        }
        if (on)
        {
            copyTransposed (events, layerMidi, 0, numSamples, transpose);
            const bool lookedForBanks = missesItsBank (layer);
            layer.render (buffer, layerMidi, currentProgram.load(), isNonRealtime());
            // What layer 1 waited for reaches the other layers in the same block.
            if (lookedForBanks)
                for (auto& child : layerSynths)
                    child->layer.adoptLoadedBanks();
            layer.applyTone (layers[0], buffer, 0, numSamples);
        }
    }

    // Layers 2-4 play their own factory sound with the top layer's performance settings.
    static constexpr Param performanceCopies[6] = { Param::octave, Param::performancePitch, Param::performanceMod,
                                                    Param::playMode, Param::polyphony, Param::portamento };

    for (int k = 1; k < layerCount; ++k)
    {
        auto& child = *layerSynths[(size_t) k - 1];
        const auto& mix = layers[(size_t) k];
        const int preset = juce::jlimit (0, factoryCount - 1, (int) mix.preset);
        const bool on = mix.on > 0.5f;
        const int transpose = (int) mix.tune;

        bool reset = true;
        if (preset != layerPresetLoaded[k])
        {
            const auto& sound = (*factorySounds)[(size_t) preset];
            for (size_t i = 0; i < soundParams.size(); ++i)
                child.paramValues[(size_t) soundParams[i]]->store (sound.parameters[i]);
            child.paramValues[(size_t) Param::sampleProgram]->store ((float) sound.sampleProgram);
            child.currentProgram.store (preset);
            layerPresetLoaded[k] = preset;
        }
        else if (on == layerOnSeen[k] && transpose == layerTransposeSeen[k])
        {
            reset = false;
        }

        if (reset)
        {
            child.layer.resetVoiceModes();
            child.layer.resetPiano();
            child.layer.resetTone();
            layerOnSeen[k] = on;
            layerTransposeSeen[k] = transpose;
        }

        if (! on)
            continue;

        const auto& settings = layer.settings;
        const float performance[6] = { settings.play.octave, settings.voice.pitchBend, settings.voice.modWheel,
                                       settings.play.playMode, settings.play.polyphony, settings.play.portamento };
        for (size_t i = 0; i < 6; ++i)
            child.paramValues[(size_t) performanceCopies[i]]->store (performance[i]);
        child.readLayerSettings();

        const int chunk = layerBuffer.getNumSamples();
        for (int v = 0; v < numSamples; v += chunk)
        {
            const int w = juce::jmin (chunk, numSamples - v);
            juce::AudioBuffer<float> view (layerBuffer.getArrayOfWritePointers(), 2, w);
            view.clear();
            copyTransposed (events, layerMidi, v, w, transpose);
            child.layer.render (view, layerMidi, child.currentProgram.load(), isNonRealtime());
            const bool rendered = ! view.hasBeenCleared();
            child.layer.applyTone (mix, view, 0, w);
            if (! rendered)
                continue;
            for (int c = 0; c < 2; ++c)
            {
                if (buffer.hasBeenCleared())
                    buffer.copyFrom (c, v, view, c, 0, w);
                else
                    buffer.addFrom (c, v, view, c, 0, w);
            }
        }
    }
}

void Synth::selectLayerASound (int index)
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
