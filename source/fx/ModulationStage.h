#pragma once

#include "ChainSettings.h"

#include <juce_dsp/juce_dsp.h>

// The MOD category: JUCE's chorus and phasers over the whole block, or a flanger per frame.
class ModulationStage
{
public:
    enum Model { wideChorus, retroPhaser, deepPhaser, flanger };

    void prepare (double newSampleRate, int blockSize);
    void reset();

    static bool isFlanging (const PostSettings& settings);

    // The chorus and phasers, over the whole block before the sends; nothing for the flanger.
    void processBlock (juce::AudioBuffer<float>& buffer, const PostSettings& settings);

    // The flanger over a run of frames, when `flanging`; its phase moves on either way.
    void flangeRun (float* left, float* right, int length, const PostSettings& settings, bool flanging);

    // Moves the flanger's phase on over frames that pass unflanged.
    void rest (int length, const PostSettings& settings);

    double sampleRate = 44100.0;
    juce::dsp::Chorus<float> chorus;
    juce::dsp::Phaser<float> phaser;
    int chunkSize = 1;                 // block size the chorus and phaser were prepared for
    juce::AudioBuffer<float> flangerLine;
    int flangerWriteIndex = 0;
    double flangerPhase = 0.0;

private:
    void flangeFrame (float* x, const PostSettings& settings);
    void skipFlangerPhase (double step, int length);

    // The flanger's phase wraps only above 2 pi.
    void stepFlangerPhase (double step)
    {
        flangerPhase += step;
        if (flangerPhase > juce::MathConstants<double>::twoPi)
            flangerPhase -= juce::MathConstants<double>::twoPi;
    }
};
