#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The voice pool of one sound layer. Events reach it one by one from the play-mode logic.
class PerformanceSynthesiser : public juce::Synthesiser
{
public:
    ~PerformanceSynthesiser() override;

    // The play-mode logic hands events over one at a time.
    using juce::Synthesiser::handleMidiEvent;

    // The last plain pitch-wheel value on a channel (0..15): what a note started there bends by.
    int plainWheel (int channel) const { return lastPitchWheelValues[juce::jlimit (0, 15, channel)]; }

protected:
    // Voices of the same engine render together, side by side in SIMD lanes.
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;
};
