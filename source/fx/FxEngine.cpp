#include "FxEngine.h"

void FxEngine::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    preparePre (juce::jmax (1, blockSize));
    preparePost (juce::jmax (1, blockSize));
}
