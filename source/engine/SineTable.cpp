#include "SineTable.h"

const std::array<float, 4096> sineTable = []
{
    std::array<float, 4096> t {};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (float) std::sin (2.0 * 3.14159265358979323846 * (double) i / 4096.0);
    return t;
}();
