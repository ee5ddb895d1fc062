#pragma once

#include "engine/ZeroPages.h"
#include "engine/engines/EngineCommon.h"

#include <cstddef>

// One cycle of a note's waveform when it is a fixed sum of harmonics (Vocal Texture, Organ),
// read with linear interpolation: one read per sample instead of one sine per harmonic.
constexpr int harmonicCycleLength = 8192;

// Writes entries [from, to) of one cycle of sum(weights[n] * sin(harmonics[n] * x)) / divisor
// over the first `count` harmonics, from exact sines. Read back with linear interpolation it
// stays within about 1e-5 of the summed harmonics even when a 20th harmonic is strong.
void buildHarmonicCycle (float* cycle, const int* harmonics, const float* weights, int count, float divisor, int from, int to);

// The cycle tables of a pool of voices (32 KiB a voice), which only Organ and Vocal Texture
// notes build and read: zero pages, neither resident nor committed until such a note builds its
// table (ZeroPages), owned by the voices' layer rather than carried by every voice. A note
// reads only the table it has built, so voice i simply keeps table i.
class HarmonicCyclePool
{
public:
    explicit HarmonicCyclePool (int voices);

    float* tableFor (int voice) const;

    std::size_t bytes() const { return pages.size(); }
    std::size_t residentBytes() const { return pages.residentBytes(); } // message thread, tests

private:
    int count;
    ZeroPages pages;
};
