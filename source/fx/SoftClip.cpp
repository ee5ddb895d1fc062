// Compiled once per instruction set; the processor's best is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/SoftClip.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

float softClipLanes (float* samples, const float* gains, int numSamples)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    auto peak = hn::Zero (d);
    int n = 0;
    for (; n + lanes <= numSamples; n += lanes)
    {
        const auto y = hn::Tanh (d, hn::Mul (hn::LoadU (d, samples + n), hn::LoadU (d, gains + n)));
        hn::StoreU (y, d, samples + n);
        peak = hn::Max (peak, hn::Abs (y));
    }

    const int rest = numSamples - n;
    if (rest > 0)
    {
        const hn::CappedTag<float, 1> one;
        for (; n < numSamples; ++n)
        {
            const auto y = hn::Tanh (one, hn::Mul (hn::LoadU (one, samples + n), hn::LoadU (one, gains + n)));
            hn::StoreU (y, one, samples + n);
            peak = hn::Max (peak, hn::Set (d, hn::GetLane (hn::Abs (y))));
        }
    }
    return hn::GetLane (hn::MaxOfLanes (d, peak));
}
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "fx/SoftClip.h"

namespace kavel
{
HWY_EXPORT (softClipLanes);
}

float softClip (float* samples, const float* gains, int numSamples)
{
    return HWY_DYNAMIC_DISPATCH (kavel::softClipLanes) (samples, gains, numSamples);
}
#endif
