#pragma once

#include "engine/engines/EngineCommon.h"

// Two-operator FM with an integer ratio; the index fades with the strike envelope and
// scales with velocity, so hard notes bark and soft ones stay round.
struct ElectricKeysEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    explicit ElectricKeysEngine (const EngineInputs& in)
        : ratio (std::round (3.0f * in.tone) + 1.0f),
          indexScale (1.4 * in.tone + 0.08),
          strikeTime (0.4 * in.decay + 0.08),
          velocity (in.velocity),
          strike (in, strikeTime),
          fade (in, 2.0)
    {
    }

    void beginSample (double)
    {
        index = indexScale * strike.next();
        amplitude = 0.35 * fade.next() + 0.65;
    }

    float operator() (int, double phase, double& modulator, double u) const
    {
        modulator += u * ratio;
        return (float) (sine (phase + velocity * index * sine (modulator)) * amplitude);
    }

    double ratio, indexScale, strikeTime;
    float velocity;
    Decay strike, fade;
    double index = 0.0, amplitude = 1.0;
};
