#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <vector>

// One control of an effect category.
struct EffectControl
{
    const char* id;
    const char* caption;
    float minimum;
    float maximum;
    float defaultValue;
    const char* suffix;
};

// One effect category of the master rack; its index in effectCatalogue() is its identity.
struct EffectCategory
{
    const char* title;
    const char* onId;
    const char* modeId;
    juce::StringArray models;
    std::vector<EffectControl> controls;
};

const std::vector<EffectCategory>& effectCatalogue();

// Defaults of every on switch, model choice and "fx…" control (95 entries).
const std::map<juce::String, float>& fxDefaults();

// Adds the effect parameters to the layout in catalogue order.
void addFxParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
