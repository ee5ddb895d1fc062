/*
 * Turns a phase into one waveform sample, with the formula chosen at compile time.
 */
#pragma once

#include "engine/engines/BandLimitedStep.h"
#include "engine/engines/EngineCommon.h"

// Classic waveforms: 0 sine, 1 saw, 2 triangle (not band-limited), 3 square.
template <int Wave>
struct AnalogEngine : EngineDefaults
{
    float operator() (int, double phase, double&, double u) const
    {
        // Wave values above 3 also give the square; the triangle climbs from -1 at phase 0 to 1 at
        // 0.5.
        if constexpr (Wave <= 0)
            return sine (phase);
        else if constexpr (Wave == 1)
            return (float) bandLimitedSaw (phase, u);
        else if constexpr (Wave == 2)
            return (float) (1.0 - 4.0 * std::abs (phase - 0.5));
        else
            return (float) bandLimitedSquare (phase, u);
    }
};
