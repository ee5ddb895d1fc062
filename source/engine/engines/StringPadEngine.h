#pragma once

#include "engine/engines/BandLimitedStep.h"
#include "engine/engines/EngineCommon.h"

// Saw, square and sine blend; each sub-oscillator has its own slow amplitude shimmer.
struct StringPadEngine : EngineDefaults
{
    explicit StringPadEngine (const EngineInputs& in)
        : sawLevel (0.3 * in.tone + 0.55),
          sineLevel (0.3 * (1.0 - in.tone))
    {
    }

    void beginSample (double t) { noteTime = t; }

    float operator() (int i, double phase, double&, double u) const
    {
        const double shimmer = 0.06 * sine ((0.9 + 0.13 * i) * noteTime) + 0.94;
        const double blend = 0.15 * bandLimitedSquare (phase, u) + sawLevel * bandLimitedSaw (phase, u) + sineLevel * sine (phase);
        return (float) (shimmer * blend);
    }

    double sawLevel, sineLevel;
    double noteTime = 0.0;
};
