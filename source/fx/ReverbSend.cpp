#include "ReverbSend.h"

#include "ChainTools.h"

#include <algorithm>
#include <cmath>

void ReverbSend::setUp (const PostSettings& settings)
{
    const int mode = juce::jlimit (0, 3, settings.verbMode);
    static constexpr float sizeScale[4] = { 1.0f, 1.15f, 0.85f, 0.6f }; // Room, Concert Hall, Plate, Spring Style

    juce::Reverb::Parameters parameters;
    parameters.roomSize = juce::jlimit (0.0f, 0.98f, settings.verbSize * sizeScale[mode]);
    parameters.damping = settings.verbDamp;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = settings.verbWidth;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

void ReverbSend::sendRun (const float* left, const float* right, int offset, int length, const PostSettings& settings, const PostBlock& block)
{
    const int lineLength = preDelayLine.getNumSamples();
    const bool spring = juce::jlimit (0, 3, settings.verbMode) == springStyle;
    const double modStep = juce::MathConstants<double>::halfPi / sampleRate;
    if (! settings.verbOn)
    {
        // Off, nothing is sent, but the pre-delay line keeps the input and the phase keeps
        // turning, so switching on sends what it would have.
        for (int done = 0; done < length;)
        {
            const int count = juce::jmin (length - done, lineLength - writeIndex);
            std::copy (left + done, left + done + count, preDelayLine.getWritePointer (0, writeIndex));
            std::copy (right + done, right + done + count, preDelayLine.getWritePointer (1, writeIndex));
            done += count;
            writeIndex = writeIndex + count < lineLength ? writeIndex + count : 0;
        }
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (send.getWritePointer (c, offset), length);
        for (int i = 0; i < length; ++i)
            chain::stepPhase (modPhase, modStep);
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        const float x[2] = { left[i], right[i] };
        const int index = offset + i;
        for (int c = 0; c < 2; ++c)
        {
            preDelayLine.setSample (c, writeIndex, x[c]);
            float p = block.preDelaySamples < 1.0 ? x[c]
                                                  : chain::read (preDelayLine, c, writeIndex, juce::jmin (block.preDelaySamples, (double) (lineLength - 2)));
            if (spring)
                p = 0.75f * p + 0.25f * chain::read (preDelayLine, c, writeIndex, juce::jmax (block.preDelaySamples + 0.019 * sampleRate, 1.0));
            if (settings.verbMod != 0.0f)
                p *= (float) (1.0 + 0.06 * settings.verbMod * std::sin (c + modPhase));
            send.setSample (c, index, p);
        }
        if (++writeIndex >= lineLength)
            writeIndex = 0;
        chain::stepPhase (modPhase, modStep);
    }
}

void ReverbSend::returnTo (juce::AudioBuffer<float>& buffer, int start, int length, float level)
{
    float* sendL = send.getWritePointer (0);
    float* sendR = send.getWritePointer (1);
    const bool sendSilent = skipSilence && chain::isSilent (sendL, length) && chain::isSilent (sendR, length);

    // Once the tail has died away (longer than the longest comb), a silent send would only give
    // silence back: the reverb is reset once and rests until the send sounds again.
    if (sendSilent && quietSamples >= (int) (0.1 * sampleRate))
    {
        if (! resting)
            reverb.reset();
        resting = true;
        return;
    }
    resting = false;

    // The reverb runs on silence while off, so its tail dies away unheard.
    reverb.processStereo (sendL, sendR, length);
    // JUCE's reverb never dies away fully: a few 1e-6 keep circulating for ever (about -110 dB
    // before the return level), so below -100 dB counts as its tail having ended.
    const bool returnSilent = send.getMagnitude (0, 0, length) < 1.0e-5f;
    quietSamples = sendSilent && returnSilent ? juce::jmin (quietSamples, 1 << 30) + length : 0;
    for (int c = 0; c < 2; ++c)
        buffer.addFrom (c, start, send, c, 0, length, level);
}

void ReverbSend::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    chain::makeLine (preDelayLine, (int) (0.25 * sampleRate) + 4);
    chain::makeLine (send, juce::jmax (blockSize, 16384));
    writeIndex = 0;
    modPhase = 0.0;

    reverb.prepareWetOnly (sampleRate);
    reset();
}

void ReverbSend::reset()
{
    preDelayLine.clear();
    preDelayQuietSamples = preDelayLine.getNumSamples();
    reverb.reset();
    quietSamples = 1 << 30;
    resting = true;
}

bool ReverbSend::isSilent() const
{
    return preDelayQuietSamples >= preDelayLine.getNumSamples();
}

void ReverbSend::noteChunk (int start, int length)
{
    preDelayQuietSamples = chain::quietSpan (preDelayLine, start, length) ? chain::addSaturating (preDelayQuietSamples, length) : 0;
}

void ReverbSend::rest (int length)
{
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (send.getWritePointer (c), length);
    chain::clearSpan (preDelayLine, writeIndex, length);
    writeIndex = (int) (((long long) writeIndex + length) % preDelayLine.getNumSamples());
    const double modStep = juce::MathConstants<double>::halfPi / sampleRate;
    for (int i = 0; i < length; ++i)
        chain::stepPhase (modPhase, modStep);
    preDelayQuietSamples = chain::addSaturating (preDelayQuietSamples, length);
}
