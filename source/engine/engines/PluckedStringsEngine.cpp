#include "PluckedStringsEngine.h"

#include <array>

namespace
{
// One xorshift step is linear over GF(2): a 32x32 bit matrix, stored as the images of the 32
// unit vectors. powers[p] is the matrix of 2^p steps.
using BitMatrix = std::array<std::uint32_t, 32>;

std::uint32_t apply (const BitMatrix& m, std::uint32_t x)
{
    std::uint32_t y = 0;
    for (int bit = 0; x != 0; ++bit, x >>= 1)
        if ((x & 1u) != 0)
            y ^= m[(size_t) bit];
    return y;
}

const std::array<BitMatrix, 32> powers = []
{
    std::array<BitMatrix, 32> p {};
    for (int bit = 0; bit < 32; ++bit)
    {
        std::uint32_t x = 1u << bit;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[0][(size_t) bit] = x;
    }

    for (size_t k = 1; k < p.size(); ++k)
        for (size_t bit = 0; bit < 32; ++bit)
            p[k][bit] = apply (p[k - 1], p[k - 1][bit]);
    return p;
}();
} // namespace

std::uint32_t jumpNoise (std::uint32_t state, std::uint32_t steps)
{
    for (size_t k = 0; steps != 0; ++k, steps >>= 1)
        if ((steps & 1u) != 0)
            state = apply (powers[k], state);
    return state;
}

void fillStringLinePart (float* line, std::uint32_t lineStartState, float tone, int from, int to, int origin)
{
    if (from >= to)
        return;

    // After `warmUp` samples a different starting value has shrunk below 1e-24 of itself.
    const double smoothing = 0.78 * tone + 0.18;
    const double forgetting = std::clamp (1.0 - smoothing, 1.0e-6, 0.999);
    const int warmUp = (int) std::ceil (-55.0 / std::log (forgetting));
    const int start = std::max (0, from - warmUp);

    std::uint32_t x = jumpNoise (lineStartState, (std::uint32_t) start);
    double s = 0.0;

    for (int n = start; n < to; ++n)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;

        const double noise = x * (1.0 / 2147483648.0) - 1.0;
        s += (noise - s) * smoothing;
        if (n >= from)
            line[(n + origin) & stringLineMask] = (float) (0.75 * s);
    }
}
