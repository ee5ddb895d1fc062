#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

// What the master chain's stages share: phase stepping, reads from circular lines, and the
// tests that let a stage rest on silence.
namespace chain
{
// One sample's step of an LFO phase, kept below 2 pi.
inline void stepPhase (double& phase, double step)
{
    phase += step;
    if (phase >= juce::MathConstants<double>::twoPi)
        phase -= juce::MathConstants<double>::twoPi;
}

// Where a fractional read `delay` samples behind writeIndex falls in a circular line of n.
struct LinePoint
{
    int i, next;
    float frac;
};

inline LinePoint linePoint (int n, int writeIndex, double delay)
{
    const double d = juce::jlimit (1.0, (double) (n - 2), delay);
    double pos = writeIndex - d;
    while (pos < 0.0)
        pos += n;
    const int i = juce::jmin ((int) pos, n - 1);
    return { i, i + 1 < n ? i + 1 : 0, (float) (pos - i) };
}

// Fractional read `delay` samples behind writeIndex in one channel of a circular line.
// Inline: the effects call it several times per sample.
inline float read (const juce::AudioBuffer<float>& line, int channel, int writeIndex, double delay)
{
    const int n = line.getNumSamples();
    if (n < 4)
        return 0.0f;
    const auto p = linePoint (n, writeIndex, delay);
    const float* data = line.getReadPointer (channel);
    return data[p.i] + p.frac * (data[p.next] - data[p.i]);
}

// As read(), for a line emptied without clearing it: only the `fresh` samples written last
// (behind writeIndex) hold sound; anything older reads as silence.
inline float readFresh (const juce::AudioBuffer<float>& line, int channel, int writeIndex, double delay, int fresh)
{
    const int n = line.getNumSamples();
    if (n < 4)
        return 0.0f;
    const auto p = linePoint (n, writeIndex, delay);
    const float* data = line.getReadPointer (channel);
    const int age = writeIndex - p.i > 0 ? writeIndex - p.i : writeIndex - p.i + n; // 1: the newest
    const int nextAge = age > 1 ? age - 1 : n;
    const float a = age <= fresh ? data[p.i] : 0.0f;
    const float b = nextAge <= fresh ? data[p.next] : 0.0f;
    return a + p.frac * (b - a);
}

// True when every sample is exactly zero: silent stages with silent memory are skipped.
inline bool isSilent (const float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (data[i] != 0.0f)
            return false;
    return true;
}

// Below this a state or tail counts as silent (-140 dB).
constexpr float silenceFloor = 1.0e-7f;

// True when every state is below the floor; they are then set to exactly zero.
inline bool settle (float* states, int count)
{
    for (int i = 0; i < count; ++i)
        if (! (std::abs (states[i]) < silenceFloor))
            return false;
    std::fill (states, states + count, 0.0f);
    return true;
}

// True when `count` samples of both channels of a circular line from `start` on are below the floor.
inline bool quietSpan (const juce::AudioBuffer<float>& line, int start, int count)
{
    const int length = line.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const float* data = line.getReadPointer (c);
        for (int i = 0, k = start; i < count; ++i, k = k + 1 < length ? k + 1 : 0)
            if (! (std::abs (data[k]) < silenceFloor))
                return false;
    }
    return true;
}

// Writes `length` zeros to both channels of a circular line from `start` on.
inline void clearSpan (juce::AudioBuffer<float>& line, int start, int length)
{
    const int size = line.getNumSamples();
    const int count = juce::jmin (length, size);
    const int first = juce::jmin (count, size - start);
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::clear (line.getWritePointer (c, start), first);
        juce::FloatVectorOperations::clear (line.getWritePointer (c), count - first);
    }
}

// Sizes a two-channel line to `length` and empties it. A new line comes zeroed from the
// allocator, so its memory is only touched where a stage writes; one of the right size
// already is cleared.
inline void makeLine (juce::AudioBuffer<float>& line, int length)
{
    if (line.getNumChannels() != 2 || line.getNumSamples() != length)
        line.setSize (2, length, false, true);
    else
        line.clear();
}

inline int addSaturating (int count, int more)
{
    return count > std::numeric_limits<int>::max() - more ? std::numeric_limits<int>::max() : count + more;
}
} // namespace chain
