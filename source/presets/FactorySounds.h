#pragma once

#include "presets/StoredSound.h"
#include "settings/Parameters.h"

#include <map>

// Factory sound `index` (clamped) as a stored sound: its row of the factory table with the
// defaults of everything the table leaves out.
StoredSound factorySound (int index);

// Default raw values of the 23 sound-layer parameters, by identifier.
const std::map<juce::String, float>& layerDefaults();
