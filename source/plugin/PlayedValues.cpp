#include "plugin/PlayedValues.h"
#include "presets/SoundValues.h"

#include <algorithm>

namespace
{
// The slot the message thread is writing into its parameter: the change that comes back
// through the listener is the slot's own value, which the audio thread may have moved on from.
thread_local const void* reportingValues = nullptr;
thread_local int reportingSlot = -1;
} // namespace

PlayedValues::PlayedValues (juce::AudioProcessorValueTreeState& t, ValueTable& table) : tree (t), played (table)
{
    const auto resolve = [this] (int s, const char* id)
    {
        auto* parameter = tree.getParameter (id);
        jassert (parameter != nullptr);
        parameters[(size_t) s] = parameter;
        treeValues[(size_t) s] = tree.getRawParameterValue (id);
        isSwitch[(size_t) s] = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
    };
    for (int i = 0; i < paramCount; ++i)
        resolve (i, paramTable[i].id);
    for (int i = 0; i < fxParamCount; ++i)
        resolve (fxSlot (i), fxParamIds[i]);

    slotOfIndex.assign ((size_t) tree.processor.getParameters().size(), -1);
    for (int s = 0; s < slotCount; ++s)
        if (auto* parameter = parameters[(size_t) s])
        {
            slotOfIndex[(size_t) parameter->getParameterIndex()] = s;
            parameter->addListener (this);
        }
    followParameters();
}

PlayedValues::~PlayedValues()
{
    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->removeListener (this);
}

void PlayedValues::followParameters()
{
    for (int s = 0; s < slotCount; ++s)
        played.set (s, treeValues[(size_t) s] != nullptr ? treeValues[(size_t) s]->load() : 0.0f);
}

void PlayedValues::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= (int) slotOfIndex.size())
        return;
    const int s = slotOfIndex[(size_t) parameterIndex];
    if (s < 0 || (reportingValues == this && reportingSlot == s))
        return;
    // As the parameter tree computes its own copy, so the two agree to the bit.
    auto* parameter = parameters[(size_t) s];
    played.set (s, parameter->convertFrom0to1 (parameter->getValue()));
}

float PlayedValues::rawFor (int s, float normalised) const
{
    auto* parameter = parameters[(size_t) s];
    if (parameter == nullptr)
        return normalised;
    // A switch keeps the normalised value it is given; the others keep it converted to their
    // range and back, and the tree's copy is the held value converted once more.
    const float held = isSwitch[(size_t) s] ? normalised : parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised));
    return parameter->convertFrom0to1 (held);
}

void PlayedValues::resolve (const StoredSound& sound, Sound& out) const
{
    out.written.fill (false);
    const auto set = [this, &out] (int s, float raw)
    {
        if (s < 0 || parameters[(size_t) s] == nullptr)
            return;
        out.normalised[(size_t) s] = parameters[(size_t) s]->convertTo0to1 (raw);
        out.written[(size_t) s] = true;
    };
    const auto setNormalised = [&out] (int s, float normalised)
    {
        out.normalised[(size_t) s] = normalised;
        out.written[(size_t) s] = true;
    };
    forEachSoundValue (sound, set, setNormalised);
}

void PlayedValues::play (const Sound& sound)
{
    for (int s = 0; s < slotCount; ++s)
        if (sound.written[(size_t) s])
            played.set (s, rawFor (s, sound.normalised[(size_t) s]));
}

void PlayedValues::report (const Sound& sound)
{
    for (int s = 0; s < slotCount; ++s)
    {
        if (! sound.written[(size_t) s])
            continue;
        const float normalised = sound.normalised[(size_t) s];
        if (played.value (s) != rawFor (s, normalised))
            continue; // moved since, by the host, the user or a newer program change
        reportingValues = this;
        reportingSlot = s;
        parameters[(size_t) s]->setValueNotifyingHost (normalised);
        reportingValues = nullptr;
        reportingSlot = -1;
    }
}

void PlayedValues::writeAhead (juce::ValueTree& state) const
{
    for (int s = 0; s < slotCount; ++s)
    {
        const float value = played.value (s);
        if (treeValues[(size_t) s] == nullptr || treeValues[(size_t) s]->load() == value)
            continue;
        auto child = state.getChildWithProperty ("id", parameters[(size_t) s]->paramID);
        if (child.isValid())
            child.setProperty ("value", value, nullptr);
    }
}
