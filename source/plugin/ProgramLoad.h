#pragma once

#include <functional>

#include "plugin/InstrumentProcessor.h"

// Makes sound `index` (clamped to the factory and library sounds) the current program and
// writes its values to the parameters, each notifying the host. Parameters for which `keep`
// answers true are left as they are.
void loadProgram (InstrumentProcessor& synth, int index, const std::function<bool (const juce::String&)>& keep);

// A program the host chooses on a thread other than the plug-in's message thread changes the
// parameters where the plug-in wrapper can only report them with the next audio block; until
// then the host shows the values from before. This notes that for `synth`.
void noteUnreportedProgramChange (InstrumentProcessor& synth);

// If a program change went unreported, reports every parameter's value to the host from the
// message thread now, so the state about to be saved and the host's view of the parameters agree.
// Waits a quarter of a second at most for the message thread, which may be waiting for the caller.
void reportUnreportedProgramChange (InstrumentProcessor& synth);
