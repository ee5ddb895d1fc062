#include "DriveStage.h"

#include "ChainTools.h"

#include <cmath>

namespace
{
enum DriveModel { softOverdrive, hardDistortion, diodeCrunch, valveDrive, foxyFuzz, waveFolder,
                  toxicCrusher, metalDrive, valveRadio, smokeAmp, tapeSlammer };
} // namespace

float DriveStage::shape (int model, float u, float bias)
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

void DriveStage::process (float* left, float* right, int numSamples, PreSettings& s)
{
    const float rate = (float) sampleRate;
    s.driveGain = (float) std::pow (10.0, s.drive / 20.0);
    s.driveOutGain = (float) std::pow (10.0, s.driveOut / 20.0);
    s.driveToneCoefficient = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * juce::jmin (s.driveTone, 0.44f * rate) / rate);

    const int model = juce::jmax (0, s.driveMode);
    const float G = s.driveGain, O = s.driveOutGain, k = s.driveToneCoefficient, mix = s.driveMix, bias = s.driveBias;
    // Valve Radio takes part of the dry signal away, for its thin, band-limited sound.
    const float dryCut = model == valveRadio ? 0.75f : 0.0f;
    float* channels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        float* data = channels[c];
        float memory = state[c];
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = data[n];
            memory += (shape (model, G * x, bias) - memory) * k;
            const float t = dryCut == 0.0f ? memory : memory - dryCut * x;
            data[n] = x + (t * O - x) * mix;
        }
        state[c] = memory;
    }
}

void DriveStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void DriveStage::reset()
{
    state[0] = state[1] = 0.0f;
}

bool DriveStage::canRest (const PreSettings& s)
{
    return shape (juce::jmax (0, s.driveMode), 0.0f, s.driveBias) == 0.0f && chain::settle (state, 2);
}
