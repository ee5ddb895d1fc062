#pragma once

#include "engine/engines/EngineCommon.h"

constexpr int formantHarmonics = 20;

// Weight of harmonic k (1-based) of a note: two formant peaks that move with tone, a floor,
// and a 1/sqrt(k) tilt.
inline float formantWeight (int k, double noteFrequency, float tone)
{
    const double f = k * noteFrequency;
    const double first = (f - (330.0 + 650.0 * tone)) / 200.0;
    const double second = (f - (900.0 + 950.0 * tone)) / 330.0;
    return (float) ((std::exp (-first * first) + 0.55 * std::exp (-second * second) + 0.12) / std::sqrt ((double) k));
}

// Up to 20 harmonics shaped by the formant weights latched at note start. This is the
// heaviest engine, so the table lookup is done inline: the phases are never negative here,
// which makes the floor() of sine() unnecessary while giving the same result.
struct VocalTextureEngine : EngineDefaults
{
    explicit VocalTextureEngine (const float (*formantWeights)[formantHarmonics])
        : weights (formantWeights)
    {
    }

    float operator() (int i, double phase, double&, double u) const
    {
        const float* w = weights[i];
        float sum = 0.0f, weightSum = 0.0f;

        for (int k = 1; k <= formantHarmonics && k * u < 0.45; ++k)
        {
            const double position = k * phase * 4096.0;
            const int index = (int) position;
            const float fraction = (float) (position - index);
            const float a = sineTable[(size_t) (index & 4095)];
            const float b = sineTable[(size_t) ((index + 1) & 4095)];
            sum += w[k - 1] * (a + (b - a) * fraction);
            weightSum += w[k - 1];
        }

        return sum / std::max (0.7f, 0.65f * weightSum);
    }

    const float (*weights)[formantHarmonics];
};
