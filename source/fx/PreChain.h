#pragma once

#include "FxEngine.h"

template <typename Reader>
void FxEngine::pre (juce::AudioBuffer<float>&, const Reader&)
{
}
