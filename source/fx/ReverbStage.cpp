// The comb lanes are compiled once per instruction set; the processor's best is chosen at run
// time. This file is built without fused multiply-adds: the samples must equal the library's.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/ReverbStage.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/ReverbStage.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The library's denormal guard: adding and taking away 0.1 flushes tiny values (Intel only).
template <class V>
HWY_INLINE V undenormalise (V x, V pointOne)
{
#if JUCE_INTEL
    return hn::Sub (hn::Add (x, pointOne), pointOne);
#else
    (void) pointOne;
    return x;
#endif
}

HWY_INLINE float undenormalise (float x)
{
    JUCE_UNDENORMALISE (x);
    return x;
}

void processReverbChunk (ReverbStage::Lines& lines, const ReverbStage::Ramps& ramps, float gain, float* left, float* right, int numSamples)
{
    const hn::CappedTag<float, ReverbStage::numCombs> d;
    const hn::RebindToSigned<decltype (d)> di;
    const int lanes = (int) hn::Lanes (d);
    const auto pointOne = hn::Set (d, 0.1f);
    float* storage = lines.storage.data();
    HWY_ALIGN float outputs[ReverbStage::numCombs];

    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        const float damp = ramps.damp[i];
        const auto inputV = hn::Set (d, input);
        const auto dampV = hn::Set (d, damp), keepV = hn::Set (d, 1.0f - damp), feedbackV = hn::Set (d, ramps.feedback[i]);
        float out[2];

        for (int side = 0; side < 2; ++side)
        {
            for (int j = 0; j < ReverbStage::numCombs; j += lanes)
            {
                const auto index = hn::Load (di, lines.combIndex[side] + j);
                const auto position = hn::Add (hn::Load (di, lines.combOffset[side] + j), index);
                const auto output = hn::GatherIndex (d, storage, position);

                auto last = hn::Add (hn::Mul (output, keepV), hn::Mul (hn::Load (d, lines.combLast[side] + j), dampV));
                last = undenormalise (last, pointOne);
                hn::Store (last, d, lines.combLast[side] + j);
                hn::ScatterIndex (undenormalise (hn::Add (inputV, hn::Mul (last, feedbackV)), pointOne), d, storage, position);

                const auto next = hn::Add (index, hn::Set (di, 1));
                hn::Store (hn::IfThenZeroElse (hn::Eq (next, hn::Load (di, lines.combSize[side] + j)), next), di, lines.combIndex[side] + j);
                hn::Store (output, d, outputs + j);
            }

            // The combs are summed in order, as the library sums them.
            float sum = 0.0f;
            for (int j = 0; j < ReverbStage::numCombs; ++j)
                sum += outputs[j];
            out[side] = sum;
        }

        for (int j = 0; j < ReverbStage::numAllPasses; ++j) // in series
            for (int side = 0; side < 2; ++side)
            {
                int& index = lines.allPassIndex[side][j];
                float* buffer = storage + lines.allPassOffset[side][j];
                const float buffered = buffer[index];
                buffer[index] = undenormalise (out[side] + (buffered * 0.5f));
                if (++index == lines.allPassSize[side][j])
                    index = 0;
                out[side] = buffered - out[side];
            }

        left[i] = out[0] * ramps.wet1[i] + out[1] * ramps.wet2[i] + left[i] * ramps.dry[i];
        right[i] = out[1] * ramps.wet1[i] + out[0] * ramps.wet2[i] + right[i] * ramps.dry[i];
    }
}
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace kavel
{
HWY_EXPORT (processReverbChunk);
}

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

    int total = 0;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            const int size = std::max (1, (intSampleRate * (combTunings[i] + side * stereoSpread)) / 44100);
            lines.combOffset[side][i] = total;
            lines.combSize[side][i] = size;
            lines.combIndex[side][i] = 0;
            total += size;
        }
        for (int i = 0; i < numAllPasses; ++i)
        {
            const int size = std::max (1, (intSampleRate * (allPassTunings[i] + side * stereoSpread)) / 44100);
            lines.allPassOffset[side][i] = total;
            lines.allPassSize[side][i] = size;
            lines.allPassIndex[side][i] = 0;
            total += size;
        }
    }
    lines.storage.assign ((size_t) total, 0.0f);
    reset();

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void ReverbStage::reset()
{
    std::fill (lines.storage.begin(), lines.storage.end(), 0.0f);
    for (auto& side : lines.combLast)
        std::fill (std::begin (side), std::end (side), 0.0f);
}

void ReverbStage::processStereo (float* left, float* right, int numSamples) noexcept
{
    Ramps ramps;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);
        for (int i = 0; i < length; ++i)
        {
            ramps.damp[i] = damping.getNextValue();
            ramps.feedback[i] = feedback.getNextValue();
            ramps.dry[i] = dryGain.getNextValue();
            ramps.wet1[i] = wetGain1.getNextValue();
            ramps.wet2[i] = wetGain2.getNextValue();
        }
        HWY_DYNAMIC_DISPATCH (kavel::processReverbChunk) (lines, ramps, gain, left + start, right + start, length);
    }
}

#endif // HWY_ONCE
