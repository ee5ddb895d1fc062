#pragma once

#include "engine/SineTable.h"

#include <algorithm>
#include <cmath>

// Values every engine formula may read; taken from the parameters once per render call.
struct EngineInputs
{
    float tone = 0.0f;
    float decay = 0.0f;
    float velocity = 0.0f;
    double sampleRate = 44100.0;
};

// What an engine does when it has nothing special to do: no per-sample set-up and the pitch
// is not bent. Engines hide these by name.
struct EngineDefaults
{
    void beginSample (double /*noteTime*/) {}
    double bend (double increment) const { return increment; }
};
