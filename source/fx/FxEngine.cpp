#include "FxEngine.h"

void FxEngine::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    preparePre (juce::jmax (1, blockSize));
    preparePost (juce::jmax (1, blockSize));
}

void FxEngine::recover()
{
    // Pre-chain memories.
    for (auto& band : eqBands)
        band.reset();
    for (auto& band : filterBands)
        band.reset();
    envelope = optoMemory = 0.0f;
    gateGain = 1.0f;
    colourLine.clear();
    colourQuietWrites = colourLine.getNumSamples();
    for (int c = 0; c < 2; ++c)
        driveState[c] = colourToneState[c] = headBumpState[c] = dcInput[c] = dcOutput[c] = 0.0f;

    // Post-chain memories; the long echo line is emptied by forgetting it.
    modChorus.reset();
    modPhaser.reset();
    flangerLine.clear();
    delayFresh = 0;
    delayLineSilent = true;
    echoQuietSamples = delayLine.getNumSamples();
    echoToneState[0] = echoToneState[1] = 0.0f;
    spaceEchoState[0] = spaceEchoState[1] = 0.0f;
    duckEnvelope = 0.0f;
    preDelayLine.clear();
    preDelayQuietSamples = preDelayLine.getNumSamples();
    rackReverb.reset();
    reverbQuietSamples = 1 << 30;
    reverbResting = true;

    shaper.timeLine.clear();
    shaper.filterState[0] = shaper.filterState[1] = 0.0f;
    shaper.lastPreset = -1; // the curve's smoother snaps to the curve again
    ambientSpace.clear();
}
