#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The single sound every voice plays; the voice reads its settings from its owner.
class Sound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
