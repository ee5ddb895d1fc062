#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The rack page's slot list: category indices 0..9 or -1 for an empty slot, at most ten.

// Parses the stored "fxRackSlots" text: tokens that are not numbers read as 0; out-of-range
// values, repeated categories and entries beyond ten are dropped. An empty result is filled
// from the categories whose switch is on (isOn[i] for category i), or becomes a single empty slot.
std::vector<int> normaliseRackSlots (const juce::String& text, const bool (&isOn)[10]);

// Gives every switched-on category a slot (the first empty one, else a new one while there are
// fewer than ten); switched-off categories keep theirs. Returns true when the list changed.
bool syncRackSlots (std::vector<int>& slots, const bool (&isOn)[10]);

juce::String rackSlotsToString (const std::vector<int>& slots);
