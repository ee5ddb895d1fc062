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
    double noteTime = 0.0; // at the first sample of the render call
    double timeStep = 1.0 / 44100.0;
};

// exp(-t / timeConstant) along the samples of one render call, by multiplying: one exp() per
// call instead of one per sample. Over a call the product drifts by about 1e-13.
struct Decay
{
    Decay (const EngineInputs& in, double timeConstant)
        : value (std::exp (-in.noteTime / timeConstant)), ratio (std::exp (-in.timeStep / timeConstant))
    {
        if (value < 1.0e-200)
            value = 0.0; // long gone; keeps the products out of slow denormals
    }

    double next()
    {
        const double current = value;
        value *= ratio;
        return current;
    }

    double value, ratio;
};

// What an engine does when it has nothing special to do: no per-sample set-up, the pitch
// is not bent and the modulator phase is left alone. Engines hide these by name.
struct EngineDefaults
{
    static constexpr bool usesModulator = false;

    void beginSample (double /*noteTime*/) {}
    double bend (double increment) const { return increment; }
};
