#pragma once

#include <cmath>

// 2^x, worked out again only when x changes. A voice asks for the same powers on every render
// call while nothing moves; under MPE its calls come every few dozen samples, and the powers
// would cost more than the samples.
class PowerOfTwo
{
public:
    double operator() (double x)
    {
        if (! (x == input))
        {
            input = x;
            output = std::pow (2.0, x);
        }
        return output;
    }

private:
    double input = 0.0, output = 1.0;
};
