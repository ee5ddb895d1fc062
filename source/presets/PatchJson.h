#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

// JSON forms of a stored sound's maps, shared by the plug-in state and preset files.
namespace PatchJson
{
// A JSON object with the map's entries in key order, each value widened to double.
juce::var fromMap (const std::map<juce::String, float>& map);

// {"playMode", "polyphony", "portamento"} in that order.
juce::var fromPerformance (const std::array<float, 3>& performance);

// Reads an object of numbers; entries that are not finite numbers are skipped.
// Returns false (and leaves `map` alone) when the text is not a JSON object.
bool toMap (const juce::String& text, std::map<juce::String, float>& map);

// Reads "playMode", "polyphony", "portamento", keeping the current value of any that is missing.
bool toPerformance (const juce::String& text, std::array<float, 3>& performance);

// Parses text that must be a plain finite decimal number.
bool parseNumber (const juce::String& text, double& value);
} // namespace PatchJson
