#pragma once

#include <array>
#include <cmath>

// 4096-entry sine table, linear interpolation, argument in cycles.
extern const std::array<float, 4096> sineTable;

inline float sine (double x)
{
    const double f = (x - std::floor (x)) * 4096.0;
    const int i = (int) f;
    const float w = (float) (f - i);
    const float a = sineTable[(size_t) (i & 4095)];
    const float b = sineTable[(size_t) ((i + 1) & 4095)];
    return a + (b - a) * w;
}
