#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

// The pitch each MIDI key plays. A default table is twelve-tone equal temperament at A = 440 Hz,
// computed exactly as the voices always computed a note's frequency, so untuned playing stays
// bit for bit as it was.
struct TuningTable
{
    static constexpr int keys = 128;

    std::array<double, keys> frequency {}; // Hz
    std::array<double, keys> pitch {};     // equal-tempered semitones, 69 = A 440: glide and the bank player move in these
    std::array<bool, keys> mapped {};      // false: the key plays nothing

    TuningTable()
    {
        for (int k = 0; k < keys; ++k)
        {
            frequency[(size_t) k] = juce::MidiMessage::getMidiNoteInHertz (k);
            pitch[(size_t) k] = k;
            mapped[(size_t) k] = true;
        }
    }

    static double frequencyOf (double semitones) { return 440.0 * std::pow (2.0, (semitones - 69.0) / 12.0); }

    void setKey (int key, double semitones)
    {
        if (key < 0 || key >= keys)
            return;
        pitch[(size_t) key] = semitones;
        frequency[(size_t) key] = frequencyOf (semitones);
        mapped[(size_t) key] = true;
    }

    void unmap (int key)
    {
        if (key >= 0 && key < keys)
            mapped[(size_t) key] = false;
    }

    bool operator== (const TuningTable& other) const
    {
        return frequency == other.frequency && pitch == other.pitch && mapped == other.mapped;
    }
};
