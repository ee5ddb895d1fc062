#include "FxEngine.h"

#include <cmath>

void FxEngine::setUpReverb (const PostSettings& settings)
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
    rackReverb.setParameters (parameters);
}

void FxEngine::sendFrame (const float* x, int index, const PostSettings& settings, const PostBlock& block)
{
    const int length = preDelayLine.getNumSamples();
    const bool spring = juce::jlimit (0, 3, settings.verbMode) == springStyle;
    for (int c = 0; c < 2; ++c)
    {
        preDelayLine.setSample (c, preDelayWriteIndex, x[c]);
        if (! settings.verbOn)
        {
            reverbSend.setSample (c, index, 0.0f);
            continue;
        }
        float p = block.preDelaySamples < 1.0 ? x[c]
                                              : read (preDelayLine, c, preDelayWriteIndex, juce::jmin (block.preDelaySamples, (double) (length - 2)));
        if (spring)
            p = 0.75f * p + 0.25f * read (preDelayLine, c, preDelayWriteIndex, juce::jmax (block.preDelaySamples + 0.019 * sampleRate, 1.0));
        if (settings.verbMod != 0.0f)
            p *= (float) (1.0 + 0.06 * settings.verbMod * std::sin (c + reverbModPhase));
        reverbSend.setSample (c, index, p);
    }
}

void FxEngine::returnReverb (juce::AudioBuffer<float>& buffer, int start, int length, float level)
{
    float* sendL = reverbSend.getWritePointer (0);
    float* sendR = reverbSend.getWritePointer (1);
    const bool sendSilent = skipSilence && isSilent (sendL, length) && isSilent (sendR, length);

    // Once the tail has died away (longer than the longest comb), a silent send would only give
    // silence back: the reverb is reset once and rests until the send sounds again.
    if (sendSilent && reverbQuietSamples >= (int) (0.1 * sampleRate))
    {
        if (! reverbResting)
            rackReverb.reset();
        reverbResting = true;
        return;
    }
    reverbResting = false;

    // The reverb runs on silence while off, so its tail dies away unheard.
    rackReverb.processStereo (sendL, sendR, length);
    // JUCE's reverb never dies away fully: a few 1e-6 keep circulating for ever (about -110 dB
    // before the return level), so below -100 dB counts as its tail having ended.
    const bool returnSilent = reverbSend.getMagnitude (0, 0, length) < 1.0e-5f;
    reverbQuietSamples = sendSilent && returnSilent ? juce::jmin (reverbQuietSamples, 1 << 30) + length : 0;
    for (int c = 0; c < 2; ++c)
        buffer.addFrom (c, start, reverbSend, c, 0, length, level);
}
