/*
 * Scalar FM bell: beginSample turns two decays into the modulation index and the partial's level,
 * and operator() applies them to every call until the next beginSample.
 */
#pragma once

#include "engine/engines/EngineCommon.h"

// FM with an inharmonic modulator that is also heard on its own as a decaying partial.
struct BellsEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    explicit BellsEngine (const EngineInputs& in)
        : ratio (0.756 * in.tone + 2.0),
          indexScale (0.9 * in.tone),
          strikeTime (0.4 * in.decay + 0.08),
          partialTime (0.5 * in.decay + 0.2),
          strike (in, strikeTime),
          partial (in, partialTime)
    {
    }

    void beginSample (double)
    {
        index = indexScale * strike.next();
        partialLevel = 0.25 * partial.next();
    }

    float operator() (int, double phase, double& modulator, double u) const
    {
        modulator += u * ratio;
        const float m = sine (modulator);
        const float c = sine (phase + index * m);
        // The weights reach 0.25 + 0.75 = 1 at most, so the mix stays within the sine's range.
        return (float) (partialLevel * m + 0.75 * c);
    }

    // strikeTime and partialTime must precede the decays built from them.
    double ratio, indexScale, strikeTime, partialTime;
    Decay strike, partial;
    double index = 0.0, partialLevel = 0.0;
};
