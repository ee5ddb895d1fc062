#include "OutputStage.h"

#include "ChainTools.h"
#include "SoftClip.h"

void OutputStage::prepare (double sampleRate, float initialGain)
{
    gain.reset (sampleRate, 0.025);
    gain.setCurrentAndTargetValue (initialGain);
}

float OutputStage::process (juce::AudioBuffer<float>& buffer, float target)
{
    gain.setTargetValue (target);
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    float peak = 0.0f;
    // Silence at a steady gain stays silence: tanh (0) is 0.
    const bool silent = ! gain.isSmoothing() && chain::isSilent (left, numSamples)
                        && (right == nullptr || chain::isSilent (right, numSamples));
    if (! silent)
    {
        // The gain ramp is read ahead a chunk at a time so the clip runs on whole vectors.
        constexpr int chunk = 256;
        float gains[chunk];
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int length = std::min (chunk, numSamples - start);
            for (int n = 0; n < length; ++n)
                gains[n] = gain.getNextValue();
            peak = juce::jmax (peak, softClip (left + start, gains, length));
            if (right != nullptr)
                peak = juce::jmax (peak, softClip (right + start, gains, length));
        }
    }
    return peak;
}
