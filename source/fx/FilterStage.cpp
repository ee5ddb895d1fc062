#include "FilterStage.h"

#include "BiquadPair.h"
#include "ChainTools.h"

#include <cmath>

namespace
{
enum FilterModel { autoWah, pedalWah, powerLowPass, vowelFormant };
enum BiquadType { lowPass, bandPass };

// Sets the bands for the block's model; the Auto Wah's sweep stands where the phase is.
void setUp (Biquad* filterBands, double filterLfoPhase, const PreSettings& s, double fs)
{
    const int model = juce::jlimit ((int) autoWah, (int) vowelFormant, s.filterMode);
    const double q = s.filterQ, d = s.filterDepth;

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
} // namespace

void FilterStage::process (float* left, float* right, int numSamples, const PreSettings& s)
{
    setUp (bands, lfoPhase, s, sampleRate);
    const bool vowel = juce::jlimit ((int) autoWah, (int) vowelFormant, s.filterMode) == vowelFormant;
    BiquadPair pairs[3];
    for (int k = 0; k < (vowel ? 3 : 1); ++k)
        pairs[k].load (bands[k]);

    using FloatLanes = BiquadPair::FloatLanes;
    const FloatLanes mix { s.filterMix, s.filterMix };
    for (int n = 0; n < numSamples; ++n)
    {
        const FloatLanes x { left[n], right[n] };
        const BiquadPair::Lanes wide = __builtin_convertvector (x, BiquadPair::Lanes);
        FloatLanes y;
        if (vowel)
            y = 0.8f * __builtin_convertvector (pairs[0].process (wide), FloatLanes)
              + 0.55f * __builtin_convertvector (pairs[1].process (wide), FloatLanes)
              + 0.25f * __builtin_convertvector (pairs[2].process (wide), FloatLanes);
        else
            y = __builtin_convertvector (pairs[0].process (wide), FloatLanes);
        const FloatLanes out = x + mix * (y - x);
        left[n] = out[0];
        right[n] = out[1];
    }

    for (int k = 0; k < (vowel ? 3 : 1); ++k)
        pairs[k].store (bands[k]);
}

void FilterStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& band : bands)
        band = Biquad();
    lfoPhase = 0.0;
}

void FilterStage::reset()
{
    for (auto& band : bands)
        band.reset();
}

bool FilterStage::canRest()
{
    return Biquad::settle (bands, 3, chain::silenceFloor);
}

void FilterStage::advanceSweep (int numSamples, const PreSettings& s)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    lfoPhase = std::fmod (lfoPhase + twoPi * s.filterRate * numSamples / sampleRate, twoPi);
}
