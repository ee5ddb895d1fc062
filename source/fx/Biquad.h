#pragma once

// One second-order section, transposed direct form II, shared by both channels.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {}, z2[2] {};

    // Types: 0 low-pass, 1 band-pass (0 dB peak), 2 peaking, 3 low shelf, else high shelf.
    void set (int type, double frequency, double q, double gainDb, double sampleRate);
    void reset() { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

    double process (double x, int channel)
    {
        const double y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return y;
    }

    // True when the memories of `count` sections are all below `floor`; they are then emptied.
    static bool settle (Biquad* bands, int count, float floor);
};
