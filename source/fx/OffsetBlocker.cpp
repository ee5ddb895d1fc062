#include "OffsetBlocker.h"

#include "ChainTools.h"

#include <cmath>

void OffsetBlocker::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void OffsetBlocker::reset()
{
    lastInput[0] = lastInput[1] = lastOutput[0] = lastOutput[1] = 0.0f;
}

bool OffsetBlocker::canRest()
{
    return chain::settle (lastInput, 2) && chain::settle (lastOutput, 2);
}

void OffsetBlocker::process (float* left, float* right, int numSamples)
{
    const float pole = (float) std::exp (-94.24778 / sampleRate);
    float* channels[2] { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* data = channels[c];
        float in = lastInput[c], out = lastOutput[c];
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = data[n];
            out = x - in + pole * out;
            in = x;
            data[n] = out;
        }
        lastInput[c] = in;
        lastOutput[c] = out;
    }
}
