#pragma once

#include <juce_core/juce_core.h>

#include "core/ValueTable.h"

// The range each value-table slot has as a host parameter, and where a value set through it
// lands: the plug-in's parameters snap and round-trip a value through the 0-1 range, and a
// player without them (the command-line tools) must land on the same float to sound the same.
namespace ParameterRanges
{
const juce::NormalisableRange<float>& range (int slot);
// A switch keeps the 0-1 value it is given; the others keep it snapped to their range.
bool isSwitch (int slot);
// The 0-1 value a raw value is set as.
float normalise (int slot, float raw);
// The raw value played after the parameter was set to `normalised`.
float held (int slot, float normalised);
// The raw value played by a new instance, before any sound is chosen.
float initial (int slot);
} // namespace ParameterRanges
