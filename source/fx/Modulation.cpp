#include "FxEngine.h"

#include <cmath>

// The MOD category: JUCE's chorus and phaser over the whole block, or the flanger per frame.
void FxEngine::modulateBlock (juce::AudioBuffer<float>& buffer, const PostSettings& settings)
{
    const int mode = juce::jlimit (0, 3, settings.modMode);
    if (mode == flanger)
        return;

    const float rate = juce::jlimit (0.0f, 99.0f, settings.modRate);
    const float depth = juce::jlimit (0.0f, 1.0f, settings.modDepth);
    const float feedback = juce::jlimit (-1.0f, 1.0f, settings.modFeedback);
    const float mix = juce::jlimit (0.0f, 1.0f, settings.modMix);

    if (mode == wideChorus)
    {
        modChorus.setRate (rate);
        modChorus.setDepth (depth);
        modChorus.setFeedback (feedback);
        modChorus.setCentreDelay (16.0f);
        modChorus.setMix (mix);
    }
    else
    {
        modPhaser.setRate (rate);
        modPhaser.setDepth (depth);
        modPhaser.setFeedback (feedback);
        modPhaser.setCentreFrequency ((float) juce::jmin (mode == retroPhaser ? 800.0 : 1800.0, 0.45 * sampleRate));
        modPhaser.setMix (mix);
    }

    // Their scratch buffers hold one prepared block; a longer host block goes in chunks.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) buffer.getNumSamples());
    const auto chunk = (size_t) modChunkSize;
    for (size_t start = 0; start < block.getNumSamples(); start += chunk)
    {
        auto part = block.getSubBlock (start, juce::jmin (chunk, block.getNumSamples() - start));
        juce::dsp::ProcessContextReplacing<float> context (part);
        if (mode == wideChorus)
            modChorus.process (context);
        else
            modPhaser.process (context);
    }
}

void FxEngine::flangeFrame (float* x, const PostSettings& settings)
{
    for (int c = 0; c < 2; ++c)
    {
        // 2.5 ms at depth 0 up to 6.5 ms at depth 1.
        const double delay = (0.0025 + 0.002 * settings.modDepth * (1.0 + std::sin (0.6 * c + flangerPhase))) * sampleRate;
        const float y = read (flangerLine, c, flangerWriteIndex, delay);
        flangerLine.setSample (c, flangerWriteIndex, x[c] + settings.modFeedback * y);
        x[c] += (y - x[c]) * settings.modMix;
    }
    if (++flangerWriteIndex >= flangerLine.getNumSamples())
        flangerWriteIndex = 0;
}
