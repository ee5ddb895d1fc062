#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

#include "settings/InstrumentSettings.h"

// Tempo-synced 16-step arpeggiator: consumes note messages, emits the sequence.
class KavelArp
{
public:
    struct Note
    {
        int note = 0;
        int channel = 1;
        float velocity = 0.0f;
    };

    Note heldNotes[128];
    int heldCount = 0;
    int stepIndex = 0;
    int soundingNote = -1;
    int soundingChannel = 1;
    std::uint64_t stepCounter = 0;
    double samplesToNextStep = 0.0;
    double samplesToNoteOff = 0.0;

    // Forget held notes and restart the pattern (the sounding note is dropped, not released).
    void reset();

    void process (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples,
                  double sampleRate, double bpm, const KavelArpSettings& settings);
};
