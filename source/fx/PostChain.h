#pragma once

#include "FxEngine.h"

template <typename Reader>
void FxEngine::post (juce::AudioBuffer<float>&, const Reader&, double, double)
{
}
