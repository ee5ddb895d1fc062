#include "ReverbStage.h"

namespace
{
bool isFrozen (float freezeMode) noexcept
{
    return freezeMode >= 0.5f;
}
} // namespace

ReverbStage::ReverbStage()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbStage::setParameters (const Parameters& newParameters)
{
    const float wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    gain = isFrozen (newParameters.freezeMode) ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void ReverbStage::updateDamping() noexcept
{
    if (isFrozen (parameters.freezeMode))
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void ReverbStage::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);

    static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    const int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    int combSizes[2 * numCombs];
    int allPassSizes[2][numAllPasses];
    size_t total = 0;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            combSizes[side * numCombs + i] = std::max (1, (intSampleRate * (combTunings[i] + side * stereoSpread)) / 44100);
        for (int i = 0; i < numAllPasses; ++i)
            total += (size_t) (allPassSizes[side][i] = std::max (1, (intSampleRate * (allPassTunings[i] + side * stereoSpread)) / 44100));
    }
    combs.prepare (combSizes);

    storage.assign (total, 0.0f);
    float* next = storage.data();
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < numAllPasses; ++i)
        {
            allPasses[side][i] = { next, allPassSizes[side][i], 0 };
            next += allPassSizes[side][i];
        }

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void ReverbStage::prepareWetOnly (double sampleRate)
{
    Parameters wetOnly;
    wetOnly.wetLevel = 1.0f;
    wetOnly.dryLevel = 0.0f;
    setParameters (wetOnly);
    setSampleRate (sampleRate);
}

void ReverbStage::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    combs.reset();
}

// Works in stretches that end before an all-pass wraps, so no position needs a wrap check. An
// all-pass is longer than a stretch, so within one it never reads what it wrote: each runs over
// the whole stretch at once. Every value goes through the same float operations as in
// juce::Reverb.
void ReverbStage::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (storage.empty())
        return;

    for (int done = 0; done < numSamples;)
    {
        int length = std::min (maxStretch, numSamples - done);
        for (const auto& side : allPasses)
            for (const auto& allPass : side)
                length = std::min (length, allPass.size - allPass.index);
        processStretch (left + done, right + done, length);
        done += length;
    }
}

void ReverbStage::processStretch (float* left, float* right, int length) noexcept
{
    float input[maxStretch], damp[maxStretch], feedbackLevel[maxStretch];
    for (int i = 0; i < length; ++i)
    {
        input[i] = (left[i] + right[i]) * gain;
        damp[i] = damping.getNextValue();
        feedbackLevel[i] = feedback.getNextValue();
    }

    // The combs run in parallel.
    float wet[2][maxStretch];
    combs.run (input, damp, feedbackLevel, wet[0], wet[1], length);

    // The all-passes in series, each over the whole stretch.
    for (int side = 0; side < 2; ++side)
    {
        for (auto& allPass : allPasses[side])
        {
            float* buffer = allPass.buffer + allPass.index;
            for (int i = 0; i < length; ++i)
            {
                const float bufferedValue = buffer[i];
                float temp = wet[side][i] + (bufferedValue * 0.5f);
                JUCE_UNDENORMALISE (temp);
                buffer[i] = temp;
                wet[side][i] = bufferedValue - wet[side][i];
            }
            advance (allPass, length);
        }
    }

    for (int i = 0; i < length; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        left[i] = wet[0][i] * wet1 + wet[1][i] * wet2 + left[i] * dry;
        right[i] = wet[1][i] * wet1 + wet[0][i] * wet2 + right[i] * dry;
    }
}

void ReverbStage::advance (Line& line, int length) noexcept
{
    line.index += length;
    if (line.index == line.size)
        line.index = 0;
}
