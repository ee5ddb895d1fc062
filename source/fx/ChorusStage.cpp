#include "ChorusStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float quietFloor = 1.0e-7f; // -140 dB

bool silent (const float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (data[i] != 0.0f)
            return false;
    return true;
}

// Moves a ramp on by n samples exactly as n per-sample reads would.
void skipRamp (juce::SmoothedValue<float>& ramp, int n)
{
    for (int i = 0; i < n && ramp.isSmoothing(); ++i)
        ramp.getNextValue();
}
} // namespace

ChorusStage::ChorusStage() = default;

void ChorusStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;
    const auto longestDelay = std::ceil ((maximumDelayModulation * maxDepth * oscVolumeMultiplier + maxCentreDelayMs)
                                         * sampleRate / 1000.0);
    lineSize = std::max (4, (int) longestDelay + 1);
    line.setSize (2, lineSize);
    dry.setSize (2, maximumBlockSize, false, false, true);
    lfoSampleRate = (float) sampleRate;
    delayTimes.setSize (1, maximumBlockSize, false, false, true);
    update();
    reset();
}

void ChorusStage::reset()
{
    lastOutput[0] = lastOutput[1] = 0.0f;
    line.clear();
    position = 0;
    quietSamples = lineSize;
    resting = false;
    phase = 0.0f;
    if (lfoSampleRate > 0.0f)
        frequency.reset ((double) lfoSampleRate, 0.05);
    dryGain.reset (sampleRate, 0.05);
    wetGain.reset (sampleRate, 0.05);
    oscVolume.reset (sampleRate, 0.05);
    for (auto& ramp : feedbackVolume)
        ramp.reset (sampleRate, 0.05);
}

void ChorusStage::setRate (float hz)
{
    rate = hz;
    update();
}

void ChorusStage::setDepth (float newDepth)
{
    depth = newDepth;
    update();
}

void ChorusStage::setCentreDelay (float milliseconds)
{
    centreDelay = juce::jlimit (1.0f, maxCentreDelayMs, milliseconds);
}

void ChorusStage::setFeedback (float newFeedback)
{
    feedback = newFeedback;
    update();
}

void ChorusStage::setMix (float newMix)
{
    mix = newMix;
    update();
}

void ChorusStage::update()
{
    frequency.setTargetValue (rate);
    oscVolume.setTargetValue (depth * oscVolumeMultiplier);
    const float wet = juce::jlimit (0.0f, 1.0f, mix);
    dryGain.setTargetValue (1.0f - wet);
    wetGain.setTargetValue (wet);
    for (auto& ramp : feedbackVolume)
        ramp.setTargetValue (feedback);
}

// The LFO's phase one step on; returns where it stood. The phase is passed in so a block can
// keep its sum in a register.
inline float ChorusStage::advancePhase (float& at, float increment)
{
    const float last = at;
    float next = last + increment;
    while (next >= juce::MathConstants<float>::twoPi)
        next -= juce::MathConstants<float>::twoPi;
    at = next;
    return last;
}

// sin x for |x| <= pi, as a polynomial without branches, which the compiler runs on several
// samples at once: within a unit in the last place of float of the library's sine, for the
// unheard line only. sin (pi - a) = sin a folds the range onto [-pi/2, pi/2].
inline float lineSine (float x)
{
    const double pi = juce::MathConstants<double>::pi;
    const double v = x, a = std::abs (v);
    const double y = std::copysign (std::min (a, pi - a), v);
    const double y2 = y * y;
    return (float) (y * (1.0 + y2 * (-1.0 / 6.0 + y2 * (1.0 / 120.0 + y2 * (-1.0 / 5040.0 + y2 * (1.0 / 362880.0
                    + y2 * (-1.0 / 39916800.0 + y2 * (1.0 / 6227020800.0))))))));
}

// The LFO scaled by the depth ramp, turned into a delay in samples for each sample. Unheard,
// the line only needs the delays for its feedback, and a cheaper sine serves.
void ChorusStage::fillDelayTimes (int numSamples, bool heard)
{
    float* times = delayTimes.getWritePointer (0);
    const float baseIncrement = juce::MathConstants<float>::twoPi / lfoSampleRate;
    const float pi = juce::MathConstants<float>::pi;

    // The phases first, summed in a local from sample to sample.
    float current = phase;
    if (frequency.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            times[i] = advancePhase (current, baseIncrement * frequency.getNextValue()) - pi;
    }
    else
    {
        const float increment = baseIncrement * frequency.getNextValue();
        for (int i = 0; i < numSamples; ++i)
            times[i] = advancePhase (current, increment) - pi;
    }
    phase = current;

    if (heard)
        for (int i = 0; i < numSamples; ++i)
            times[i] = std::sin (times[i]);
    else
        for (int i = 0; i < numSamples; ++i)
            times[i] = lineSine (times[i]);

    if (oscVolume.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            times[i] *= oscVolume.getNextValue();
    }
    else
    {
        juce::FloatVectorOperations::multiply (times, oscVolume.getTargetValue(), numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float lfo = std::max (1.0f, maximumDelayModulation * times[i] + centreDelay);
        times[i] = (float) (lfo * sampleRate / 1000.0);
    }
}

// A silent block over a silent line: only the LFO and the ramps move on.
void ChorusStage::rest (int numSamples)
{
    if (! resting)
    {
        line.clear();
        lastOutput[0] = lastOutput[1] = 0.0f;
        resting = true;
    }

    const float baseIncrement = juce::MathConstants<float>::twoPi / lfoSampleRate;
    if (frequency.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            advancePhase (phase, baseIncrement * frequency.getNextValue());
    }
    else
    {
        const float increment = baseIncrement * frequency.getNextValue();
        for (int i = 0; i < numSamples; ++i)
            advancePhase (phase, increment);
    }

    skipRamp (oscVolume, numSamples);
    for (auto& ramp : feedbackVolume)
        skipRamp (ramp, numSamples);
}

bool ChorusStage::wetHeard() const
{
    return wetGain.isSmoothing() || wetGain.getTargetValue() != 0.0f || dryGain.isSmoothing() || dryGain.getTargetValue() != 1.0f;
}

// out = wet * wet gain + dry * dry gain, each gain a ramp read once per frame for both channels.
void ChorusStage::mixDryAndWet (float* left, float* right, int numSamples)
{
    float* wet[2] = { left, right };
    const auto scale = [numSamples] (float* const* data, juce::SmoothedValue<float>& gain)
    {
        if (! gain.isSmoothing())
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (data[c], gain.getTargetValue(), numSamples);
            return;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = gain.getNextValue();
            data[0][i] *= g;
            data[1][i] *= g;
        }
    };
    float* dryData[2] = { dry.getWritePointer (0), dry.getWritePointer (1) };
    scale (wet, wetGain);
    scale (dryData, dryGain);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add (wet[c], dryData[c], numSamples);
}

void ChorusStage::process (float* left, float* right, int numSamples)
{
    if (numSamples > delayTimes.getNumSamples())
        return; // not prepared for a block this long

    float* channels[2] = { left, right };

    if (skipSilence && quietSamples >= lineSize && std::abs (lastOutput[0]) < quietFloor
        && std::abs (lastOutput[1]) < quietFloor && silent (left, numSamples) && silent (right, numSamples))
    {
        rest (numSamples);
        // The mix's ramps move on over the silent block as usual; silence mixed stays silence.
        skipRamp (wetGain, numSamples);
        skipRamp (dryGain, numSamples);
        return;
    }

    resting = false;
    // Unheard, the delay still runs for its line, but the block keeps its dry samples.
    const bool heard = ! skipSilence || wetHeard();
    fillDelayTimes (numSamples, heard);
    if (heard)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (dry.getWritePointer (c), channels[c], numSamples);

    const float* times = delayTimes.getReadPointer (0);
    const float longest = (float) (lineSize - 1);
    float loudest = 0.0f;
    int p = position;

    // Both channels step by step together: the read position and its fraction are the same for
    // both, and each channel does its own arithmetic in the order it always has.
    float* data[2] = { line.getWritePointer (0), line.getWritePointer (1) };
    float last[2] = { lastOutput[0], lastOutput[1] };
    for (int i = 0; i < numSamples; ++i)
    {
        const float delay = juce::jlimit (0.0f, longest, times[i]);
        const int whole = (int) delay; // delay >= 0, so this is its floor
        const float fraction = delay - (float) whole;
        int first = p + whole;
        int second = first + 1;
        if (second >= lineSize)
        {
            first -= first >= lineSize ? lineSize : 0;
            second -= lineSize;
        }

        for (int c = 0; c < 2; ++c)
        {
            const float input = channels[c][i] - last[c];
            loudest = std::max (loudest, std::abs (input));
            data[c][p] = input;
            const float output = data[c][first] + fraction * (data[c][second] - data[c][first]);
            if (heard)
                channels[c][i] = output;
            last[c] = output * feedbackVolume[c].getNextValue();
        }
        p = p == 0 ? lineSize - 1 : p - 1;
    }
    lastOutput[0] = last[0];
    lastOutput[1] = last[1];
    position = p;

    if (heard)
        mixDryAndWet (left, right, numSamples);
    quietSamples = loudest < quietFloor ? std::min (quietSamples + numSamples, 1 << 30) : 0;
}

void ChorusStage::processBlock (float* left, float* right, int numSamples)
{
    for (int start = 0; start < numSamples; start += blockSize)
        process (left + start, right + start, juce::jmin (blockSize, numSamples - start));
}
