#include "core/SoundStack.h"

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

void SoundStack::prepare (double sampleRate, int blockSize)
{
    for (auto& layer : layers)
        layer.prepare (sampleRate);
    layerBuffer.setSize (2, juce::jmax (blockSize, 16384));
    layerMidi.ensureSize (131072);
    for (int k = 0; k < layerCount; ++k)
    {
        programSeen[k] = -1;
        transposeSeen[k] = 999;
        onSeen[k] = false;
    }
}

void SoundStack::forgetTranspositions()
{
    for (auto& seen : transposeSeen)
        seen = 999;
}

void SoundStack::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    for (auto& layer : layers)
        layer.receiveBanks (loaded, direct);
}

void SoundStack::adoptLoadedBanks()
{
    for (auto& layer : layers)
        layer.adoptLoadedBanks();
}

void SoundStack::render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events, const StackSettings& mix,
                         const std::array<int, layerCount>& programs, bool offline)
{
    const int numSamples = buffer.getNumSamples();

    {
        auto& first = layers[0];
        const auto& column = mix.layers[0];
        const int transpose = (int) column.tune;
        const bool on = column.on > 0.5f;
        if (transpose != transposeSeen[0] || on != onSeen[0])
        {
            first.resetVoiceModes();
            first.resetPiano();
            transposeSeen[0] = transpose;
            onSeen[0] = on;
            first.resetTone();
        }
        if (on)
        {
            copyTransposed (events, layerMidi, 0, numSamples, transpose);
            const bool lookedForBanks = missesItsBank (first);
            first.render (buffer, layerMidi, programs[0], offline);
            // What layer 1 waited for reaches the other layers in the same block.
            if (lookedForBanks)
                for (int k = 1; k < layerCount; ++k)
                    layers[(size_t) k].adoptLoadedBanks();
            first.applyTone (column, buffer, 0, numSamples);
        }
    }

    for (int k = 1; k < layerCount; ++k)
    {
        auto& layer = layers[(size_t) k];
        const auto& column = mix.layers[(size_t) k];
        const int program = programs[(size_t) k];
        const bool on = column.on > 0.5f;
        const int transpose = (int) column.tune;

        bool reset = true;
        if (program != programSeen[k])
            programSeen[k] = program;
        else if (on == onSeen[k] && transpose == transposeSeen[k])
            reset = false;

        if (reset)
        {
            layer.resetVoiceModes();
            layer.resetPiano();
            layer.resetTone();
            onSeen[k] = on;
            transposeSeen[k] = transpose;
        }

        if (! on)
            continue;

        const int chunk = layerBuffer.getNumSamples();
        for (int v = 0; v < numSamples; v += chunk)
        {
            const int w = juce::jmin (chunk, numSamples - v);
            juce::AudioBuffer<float> view (layerBuffer.getArrayOfWritePointers(), 2, w);
            view.clear();
            copyTransposed (events, layerMidi, v, w, transpose);
            layer.render (view, layerMidi, program, offline);
            const bool rendered = ! view.hasBeenCleared();
            layer.applyTone (column, view, 0, w);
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
