/*
 * Runs softClip on each instruction set available here and compares every output sample with
 * std::tanh of sample times gain, then the returned peak with the largest expected magnitude.
 */
#include "fx/SoftClip.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <limits>
#include <vector>

// The output clip against std::tanh: every instruction set, whole vectors and the samples
// after them, the extremes, and the peak it reports.
TEST (SoftClip, FollowsTanhAndReportsThePeak)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values { -inf, -1.0e30f, -25.0f, -3.0f, -1.0f, -0.2f, -1.0e-3f, -1.0e-30f, 0.0f,
                                      1.0e-30f, 1.0e-3f, 0.2f, 0.9f, 2.5f, 9.0f, 19.0f, 1.0e30f, inf };

    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);
        SCOPED_TRACE (hwy::TargetName (target));
        for (const int length : { 1, 3, 16, 37 })
        {
            std::vector<float> samples ((size_t) length), gains ((size_t) length);
            for (int n = 0; n < length; ++n)
            {
                // Steps of 7 through 18 values reach them all within 18 samples, as 7 and 18 share
                // no factor; length 3 picks indices 3, 10 and 17: -3, 0.001 and infinity.
                samples[(size_t) n] = values[(size_t) (n * 7 + length) % values.size()];
                // Gains rise from 0.5 to at most 2.3; a zero would turn the infinities into NaN.
                gains[(size_t) n] = 0.5f + 0.05f * (float) n;
            }

            auto clipped = samples;
            const float peak = softClip (clipped.data(), gains.data(), length);
            float expectedPeak = 0.0f;
            for (int n = 0; n < length; ++n)
            {
                const float expected = std::tanh (samples[(size_t) n] * gains[(size_t) n]);
                // The tolerance is relative, so tiny outputs are held as tightly as large ones;
                // the floor keeps it above zero when tanh gives 0.
                EXPECT_NEAR (clipped[(size_t) n], expected, 1.0e-6f * std::max (1.0e-30f, std::abs (expected))) << samples[(size_t) n];
                expectedPeak = std::max (expectedPeak, std::abs (expected));
            }
            EXPECT_NEAR (peak, expectedPeak, 1.0e-6f) << length;
        }
    }
    hwy::SetSupportedTargetsForTest (0);
}
