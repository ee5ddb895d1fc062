#include "FxEngine.h"

#include <cmath>

namespace
{
enum FilterModel { autoWah, pedalWah, powerLowPass, vowelFormant };
enum BiquadType { lowPass, bandPass };
} // namespace

void FxEngine::setUpFilter (const PreSettings& s)
{
    const int model = juce::jlimit ((int) autoWah, (int) vowelFormant, s.filterMode);
    const double q = s.filterQ, d = s.filterDepth, fs = sampleRate;

    switch (model)
    {
        case autoWah:
            // The sweep moves once per block, from the phase at its start.
            filterBands[0].set (bandPass, s.filterHz * std::pow (2.0, 2.0 * d * std::sin (filterLfoPhase)), q, 0.0, fs);
            break;
        case pedalWah:
            filterBands[0].set (bandPass, 250.0 * std::pow (12.0, d), q, 0.0, fs);
            break;
        case powerLowPass:
            filterBands[0].set (lowPass, s.filterHz, q, 0.0, fs);
            break;
        default:
            filterBands[0].set (bandPass, 350.0 + 650.0 * d, q + 1.0, 0.0, fs);
            filterBands[1].set (bandPass, 1000.0 + 1400.0 * d, q + 1.0, 0.0, fs);
            filterBands[2].set (bandPass, 2800.0 + 700.0 * d, 3.0, 0.0, fs);
            break;
    }
}

void FxEngine::filter (float* left, float* right, int numSamples, const PreSettings& s)
{
    const float mix = s.filterMix;
    float* channels[2] { left, right };

    if (juce::jlimit ((int) autoWah, (int) vowelFormant, s.filterMode) == vowelFormant)
    {
        for (int n = 0; n < numSamples; ++n)
            for (int c = 0; c < 2; ++c)
            {
                const float x = channels[c][n];
                const float y = 0.8f * (float) filterBands[0].process (x, c)
                              + 0.55f * (float) filterBands[1].process (x, c)
                              + 0.25f * (float) filterBands[2].process (x, c);
                channels[c][n] = x + mix * (y - x);
            }
        return;
    }

    for (int n = 0; n < numSamples; ++n)
        for (int c = 0; c < 2; ++c)
        {
            const float x = channels[c][n];
            const float y = (float) filterBands[0].process (x, c);
            channels[c][n] = x + mix * (y - x);
        }
}
