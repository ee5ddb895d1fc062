#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "settings/Parameters.h"

// Adds one table row to a host-facing layout as the parameter class its kind names.
void addTableParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const ParamInfo& info);
