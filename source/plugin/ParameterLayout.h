#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "settings/Parameters.h"

// Adds one table row to a host-facing layout as the parameter class its kind names.
void addTableParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const ParamInfo& info);

// Adds the effect parameters to the layout in their table's order (the rack's).
void addFxParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

// Adds arpRate … arpStep15Velocity to the layout, in host order.
void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
