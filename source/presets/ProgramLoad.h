#pragma once

#include <functional>

#include "Plugin.h"

// Makes sound `index` (clamped to the factory and library sounds) the current program and
// writes its values to the parameters, each notifying the host. Parameters for which `keep`
// answers true are left as they are.
void loadProgram (Synth& synth, int index, const std::function<bool (const juce::String&)>& keep);
