#include "Plugin.h"

#include "fx/EffectCatalogue.h"
#include "presets/ProgramLoad.h"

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
enum LayerColumn { onColumn, levelColumn, panColumn, tuneColumn, cutColumn, presetColumn };
} // namespace

void Synth::applyLayerTone (int layer, juce::AudioBuffer<float>& buffer, int start, int length)
{
    // Read every block on the audio thread: through the cached reader, not the tree's search.
    const auto layerValue = [this] (int row, int column) { return parameterReader (stackId (row, column)); };
    const float cut = layerValue (layer, cutColumn);
    const float pan = layerValue (layer, panColumn);
    const float level = layerValue (layer, levelColumn);
    const float gains[2] = { juce::jmin (std::sqrt (juce::jmax (0.0f, 1.0f - pan)), 1.0f) * level,
                             juce::jmin (std::sqrt (juce::jmax (0.0f, 1.0f + pan)), 1.0f) * level };

    if (cut < 17999.0f)
    {
        const double sr = juce::jmax (1.0, getSampleRate());
        const float a = (float) std::exp (-juce::MathConstants<double>::twoPi * juce::jmin (0.44 * sr, (double) cut) / sr);
        for (int c = 0; c < 2; ++c)
        {
            float s = layerFilterState[layer][c];
            auto* data = buffer.getWritePointer (c, start);
            for (int n = 0; n < length; ++n)
            {
                s += (data[n] - s) * (1.0f - a);
                data[n] = s * gains[c];
            }
            layerFilterState[layer][c] = s;
        }
        return;
    }

    for (int c = 0; c < 2; ++c)
        buffer.applyGain (c, start, length, gains[c]);
}

void Synth::renderSoundStack (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    const int numSamples = buffer.getNumSamples();
    // Read every block on the audio thread: through the cached reader, not the tree's search.
    const auto layerValue = [this] (int row, int column) { return parameterReader (stackId (row, column)); };

    {
        const int transpose = (int) layerValue (0, tuneColumn);
        const bool on = layerValue (0, onColumn) > 0.5f;
        if (transpose != layerTransposeSeen[0] || on != layerOnSeen[0])
        {
            resetVoiceModes();
            resetPiano();
            layerTransposeSeen[0] = transpose;
            layerOnSeen[0] = on;
            layerFilterState[0][0] = layerFilterState[0][1] = 0.0f;
        }
        if (on)
        {
            copyTransposed (events, layerMidi, 0, numSamples, transpose);
            renderVoicedInstrument (buffer, layerMidi);
            applyLayerTone (0, buffer, 0, numSamples);
        }
    }

    static const char* const performanceCopies[6] = { "octave", "performancePitch", "performanceMod",
                                                      "playMode", "polyphony", "portamento" };

    for (int k = 1; k < 4; ++k)
    {
        auto& child = *layerSynths[(size_t) k - 1];
        const int preset = juce::jlimit (0, factoryCount - 1, (int) layerValue (k, presetColumn));
        const bool on = layerValue (k, onColumn) > 0.5f;
        const int transpose = (int) layerValue (k, tuneColumn);

        bool reset = true;
        if (preset != layerPresetLoaded[k])
        {
            const auto& sound = (*factorySounds)[(size_t) preset];
            for (size_t i = 0; i < 20; ++i)
                layerParams[(size_t) k - 1][i]->store (sound.parameters[i]);
            child.parameters.getRawParameterValue ("sampleProgram")->store ((float) sound.sampleProgram);
            child.currentProgram.store (preset);
            layerPresetLoaded[k] = preset;
        }
        else if (on == layerOnSeen[k] && transpose == layerTransposeSeen[k])
        {
            reset = false;
        }

        if (reset)
        {
            child.resetVoiceModes();
            child.resetPiano();
            layerFilterState[k][0] = layerFilterState[k][1] = 0.0f;
            layerOnSeen[k] = on;
            layerTransposeSeen[k] = transpose;
        }

        if (! on)
            continue;

        for (const char* id : performanceCopies)
            child.parameters.getRawParameterValue (id)->store (val (id));

        const int chunk = layerBuffer.getNumSamples();
        for (int v = 0; v < numSamples; v += chunk)
        {
            const int w = juce::jmin (chunk, numSamples - v);
            juce::AudioBuffer<float> view (layerBuffer.getArrayOfWritePointers(), 2, w);
            view.clear();
            copyTransposed (events, layerMidi, v, w, transpose);
            child.renderVoicedInstrument (view, layerMidi);
            const bool rendered = ! view.hasBeenCleared();
            applyLayerTone (k, view, 0, w);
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
