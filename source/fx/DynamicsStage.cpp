#include "DynamicsStage.h"

#include "ChainTools.h"

#include <cmath>

namespace
{
enum DynamicsModel { modernComp, vintageComp, tubeLimiter, gateExpander, stereoImager, vcaBus, fetPunch, optoLevel, variMuTube };

// Gain reduction in dB for a level `over` dB above threshold, with a soft knee `knee` dB wide.
inline float kneeReduction (float over, float knee)
{
    const float half = 0.5f * knee;
    if (over > half)
        return -over;
    if (over < -half)
        return 0.0f;
    return -(over + half) * (over + half) / (2.0f * knee);
}

// 10^(dB/20); exactly 1 with no reduction, which is the usual case below the knee.
inline float gainFromDb (float db)
{
    return db == 0.0f ? 1.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

void DynamicsStage::run (float* left, float* right, int numSamples, const PreSettings& s)
{
    const int model = juce::jlimit (0, (int) variMuTube, s.dynMode);
    const float fs = (float) sampleRate;
    const float ratio = s.ratio;
    const float ratioSlope = 1.0f - 1.0f / juce::jmax (ratio, 1.0e-6f);
    const float M = s.makeupGain;
    const float mix = s.dynMix;

    float attackCoefficient = s.attackCoefficient;
    float releaseCoefficient = s.releaseCoefficient;
    if (model == fetPunch)
    {
        attackCoefficient = (float) std::exp (-1.0 / (juce::jmax (s.attack, 1.0f) * 0.00003 * sampleRate));
        releaseCoefficient = (float) std::exp (-1.0 / (s.release * 0.0005 * sampleRate));
    }
    else if (model == variMuTube)
    {
        attackCoefficient = (float) std::exp (-1.0 / ((0.001 * s.attack + 0.008) * sampleRate));
    }
    const float optoRate = 48000.0f / fs;

    for (int n = 0; n < numSamples; ++n)
    {
        const float L = left[n], R = right[n];
        const float peak = juce::jmax (std::abs (L), std::abs (R));
        const float detector = model == vcaBus ? std::sqrt ((L * L + R * R) * 0.5f) : peak;

        if (model == optoLevel)
        {
            optoMemory += (peak - optoMemory) * (peak > optoMemory ? 0.0003f : 0.000015f) * optoRate;
            releaseCoefficient = std::exp (-1.0f / ((0.8f * optoMemory + 0.001f * s.release) * fs));
        }

        const float a = detector > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (1.0f - a) * detector + a * envelope;
        // 20·log10 through log2, which is several times cheaper.
        const float level = 6.0205999f * std::log2 (juce::jmax (envelope, 1.0e-7f));
        const float over = level - s.threshold;

        float shapedL, shapedR;
        switch (model)
        {
            case modernComp:
            {
                const float g = gainFromDb (kneeReduction (over, 6.0f) * ratioSlope);
                shapedL = g * L;
                shapedR = g * R;
                break;
            }
            case vintageComp:
            {
                const float g = gainFromDb (kneeReduction (over, 12.0f) * ratioSlope);
                shapedL = std::tanh (1.15f * g * L) / 1.15f;
                shapedR = std::tanh (1.15f * g * R) / 1.15f;
                break;
            }
            case tubeLimiter:
            {
                const float g = gainFromDb (0.95f * kneeReduction (over, 6.0f));
                shapedL = std::tanh (1.7f * g * L) / 1.7f;
                shapedR = std::tanh (1.7f * g * R) / 1.7f;
                break;
            }
            case gateExpander:
            {
                const float target = level >= s.threshold ? 1.0f : gainFromDb (juce::jmax (over * (ratio - 1.0f), -80.0f));
                gateGain = 0.995f * gateGain + 0.005f * target;
                shapedL = gateGain * L;
                shapedR = gateGain * R;
                break;
            }
            case stereoImager:
            {
                // Width 1 is the identity; spelled out so rounding in mid/side cannot touch it.
                if (s.image == 1.0f)
                {
                    shapedL = L;
                    shapedR = R;
                    break;
                }
                const float mid = (L + R) * 0.5f;
                const float side = s.image * (L - R) * 0.5f;
                shapedL = mid + side;
                shapedR = mid - side;
                break;
            }
            case vcaBus:
            case fetPunch:
            case optoLevel:
            {
                const float knee = model == vcaBus ? 3.0f : (model == fetPunch ? 2.0f : 12.0f);
                const float g = gainFromDb (kneeReduction (over, knee) * ratioSlope);
                if (model == fetPunch)
                {
                    shapedL = std::tanh (2.0f * g * L) / 1.7f;
                    shapedR = std::tanh (2.0f * g * R) / 1.7f;
                }
                else
                {
                    shapedL = g * L;
                    shapedR = g * R;
                }
                break;
            }
            default:
            {
                // Vari-Mu: the ratio grows with the overshoot, like a tube's remote cutoff.
                const float reduction = kneeReduction (over, 12.0f);
                float g = 1.0f;
                if (reduction != 0.0f)
                {
                    const float programRatio = juce::jmin (juce::jmax (ratio, 1.2f), 1.2f + 0.2f * juce::jmax (over, 0.0f));
                    g = gainFromDb (reduction * (1.0f - 1.0f / programRatio));
                }
                shapedL = (std::tanh (1.5f * g * L + 0.08f) - 0.07982977f) / 1.5f;
                shapedR = (std::tanh (1.5f * g * R + 0.08f) - 0.07982977f) / 1.5f;
                break;
            }
        }

        left[n] = L + (shapedL * M - L) * mix;
        right[n] = R + (shapedR * M - R) * mix;
    }
}

void DynamicsStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void DynamicsStage::reset()
{
    envelope = optoMemory = 0.0f;
    gateGain = 1.0f;
}

bool DynamicsStage::canRest (const PreSettings& s)
{
    return s.dynMode != gateExpander && chain::settle (&envelope, 1) && chain::settle (&optoMemory, 1);
}

void DynamicsStage::process (float* left, float* right, int numSamples, PreSettings& s)
{
    const double fs = sampleRate;
    s.attackCoefficient = (float) std::exp (-1.0 / (0.001 * s.attack * fs));
    s.releaseCoefficient = (float) std::exp (-1.0 / (0.001 * s.release * fs));
    s.makeupGain = (float) std::pow (10.0, s.makeup / 20.0);
    run (left, right, numSamples, s);
}
