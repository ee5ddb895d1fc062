#include "FxEngine.h"

void FxEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
}

void FxEngine::pre (juce::AudioBuffer<float>&, const ParameterReader&) {}

void FxEngine::post (juce::AudioBuffer<float>&, const ParameterReader&, double, double) {}
