#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <vector>

using ParameterReader = std::function<float (const char*)>;

// The master effects around the processor's own chorus: pre (dynamics, EQ, filter, drive,
// colour) before it, post (modulation, delay, reverb, shaper, ambient space) after it.
class FxEngine
{
public:
    // One second-order section, transposed direct form II, shared by both channels.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1[2] {}, z2[2] {};

        // Types: 0 low-pass, 1 band-pass (0 dB peak), 2 peaking, 3 low shelf, else high shelf.
        void set (int type, double frequency, double q, double gainDb, double sampleRate);
        void reset() { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

        double process (double x, int channel)
        {
            const double y = b0 * x + z1[channel];
            z1[channel] = b1 * x - a1 * y + z2[channel];
            z2[channel] = b2 * x - a2 * y;
            return y;
        }
    };

    // Fractional read `delay` samples behind writeIndex in one channel of a circular line.
    static float read (const juce::AudioBuffer<float>& line, int channel, int writeIndex, double delay);

    double sampleRate = 44100.0;

    // Sizes and resets both chains; called by the processor's prepare step.
    void prepare (double newSampleRate, int blockSize);

    // `reader` maps a parameter identifier to its raw value. Each chain reads its parameters
    // once at the start of the block, then processes the first two channels in place.
    // Defined in PreChain.h and PostChain.h.
    template <typename Reader>
    void pre (juce::AudioBuffer<float>& buffer, const Reader& reader);
    template <typename Reader>
    void post (juce::AudioBuffer<float>& buffer, const Reader& reader, double bpm, double ppqPosition);

    // Pre-chain: dynamics, EQ, filter, drive, colour.
    void preparePre (int blockSize);

    // Post-chain: modulation, delay, reverb, rhythmic shaper, ambient space.
    void preparePost (int blockSize);
};
