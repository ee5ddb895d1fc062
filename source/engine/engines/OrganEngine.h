/*
 * Sums up to five weighted sine harmonics per sample, keeping no state between calls.
 */
#pragma once

#include "engine/engines/EngineCommon.h"

constexpr int organHarmonics[5] = { 1, 2, 3, 4, 6 };

// Five drawbar-like harmonics; a harmonic that would alias (h·u ≥ 0.45) is left out.
struct OrganEngine : EngineDefaults
{
    explicit OrganEngine (const EngineInputs& in)
        : weights { 1.0f, 0.65f, 0.55f * in.tone, 0.25f * in.tone, 0.18f * in.tone }
    {
    }

    float operator() (int, double phase, double&, double u) const
    {
        const auto& harmonics = organHarmonics;
        float sum = 0.0f, weightSum = 0.0f;

        // Stopping at the first failure works because the harmonics ascend: at u = 0.12, 4 gives
        // 0.48, so 1 to 3 sound.
        for (int h = 0; h < 5 && harmonics[h] * u < 0.45; ++h)
        {
            sum += weights[h] * sine (harmonics[h] * phase);
            weightSum += weights[h];
        }

        return weightSum > 1.0f ? sum / weightSum : sum;
    }

    float weights[5];
};
