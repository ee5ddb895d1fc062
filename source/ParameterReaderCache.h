#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <cstring>

// Reads parameter values by identifier for the effect chains, which ask for about a hundred
// identifiers every block, always the same string literals. A slot remembers where a
// literal lives and which value it names, so a repeat read skips the tree's string-keyed
// search; the text is compared too, so a buffer reused for another identifier never reads
// the wrong value. Audio thread only: the slots are written without locking.
class ParameterReaderCache
{
public:
    explicit ParameterReaderCache (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

    float read (const char* id)
    {
        const auto hash = (std::uint64_t) reinterpret_cast<std::uintptr_t> (id) * 0x9E3779B97F4A7C15ull;
        auto& slot = slots[(size_t) (hash >> 55)];
        if (slot.id != id || std::strcmp (slot.text, id) != 0)
        {
            // An unknown identifier reads as 0, as Synth::val does.
            auto* parameter = parameters.getParameter (id);
            if (parameter == nullptr)
                return 0.0f;
            slot = { id, parameter->paramID.toRawUTF8(), parameters.getRawParameterValue (id) };
        }
        return slot.value->load (std::memory_order_relaxed);
    }

private:
    struct Slot
    {
        const char* id = nullptr;
        const char* text = "";
        std::atomic<float>* value = nullptr;
    };

    juce::AudioProcessorValueTreeState& parameters;
    std::array<Slot, 512> slots {};
};
