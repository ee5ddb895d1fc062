#pragma once

// Two-sample polynomial correction for a unit step at phase 0; u is the phase increment.
inline double bandLimitedStep (double t, double u)
{
    if (t < u)
    {
        const double x = t / u;
        return 2.0 * x - x * x - 1.0;
    }

    if (t > 1.0 - u)
    {
        const double x = (t - 1.0) / u;
        return x * x + 2.0 * x + 1.0;
    }

    return 0.0;
}

inline double bandLimitedSaw (double phase, double u)
{
    return 2.0 * phase - 1.0 - bandLimitedStep (phase, u);
}

inline double bandLimitedSquare (double phase, double u)
{
    double halfCycleLater = phase + 0.5;
    if (halfCycleLater >= 1.0)
        halfCycleLater -= 1.0;

    return (phase < 0.5 ? 1.0 : -1.0) + bandLimitedStep (phase, u) - bandLimitedStep (halfCycleLater, u);
}
