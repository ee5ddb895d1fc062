#pragma once

#include <array>
#include <cmath>

// 4096-entry sine table, linear interpolation, argument in cycles.
extern const std::array<float, 4096> sineTable;

// floor() for the arguments the voice produces (far inside the 64-bit integer range).
// Baseline x86-64 has no rounding instruction, so std::floor would be a library call.
inline double floorOf (double x)
{
    const double whole = (double) (long long) x;
    return whole > x ? whole - 1.0 : whole;
}

inline float sine (double x)
{
    const double f = (x - floorOf (x)) * 4096.0;
    const int i = (int) f;
    const float w = (float) (f - i);
    const float a = sineTable[(size_t) (i & 4095)];
    const float b = sineTable[(size_t) ((i + 1) & 4095)];
    return a + (b - a) * w;
}

// sin and cos of 2π·x for 0 <= x < 1, to double precision (about 1e-15): what harmonic
// recurrences need, where the table's error would grow with the harmonic number.
inline void sinCosCycles (double x, double& sinOut, double& cosOut)
{
    const int quadrant = (int) (4.0 * x + 0.5);
    const double r = 6.283185307179586 * (x - 0.25 * quadrant); // within ±π/4
    const double r2 = r * r;
    const double s = r * (1.0 + r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0
                                  + r2 * (-1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0)))))));
    const double c = 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0
                                  + r2 * (-1.0 / 3628800.0 + r2 * (1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0)))))));

    switch (quadrant & 3)
    {
        case 0: sinOut = s; cosOut = c; break;
        case 1: sinOut = c; cosOut = -s; break;
        case 2: sinOut = -s; cosOut = -c; break;
        default: sinOut = -c; cosOut = s; break;
    }
}
