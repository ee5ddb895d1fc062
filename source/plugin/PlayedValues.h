#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ValueTable.h"
#include "fx/EffectParameters.h"
#include "presets/StoredSound.h"
#include "settings/Parameters.h"

#include <array>
#include <atomic>
#include <vector>

// Keeps the instrument's value table (core/ValueTable.h) and the parameters in step. A slot
// follows its parameter exactly as the parameter tree's own copy does. A program change on the
// audio thread writes the slots directly, ahead of the parameters, so the block that carries
// it already plays the new sound; the message thread then writes the same values into the
// parameters, which tells the host and the editor.
class PlayedValues : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int slotCount = ValueTable::slotCount;
    static constexpr int fxSlot (int fx) { return ValueTable::fxSlot (fx); }
    // The slot of a parameter identifier, or -1. Allocates nothing, locks nothing.
    static int slotOf (const juce::String& id) { return ValueTable::slotOf (id); }

    PlayedValues (juce::AudioProcessorValueTreeState& tree, ValueTable& table);
    ~PlayedValues() override;

    std::atomic<float>* slot (int s) { return played.slot (s); }
    float value (int s) const { return played.value (s); }

    // A sound as the normalised value each parameter it sets is given, in slot order.
    struct Sound
    {
        std::array<float, slotCount> normalised {};
        std::array<bool, slotCount> written {};
    };
    // Fills `out` with what choosing `sound` writes. Any thread; allocates nothing.
    void resolve (const StoredSound& sound, Sound& out) const;
    // Audio thread: the slots take the values the parameters will hold once `sound` is
    // written to them.
    void play (const Sound& sound);
    // Message thread: writes `sound` into the parameters, each notifying the host, where the
    // slot still plays it (a value the host or the user changed since is left alone).
    void report (const Sound& sound);

    // After the parameters were replaced (a state restored): the slots play what they hold.
    void followParameters();
    // Puts the values played into `state` (a copy of the parameter tree) where they are ahead
    // of the parameters: a program change not yet reported.
    void writeAhead (juce::ValueTree& state) const;

private:
    void parameterValueChanged (int parameterIndex, float) override;
    void parameterGestureChanged (int, bool) override {}
    // The raw value a parameter holds after setValueNotifyingHost (normalised).
    float rawFor (int s, float normalised) const;

    juce::AudioProcessorValueTreeState& tree;
    std::array<juce::RangedAudioParameter*, slotCount> parameters {};
    std::array<std::atomic<float>*, slotCount> treeValues {}; // the tree's own copies
    std::array<bool, slotCount> isSwitch {};                  // holds its normalised value unsnapped
    ValueTable& played;
    std::array<std::atomic<float>, slotCount> held {}; // what each parameter held at its last change
    std::vector<int> slotOfIndex;                      // by processor parameter index

    JUCE_DECLARE_NON_COPYABLE (PlayedValues)
};
