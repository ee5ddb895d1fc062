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
// heaviest engine: instead of one table lookup per harmonic, the sum of weighted sin(k·x) is
// taken with Clenshaw's recurrence on cos(x), which needs one exact sin/cos per sample.
struct VocalTextureEngine : EngineDefaults
{
    explicit VocalTextureEngine (const float (*formantWeights)[formantHarmonics])
        : weights (formantWeights[0])
    {
        // The divisor for each count of harmonics, summed in the same order as always.
        float weightSum = 0.0f;
        divisor[0] = 0.7f;
        for (int k = 1; k <= formantHarmonics; ++k)
        {
            weightSum += weights[k - 1];
            divisor[k] = std::max (0.7f, 0.65f * weightSum);
        }
    }

    float operator() (int i, double phase, double&, double u)
    {
        // Harmonics at or above 0.45 cycles per sample are left out.
        int count = harmonicCount[i];
        while (count < formantHarmonics && (count + 1) * u < 0.45)
            ++count;
        while (count > 0 && count * u >= 0.45)
            --count;
        harmonicCount[i] = count;

        double s, c;
        sinCosCycles (phase, s, c);
        const double twoCos = 2.0 * c;
        double b1 = 0.0, b2 = 0.0;

        for (int k = count; k >= 1; --k)
        {
            const double b0 = weights[k - 1] + twoCos * b1 - b2;
            b2 = b1;
            b1 = b0;
        }

        return (float) (s * b1 / divisor[count]);
    }

    const float* weights;
    float divisor[formantHarmonics + 1];
    int harmonicCount[4] { formantHarmonics, formantHarmonics, formantHarmonics, formantHarmonics };
};

