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

    int sizes[2][numCombs + numAllPasses];
    size_t total = 0;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            total += (size_t) (sizes[side][i] = std::max (1, (intSampleRate * (combTunings[i] + side * stereoSpread)) / 44100));
        for (int i = 0; i < numAllPasses; ++i)
            total += (size_t) (sizes[side][numCombs + i] = std::max (1, (intSampleRate * (allPassTunings[i] + side * stereoSpread)) / 44100));
    }

    storage.assign (total, 0.0f);
    float* next = storage.data();
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < numCombs + numAllPasses; ++i)
        {
            Line& line = i < numCombs ? combs[side][i] : allPasses[side][i - numCombs];
            line = { next, sizes[side][i], 0, 0.0f };
            next += sizes[side][i];
        }

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void ReverbStage::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    for (auto& side : combs)
        for (auto& comb : side)
            comb.last = 0.0f;
}

namespace
{
inline float combStep (float* buffer, int& index, int size, float& last, float input, float damp, float feedbackLevel) noexcept
{
    const float output = buffer[index];
    last = (output * (1.0f - damp)) + (last * damp);
    JUCE_UNDENORMALISE (last);

    float temp = input + (last * feedbackLevel);
    JUCE_UNDENORMALISE (temp);
    buffer[index] = temp;
    if (++index == size)
        index = 0;
    return output;
}

inline float allPassStep (float* buffer, int& index, int size, float input) noexcept
{
    const float bufferedValue = buffer[index];
    float temp = input + (bufferedValue * 0.5f);
    JUCE_UNDENORMALISE (temp);
    buffer[index] = temp;
    if (++index == size)
        index = 0;
    return bufferedValue - input;
}
} // namespace

void ReverbStage::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (storage.empty())
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        float outL = 0, outR = 0;

        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();

        for (int j = 0; j < numCombs; ++j) // the combs run in parallel
        {
            Line& l = combs[0][j];
            Line& r = combs[1][j];
            outL += combStep (l.buffer, l.index, l.size, l.last, input, damp, feedbackLevel);
            outR += combStep (r.buffer, r.index, r.size, r.last, input, damp, feedbackLevel);
        }

        for (int j = 0; j < numAllPasses; ++j) // the all-passes in series
        {
            Line& l = allPasses[0][j];
            Line& r = allPasses[1][j];
            outL = allPassStep (l.buffer, l.index, l.size, outL);
            outR = allPassStep (r.buffer, r.index, r.size, outR);
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}
