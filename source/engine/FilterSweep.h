#pragma once

// The voice filter's cutoff swept by the motion LFO, as the coefficient of its two one-pole
// stages. A lone voice (doubles) and the lanes (FilterSweep-inl.h, Highway vectors) both
// evaluate this one formula; `Math` supplies each one's arithmetic.

#include <algorithm>
#include <cmath>

inline constexpr double motionRate = 0.35; // Hz, the LFO that sweeps the cutoff
inline constexpr int sweepInterval = 16;   // samples per coefficient

// The cutoff the sweep moves around: the filter parameter opened further by the tone.
inline double toneCutoff (double cutoff, double tone) { return cutoff * (0.7 * tone + 0.65); }

// 1 - exp(-2π·cutoff / rate) for the cutoff moved by up to ±45 % of `depth` with the LFO's sine,
// kept between 40 Hz and 0.45 of the rate, rounded to float. Always inlined, so the lanes'
// instruction set applies to it.
template <class Math>
[[gnu::always_inline]] inline typename Math::Value sweptFilterCoefficient (const Math& m, typename Math::Value cutoff, typename Math::Value depth,
                                             typename Math::Value lfoSine)
{
    const auto swept = m.mul (cutoff, m.mulAdd (m.mul (m.constant (0.45), depth), lfoSine, m.constant (1.0)));
    const auto clamped = m.min (m.max (swept, m.constant (40.0)), m.constant (0.45 / m.timeStep));
    const auto toExponent = m.constant (-2.0 * 3.141592653589793 * m.timeStep);
    return m.toFloat (m.sub (m.constant (1.0), m.exp (m.mul (toExponent, clamped))));
}

// The arithmetic of a lone voice.
struct ScalarSweepMath
{
    using Value = double;
    double timeStep; // 1 / sample rate

    static double constant (double x) { return x; }
    static double mul (double a, double b) { return a * b; }
    static double mulAdd (double a, double b, double c) { return a * b + c; }
    static double sub (double a, double b) { return a - b; }
    static double min (double a, double b) { return std::min (a, b); }
    static double max (double a, double b) { return std::max (a, b); }
    static double exp (double x) { return std::exp (x); }
    static double toFloat (double x) { return (double) (float) x; }
};
