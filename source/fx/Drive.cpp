#include "FxEngine.h"

#include <cmath>

namespace
{
enum DriveModel { softOverdrive, hardDistortion, diodeCrunch, valveDrive, foxyFuzz, waveFolder,
                  toxicCrusher, metalDrive, valveRadio, smokeAmp, tapeSlammer };
} // namespace

float FxEngine::driveShape (int model, float u, float bias)
{
    switch (model)
    {
        case softOverdrive:  return std::tanh (u);
        case hardDistortion: return juce::jlimit (-0.8f, 0.8f, u);
        case diodeCrunch:    return u / (std::abs (u) + 1.0f);
        case valveDrive:     return std::tanh (u + bias) - std::tanh (bias);
        case foxyFuzz:       return std::tanh (3.0f * u) * (1.0f - 0.2f * std::exp (-30.0f * std::abs (u)));
        case waveFolder:     return std::sin (2.0f * u);
        case toxicCrusher:   return u < -1.0f ? -1.0f : std::round (juce::jmin (u, 1.0f) * 16.0f) / 16.0f;
        case metalDrive:     return 0.7f * std::tanh (5.0f * u);
        case valveRadio:     return 0.65f * (std::tanh (u + bias) - std::tanh (bias));
        case smokeAmp:       return 0.8f * std::tanh (u + 0.2f * u * u);
        default:             return 0.63662f * std::atan (2.0f * u);
    }
}

void FxEngine::drive (float* left, float* right, int numSamples, const PreSettings& s)
{
    const int model = juce::jmax (0, s.driveMode);
    const float G = s.driveGain, O = s.driveOutGain, k = s.driveToneCoefficient, mix = s.driveMix, bias = s.driveBias;
    // Valve Radio takes part of the dry signal away, for its thin, band-limited sound.
    const float dryCut = model == valveRadio ? 0.75f : 0.0f;
    float* channels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        float* data = channels[c];
        float state = driveState[c];
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = data[n];
            state += (driveShape (model, G * x, bias) - state) * k;
            const float t = dryCut == 0.0f ? state : state - dryCut * x;
            data[n] = x + (t * O - x) * mix;
        }
        driveState[c] = state;
    }
}
