#include "EqualiserStage.h"

#include "BiquadPair.h"
#include "ChainTools.h"

namespace
{
enum EqualiserModel { vintage2, vintage3, parametric2, parametric3, graphic7, graphic12 };
enum BiquadType { lowPass, bandPass, peaking, lowShelf, highShelf };

constexpr double graphicHz[12] { 32, 63, 125, 250, 500, 1000, 2000, 3000, 4000, 6000, 8000, 16000 };
constexpr int graphic7Entries[7] { 1, 2, 3, 5, 6, 8, 10 };

// Sets the bands for the block's model; returns how many it uses.
int setUp (Biquad* bands, PreSettings& s, double fs)
{
    const int model = juce::jlimit ((int) vintage2, (int) graphic12, s.eqMode);
    switch (model)
    {
        case graphic12:
            for (int k = 0; k < 12; ++k)
                bands[k].set (peaking, graphicHz[k], 1.35, s.graphic[k], fs);
            s.eqBandCount = 12;
            return 12;
        case graphic7:
            for (int k = 0; k < 7; ++k)
            {
                const int entry = graphic7Entries[k];
                bands[k].set (peaking, graphicHz[entry], 0.8, s.graphic[entry], fs);
            }
            s.eqBandCount = 7;
            return 7;
        default:
            break;
    }

    const bool vintage = model == vintage2 || model == vintage3;
    bands[0].set (vintage ? lowShelf : peaking, s.eqLowHz, s.eqLowQ, s.eqLow, fs);
    bands[1].set (vintage ? highShelf : peaking, s.eqHighHz, s.eqHighQ, s.eqHigh, fs);
    s.eqBandCount = 2;
    if (model == vintage3 || model == parametric3)
    {
        bands[2].set (peaking, s.eqMidHz, s.eqMidQ, s.eqMid, fs);
        s.eqBandCount = 3;
    }
    return s.eqBandCount;
}
} // namespace

void EqualiserStage::process (float* left, float* right, int numSamples, PreSettings& s)
{
    const int count = setUp (bands, s, sampleRate);
    BiquadPair pairs[12];
    for (int k = 0; k < count; ++k)
        pairs[k].load (bands[k]);

    for (int n = 0; n < numSamples; ++n)
    {
        // Double-precision sections, rounded to single precision between bands.
        BiquadPair::Lanes x { left[n], right[n] };
        for (int k = 0; k < count; ++k)
            x = BiquadPair::roundToFloat (pairs[k].process (x));
        left[n] = (float) x[0];
        right[n] = (float) x[1];
    }

    for (int k = 0; k < count; ++k)
        pairs[k].store (bands[k]);
}

void EqualiserStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& band : bands)
        band = Biquad();
}

void EqualiserStage::reset()
{
    for (auto& band : bands)
        band.reset();
}

bool EqualiserStage::canRest()
{
    return Biquad::settle (bands, 12, chain::silenceFloor);
}
