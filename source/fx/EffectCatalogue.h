#pragma once

#include "EffectParameters.h"

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

// One control of an effect category, as the table (EffectParameters.h or, for the three main
// mixes, settings/Parameters.h) defines it.
struct EffectControl
{
    const char* id;
    const char* caption;
    float minimum;
    float maximum;
    float defaultValue;
    const char* suffix;
    ParamKind kind;
    bool own; // an effect parameter; false for the main parameters the processor creates itself
};

// One effect category of the master rack; its index in effectCatalogue() is its identity.
struct EffectCategory
{
    const char* title;
    const char* onId;
    const char* modeId;
    juce::StringArray models;
    std::vector<EffectControl> controls;
    FxParam on;
};

// Built once from the parameter tables, in the rack's order.
const std::vector<EffectCategory>& effectCatalogue();

// The model names of a category's model choice (its host choices).
const juce::StringArray& effectModels (FxParam mode);

// Defaults of every on switch, model choice and "fx…" control (95 entries).
const std::map<juce::String, float>& fxDefaults();

// Controls without the "fx" prefix are main parameters the processor creates by itself.
bool isOwnFxParameter (const EffectControl& control);

// Only these two are integer parameters; the rack shows them as a switch and a division menu.
bool isIntegerControl (const EffectControl& control);

bool isOnByDefault (const EffectCategory& category);
