#include "DcBlockerStage.h"

#include "ChainTools.h"

#include <cmath>

void DcBlockerStage::prepare (double sampleRate)
{
    coefficient = (float) std::exp (-juce::MathConstants<double>::twoPi * 15.0 / juce::jmax (1.0, sampleRate));
    reset();
}

void DcBlockerStage::reset()
{
    for (int c = 0; c < 2; ++c)
        lastInput[c] = lastOutput[c] = 0.0f;
}

void DcBlockerStage::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    bool active[2] {};
    for (int c = 0; c < channels; ++c)
    {
        // A silent block after a tail below -140 dB stays exactly silent, so the silent
        // stages after it can rest instead of carrying the fading tail for seconds.
        auto* data = buffer.getReadPointer (c);
        if (lastInput[c] == 0.0f && std::abs (lastOutput[c]) < chain::silenceFloor && chain::isSilent (data, numSamples))
            lastOutput[c] = 0.0f;
        else
            active[c] = true;
    }

    if (channels == 2 && active[0] && active[1])
    {
        blockDcStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, coefficient, lastInput, lastOutput);
        return;
    }
    for (int c = 0; c < channels; ++c)
        if (active[c])
            blockDc (buffer.getWritePointer (c), numSamples, coefficient, lastInput[c], lastOutput[c]);
}
