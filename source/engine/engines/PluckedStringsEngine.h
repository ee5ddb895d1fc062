#pragma once

#include "engine/engines/EngineCommon.h"

#include <cstdint>

constexpr int stringLineLength = 16384; // a power of two, so indices wrap with a mask
constexpr int stringLineMask = stringLineLength - 1;

// Fills one string line with low-passed xorshift noise (the pluck). The noise state carries
// on to the next line and the next note, so repeated notes never sound identical.
inline void fillStringLine (float* line, std::uint32_t& noiseState, float tone)
{
    const double smoothing = 0.78 * tone + 0.18;
    double s = 0.0;

    for (int n = 0; n < stringLineLength; ++n)
    {
        std::uint32_t x = noiseState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noiseState = x;

        const double noise = x * (1.0 / 2147483648.0) - 1.0;
        s += (noise - s) * smoothing;
        line[n] = (float) (0.75 * s);
    }
}

// The xorshift state `steps` steps later, without stepping through them.
std::uint32_t jumpNoise (std::uint32_t state, std::uint32_t steps);

// Writes noise samples [from .. to) exactly as fillStringLine would have, given the noise state
// at the line's first sample, but without the work for the samples before `from`: the low-pass
// forgets its past within a few hundred samples, so it starts a little earlier from zero.
// Sample n goes to line[(n + origin) & stringLineMask].
void fillStringLinePart (float* line, std::uint32_t lineStartState, float tone, int from, int to, int origin = 0);

// Karplus-Strong: one delay line per sub-oscillator, read with linear interpolation and fed
// back through a two-point average whose gain sets the string's decay time.
struct PluckedStringsEngine : EngineDefaults
{
    PluckedStringsEngine (const EngineInputs& in, float (*stringLines)[stringLineLength], float* previousOutputs, const int& lineWriteIndex)
        : lines (stringLines),
          previous (previousOutputs),
          writeIndex (lineWriteIndex),
          decaySamples (std::max (in.decay, 0.1f) * in.sampleRate)
    {
    }

    float operator() (int i, double, double&, double u)
    {
        // The delay only changes with the pitch: the division is redone only when u moves.
        if (u != cachedIncrement[i])
        {
            cachedIncrement[i] = u;
            currentDelay[i] = std::clamp (1.0 / u - 0.5, 2.0, 16380.0);
        }
        const double delay = currentDelay[i];

        double readPosition = writeIndex - delay;
        while (readPosition < 0.0)
            readPosition += stringLineLength;

        const int k = (int) readPosition;
        const double f = readPosition - k;
        float* line = lines[i];
        const double x = line[(k + 1) & stringLineMask] * f + line[k & stringLineMask] * (1.0 - f);

        // The exp only changes with the pitch, so it is redone only when the delay moves.
        if (delay != cachedDelay[i])
        {
            cachedDelay[i] = delay;
            cachedFeedback[i] = std::exp (-3.0 * delay / decaySamples);
        }

        line[writeIndex] = (float) (cachedFeedback[i] * 0.5 * (previous[i] + x));
        previous[i] = (float) x;
        return (float) (2.8 * x);
    }

    float (*lines)[stringLineLength];
    float* previous;
    const int& writeIndex;
    double decaySamples;
    double cachedIncrement[4] { -1.0, -1.0, -1.0, -1.0 };
    double currentDelay[4] {};
    double cachedDelay[4] { -1.0, -1.0, -1.0, -1.0 };
    double cachedFeedback[4] {};
};
