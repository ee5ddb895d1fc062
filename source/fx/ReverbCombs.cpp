// Compiled once per instruction set; the processor's best is chosen at run time. Built without
// fused multiply-adds, so every value rounds as the library reverb's does.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fx/ReverbCombs.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void runCombLanes (float* ring, int mask, int position, const std::int32_t* sizes, float* last,
                   const float* input, const float* damp, const float* feedback, float* wetLeft, float* wetRight, int length)
{
    constexpr int count = 16;
    const hn::CappedTag<float, count> d;
    const hn::RebindToSigned<decltype (d)> di;
    using V = hn::Vec<decltype (d)>;
    using VI = hn::Vec<decltype (di)>;
    const int lanes = (int) hn::Lanes (d);
    const int groups = count / lanes;

    V state[count];
    VI delay[count], lane[count];
    for (int g = 0; g < groups; ++g)
    {
        state[g] = hn::LoadU (d, last + g * lanes);
        delay[g] = hn::LoadU (di, sizes + g * lanes);
        lane[g] = hn::Iota (di, g * lanes);
    }
    const V undenormal = hn::Set (d, 0.1f);
    const VI rows = hn::Set (di, mask);

    for (int i = 0; i < length; ++i)
    {
        const int row = (position + i) & mask;
        const V in = hn::Set (d, input[i]);
        const V keep = hn::Set (d, damp[i]);
        const V pass = hn::Set (d, 1.0f - damp[i]);
        const V feedbackLevel = hn::Set (d, feedback[i]);
        const VI here = hn::Set (di, row);

        HWY_ALIGN float outputs[count];
        for (int g = 0; g < groups; ++g)
        {
            const VI from = hn::And (hn::Sub (here, delay[g]), rows);
            const V output = hn::GatherIndex (d, ring, hn::Add (hn::ShiftLeft<4> (from), lane[g]));

            V filtered = hn::Add (hn::Mul (output, pass), hn::Mul (state[g], keep));
            filtered = hn::Sub (hn::Add (filtered, undenormal), undenormal);
            state[g] = filtered;

            V temp = hn::Add (in, hn::Mul (filtered, feedbackLevel));
            temp = hn::Sub (hn::Add (temp, undenormal), undenormal);
            hn::StoreU (temp, d, ring + row * count + g * lanes);
            hn::Store (output, d, outputs + g * lanes);
        }

        float left = 0.0f, right = 0.0f;
        for (int k = 0; k < count / 2; ++k)
        {
            left += outputs[k];
            right += outputs[count / 2 + k];
        }
        wetLeft[i] = left;
        wetRight[i] = right;
    }

    for (int g = 0; g < groups; ++g)
        hn::StoreU (state[g], d, last + g * lanes);
}
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "fx/ReverbCombs.h"

#include <algorithm>

namespace kavel
{
HWY_EXPORT (runCombLanes);
}

void ReverbCombs::prepare (const int* combSizes)
{
    int rows = 2;
    for (int k = 0; k < count; ++k)
    {
        sizes[k] = std::max (1, combSizes[k]);
        while (rows <= sizes[k])
            rows *= 2;
    }
    ring.assign ((size_t) rows * count, 0.0f);
    mask = rows - 1;
    reset();
}

void ReverbCombs::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (std::begin (last), std::end (last), 0.0f);
    position = 0;
}

void ReverbCombs::run (const float* input, const float* damp, const float* feedback, float* wetLeft, float* wetRight, int length) noexcept
{
    if (ring.empty())
        return;
    HWY_DYNAMIC_DISPATCH (kavel::runCombLanes) (ring.data(), mask, position, sizes, last, input, damp, feedback, wetLeft, wetRight, length);
    position = (position + length) & mask;
}
#endif
