#pragma once

#include <juce_core/juce_core.h>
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

// Controls without the "fx" prefix are main parameters the processor creates by itself.
bool isOwnFxParameter (const EffectControl& control);

// Only these two are integer parameters; the rack shows them as a switch and a division menu.
bool isIntegerControl (const EffectControl& control);

bool isOnByDefault (const EffectCategory& category);
