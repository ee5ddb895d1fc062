#pragma once

#include "engine/engines/EngineCommon.h"

// One cycle of a note's waveform when it is a fixed sum of harmonics (Vocal Texture, Organ),
// read with linear interpolation: one read per sample instead of one sine per harmonic.
constexpr int harmonicCycleLength = 8192;

// Writes entries [from, to) of one cycle of sum(weights[n] * sin(harmonics[n] * x)) / divisor
// over the first `count` harmonics, from exact sines. Read back with linear interpolation it
// stays within about 1e-5 of the summed harmonics even when a 20th harmonic is strong.
void buildHarmonicCycle (float* cycle, const int* harmonics, const float* weights, int count, float divisor, int from, int to);
