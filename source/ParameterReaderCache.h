#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <cstring>

// Reads parameter values by identifier on the audio thread, which asks for about a hundred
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
        const auto home = (size_t) (hash >> 53);

        // Up to eight neighbouring slots, so literals that share a home slot all stay; with a few
        // hundred identifiers in 2048 slots, none is pushed out and read from the tree every block.
        for (size_t k = 0; k < probes; ++k)
        {
            auto& slot = slots[(home + k) % slots.size()];
            if (slot.id == id && std::strcmp (slot.text, id) == 0)
                return slot.value->load (std::memory_order_relaxed);
            if (slot.id == nullptr)
                break;
        }

        ++missCount;
        // An unknown identifier reads as 0, as Synth::val does.
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            return 0.0f;
        auto* value = parameters.getRawParameterValue (id);
        size_t free = home;
        for (size_t k = 0; k < probes; ++k)
            if (const auto index = (home + k) % slots.size(); slots[index].id == nullptr || slots[index].id == id)
            {
                free = index;
                break;
            }
        slots[free] = { id, parameter->paramID.toRawUTF8(), value };
        return value->load (std::memory_order_relaxed);
    }

    // Reads that had to search the tree.
    int misses() const { return missCount; }

private:
    struct Slot
    {
        const char* id = nullptr;
        const char* text = "";
        std::atomic<float>* value = nullptr;
    };

    static constexpr size_t probes = 8;
    juce::AudioProcessorValueTreeState& parameters;
    std::array<Slot, 2048> slots {};
    int missCount = 0;
};
