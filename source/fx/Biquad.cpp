#include "Biquad.h"

#include <juce_core/juce_core.h>

#include <cmath>

void Biquad::set (int type, double frequency, double q, double gainDb, double rate)
{
    const double f = juce::jlimit (20.0, 0.44 * rate, frequency);
    q = juce::jlimit (0.2, 8.0, q);
    const double w0 = juce::MathConstants<double>::twoPi * f / rate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double A = std::pow (10.0, gainDb / 40.0);

    double nb0, nb1, nb2, na0, na1, na2;
    switch (type)
    {
        case 0:
            nb0 = (1.0 - cosW) * 0.5; nb1 = 1.0 - cosW; nb2 = nb0;
            na0 = 1.0 + alpha; na1 = -2.0 * cosW; na2 = 1.0 - alpha;
            break;
        case 1:
            nb0 = alpha; nb1 = 0.0; nb2 = -alpha;
            na0 = 1.0 + alpha; na1 = -2.0 * cosW; na2 = 1.0 - alpha;
            break;
        case 2:
            nb0 = 1.0 + alpha * A; nb1 = -2.0 * cosW; nb2 = 1.0 - alpha * A;
            na0 = 1.0 + alpha / A; na1 = -2.0 * cosW; na2 = 1.0 - alpha / A;
            break;
        case 3:
        {
            const double s = 2.0 * std::sqrt (A) * alpha;
            nb0 = A * ((A + 1.0) - (A - 1.0) * cosW + s);
            nb1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
            nb2 = A * ((A + 1.0) - (A - 1.0) * cosW - s);
            na0 = (A + 1.0) + (A - 1.0) * cosW + s;
            na1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
            na2 = (A + 1.0) + (A - 1.0) * cosW - s;
            break;
        }
        default:
        {
            const double s = 2.0 * std::sqrt (A) * alpha;
            nb0 = A * ((A + 1.0) + (A - 1.0) * cosW + s);
            nb1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
            nb2 = A * ((A + 1.0) + (A - 1.0) * cosW - s);
            na0 = (A + 1.0) - (A - 1.0) * cosW + s;
            na1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
            na2 = (A + 1.0) - (A - 1.0) * cosW - s;
            break;
        }
    }
    b0 = nb0 / na0; b1 = nb1 / na0; b2 = nb2 / na0;
    a1 = na1 / na0; a2 = na2 / na0;
}

bool Biquad::settle (Biquad* bands, int count, float floor)
{
    for (int b = 0; b < count; ++b)
        for (auto* states : { bands[b].z1, bands[b].z2 })
            if (! (std::abs (states[0]) < floor && std::abs (states[1]) < floor))
                return false;
    for (int b = 0; b < count; ++b)
        bands[b].reset();
    return true;
}
