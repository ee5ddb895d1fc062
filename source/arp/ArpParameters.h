#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

// Adds arpRate … arpStep15Velocity to the layout, in host order.
void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

// Default raw values of every arpeggiator parameter, by identifier.
const std::map<juce::String, float>& arpDefaults();
