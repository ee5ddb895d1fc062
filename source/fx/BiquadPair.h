#pragma once

#include "Biquad.h"

#include <cstring>

// Runs sections on the left and right channel together as one two-lane vector: the channels
// share coefficients, so each lane does exactly what Biquad::process does for its channel.
struct BiquadPair
{
    using Lanes = double __attribute__ ((vector_size (16)));
    using FloatLanes = float __attribute__ ((vector_size (8)));

    Lanes b0, b1, b2, a1, a2, z1, z2;

    void load (const Biquad& b)
    {
        b0 = Lanes { b.b0, b.b0 };
        b1 = Lanes { b.b1, b.b1 };
        b2 = Lanes { b.b2, b.b2 };
        a1 = Lanes { b.a1, b.a1 };
        a2 = Lanes { b.a2, b.a2 };
        std::memcpy (&z1, b.z1, sizeof (z1));
        std::memcpy (&z2, b.z2, sizeof (z2));
    }

    void store (Biquad& b) const
    {
        std::memcpy (b.z1, &z1, sizeof (z1));
        std::memcpy (b.z2, &z2, sizeof (z2));
    }

    Lanes process (Lanes x)
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    static Lanes roundToFloat (Lanes x)
    {
        return __builtin_convertvector (__builtin_convertvector (x, FloatLanes), Lanes);
    }
};
