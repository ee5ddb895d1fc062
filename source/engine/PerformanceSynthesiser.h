#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The voice pool of one Synth. Events reach it one by one from the play-mode logic.
class PerformanceSynthesiser : public juce::Synthesiser
{
public:
    ~PerformanceSynthesiser() override;

    // The play-mode logic hands events over one at a time.
    using juce::Synthesiser::handleMidiEvent;
};
