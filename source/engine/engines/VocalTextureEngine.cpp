#include "VocalTextureEngine.h"

#include <array>

namespace
{
// sin(2πj/N) in double; harmonic k of entry j is entry (k·j) mod N.
const std::array<double, formantCycleLength> exactSine = []
{
    std::array<double, formantCycleLength> t {};
    for (size_t j = 0; j < t.size(); ++j)
        t[j] = std::sin (2.0 * 3.14159265358979323846 * (double) j / formantCycleLength);
    return t;
}();
} // namespace

void buildFormantCycle (float* cycle, const float* weights, int harmonics, float divisor, int from, int to)
{
    for (int j = from; j < to; ++j)
    {
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            sum += weights[k - 1] * exactSine[(size_t) ((k * j) & (formantCycleLength - 1))];
        cycle[j] = (float) (sum / divisor);
    }
}
