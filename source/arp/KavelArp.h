#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

// Everything the arpeggiator reads for one block, filled from the parameters.
struct KavelArpSettings
{
    int rate = 2;
    int mode = 0;
    int octaves = 1;
    int length = 16;
    float gate = 80.0f;
    float swing = 0.0f;
    int stepPitch[16] {};
    float stepVelocity[16] { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 };
    bool stepOn[16] { true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true };
};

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
