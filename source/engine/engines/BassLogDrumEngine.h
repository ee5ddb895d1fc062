/*
 * Scalar FM drum voice: beginSample steps two decays into a pitch factor and a modulation index,
 * which bend and operator() then use for that sample.
 */
#pragma once

#include "engine/engines/EngineCommon.h"

// FM whose pitch starts up to 1.38 times high and falls to the note within ~35 ms.
struct BassLogDrumEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    explicit BassLogDrumEngine (const EngineInputs& in)
        : dropDepth (0.35 * in.tone + 0.03),
          indexScale (1.2 * in.tone),
          indexTime (0.1 * in.decay + 0.025),
          drop (in, 0.035),
          fm (in, indexTime)
    {
    }

    void beginSample (double)
    {
        pitchFactor = 1.0 + dropDepth * drop.next();
        index = indexScale * fm.next();
    }

    double bend (double increment) const { return increment * pitchFactor; }

    float operator() (int, double phase, double& modulator, double u) const
    {
        modulator += 2.0 * u;
        return sine (phase + index * sine (modulator));
    }

    // indexTime must stay declared before fm: members initialise in declaration order, and fm is
    // built from it.
    double dropDepth, indexScale, indexTime;
    Decay drop, fm;
    double pitchFactor = 1.0, index = 0.0;
};
