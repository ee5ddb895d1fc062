#include "ModulationStage.h"

#include "ChainTools.h"

#include <cmath>

void ModulationStage::processBlock (juce::AudioBuffer<float>& buffer, const PostSettings& settings)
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
        chorus.setRate (rate);
        chorus.setDepth (depth);
        chorus.setFeedback (feedback);
        chorus.setCentreDelay (16.0f);
        chorus.setMix (mix);
    }
    else
    {
        phaser.setRate (rate);
        phaser.setDepth (depth);
        phaser.setFeedback (feedback);
        phaser.setCentreFrequency ((float) juce::jmin (mode == retroPhaser ? 800.0 : 1800.0, 0.45 * sampleRate));
        phaser.setMix (mix);
    }

    // Their scratch buffers hold one prepared block; a longer host block goes in chunks.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) buffer.getNumSamples());
    const auto chunk = (size_t) chunkSize;
    for (size_t start = 0; start < block.getNumSamples(); start += chunk)
    {
        auto part = block.getSubBlock (start, juce::jmin (chunk, block.getNumSamples() - start));
        juce::dsp::ProcessContextReplacing<float> context (part);
        if (mode == wideChorus)
            chorus.process (context);
        else
            phaser.process (context);
    }
}

void ModulationStage::flangeFrame (float* x, const PostSettings& settings)
{
    for (int c = 0; c < 2; ++c)
    {
        // 2.5 ms at depth 0 up to 6.5 ms at depth 1.
        const double delay = (0.0025 + 0.002 * settings.modDepth * (1.0 + std::sin (0.6 * c + flangerPhase))) * sampleRate;
        const float y = chain::read (flangerLine, c, flangerWriteIndex, delay);
        flangerLine.setSample (c, flangerWriteIndex, x[c] + settings.modFeedback * y);
        x[c] += (y - x[c]) * settings.modMix;
    }
    if (++flangerWriteIndex >= flangerLine.getNumSamples())
        flangerWriteIndex = 0;
}

void ModulationStage::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    chunkSize = juce::jmax (1, blockSize);
    const juce::dsp::ProcessSpec stereoSetup { sampleRate, (juce::uint32) chunkSize, 2 };
    chorus.prepare (stereoSetup);
    chorus.reset();
    phaser.prepare (stereoSetup);
    phaser.reset();

    chain::makeLine (flangerLine, (int) (0.1 * sampleRate) + 4);
    flangerWriteIndex = 0;
    flangerPhase = 0.0;
}

void ModulationStage::reset()
{
    chorus.reset();
    phaser.reset();
    flangerLine.clear();
}

bool ModulationStage::isFlanging (const PostSettings& settings)
{
    return settings.modOn && juce::jlimit (0, 3, settings.modMode) == flanger;
}

void ModulationStage::flangeRun (float* left, float* right, int length, const PostSettings& settings, bool flanging)
{
    const double step = juce::MathConstants<double>::twoPi * settings.modRate / sampleRate;
    if (! flanging)
    {
        skipFlangerPhase (step, length);
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        float x[2] = { left[i], right[i] };
        flangeFrame (x, settings);
        left[i] = x[0];
        right[i] = x[1];
        stepFlangerPhase (step);
    }
}

void ModulationStage::rest (int length, const PostSettings& settings)
{
    skipFlangerPhase (juce::MathConstants<double>::twoPi * settings.modRate / sampleRate, length);
}

// Unheard, the phase only has to arrive where the frame loop would have taken it. Adding the
// run's steps at once rounds differently from adding them one by one, by far less than a
// microsecond of LFO time.
void ModulationStage::skipFlangerPhase (double step, int length)
{
    if (length <= 0)
        return;
    const double twoPi = juce::MathConstants<double>::twoPi;
    double phase = flangerPhase + step * length;
    if (! std::isfinite (phase))
        return;
    if (phase > twoPi)
        phase -= twoPi * std::ceil ((phase - twoPi) / twoPi);
    flangerPhase = phase;
}
