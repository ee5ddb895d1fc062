/*
 * Fills single-cycle wavetables by summing harmonics from one shared exact sine table, and hands
 * each voice its own slice of a pooled block.
 */
#include "HarmonicCycle.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>

namespace
{
// sin(2πj/N) in double; harmonic h of entry j is entry (h·j) mod N.
const std::array<double, harmonicCycleLength> exactSine = []
{
    std::array<double, harmonicCycleLength> t {};
    for (size_t j = 0; j < t.size(); ++j)
        t[j] = std::sin (2.0 * 3.14159265358979323846 * (double) j / harmonicCycleLength);
    return t;
}();
} // namespace

void buildHarmonicCycle (float* cycle, const int* harmonics, const float* weights, int count, float divisor, int from, int to)
{
    for (int j = from; j < to; ++j)
    {
        double sum = 0.0;
        // The mask acts as mod N because the length is a power of two: harmonic 3 at entry 3000
        // reads 9000 - 8192 = 808.
        for (int n = 0; n < count; ++n)
            sum += weights[n] * exactSine[(size_t) ((harmonics[n] * j) & (harmonicCycleLength - 1))];
        cycle[j] = (float) (sum / divisor);
    }
}

HarmonicCyclePool::HarmonicCyclePool (int voices)
    : count (std::max (0, voices)), pages ((std::size_t) count * harmonicCycleLength * sizeof (float))
{
}

float* HarmonicCyclePool::tableFor (int voice) const
{
    jassert (voice >= 0 && voice < count);
    return static_cast<float*> (pages.data()) + (std::size_t) voice * harmonicCycleLength;
}
