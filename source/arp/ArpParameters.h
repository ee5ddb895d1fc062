#pragma once

#include <juce_core/juce_core.h>
#include <map>

// Default raw values of every arpeggiator parameter (arpRate … arpStep15Velocity), by identifier.
const std::map<juce::String, float>& arpDefaults();
