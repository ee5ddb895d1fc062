// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_BAND_LIMITED_STEP_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_BAND_LIMITED_STEP_INL_H
#undef KAVEL_BAND_LIMITED_STEP_INL_H
#else
#define KAVEL_BAND_LIMITED_STEP_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Two-sample polynomial correction for a unit step at phase 0; u is the phase increment.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V bandLimitedStepLanes (D d, V t, V u, V inverseU)
{
    const V one = hn::Set (d, 1.0);
    const V justAfter = hn::Sub (hn::Mul (t, inverseU), one);          // 2x - x² - 1 = -(x - 1)²
    const V justBefore = hn::MulAdd (hn::Sub (t, one), inverseU, one); // x² + 2x + 1 = (x + 1)²
    return hn::Add (hn::IfThenElseZero (hn::Lt (t, u), hn::Neg (hn::Mul (justAfter, justAfter))),
                    hn::IfThenElseZero (hn::Gt (t, hn::Sub (one, u)), hn::Mul (justBefore, justBefore)));
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V bandLimitedSawLanes (D d, V phase, V u, V inverseU)
{
    return hn::Sub (hn::MulAdd (hn::Set (d, 2.0), phase, hn::Set (d, -1.0)), bandLimitedStepLanes (d, phase, u, inverseU));
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V bandLimitedSquareLanes (D d, V phase, V u, V inverseU)
{
    const V one = hn::Set (d, 1.0), half = hn::Set (d, 0.5);
    V halfCycleLater = hn::Add (phase, half);
    halfCycleLater = hn::Sub (halfCycleLater, hn::IfThenElseZero (hn::Ge (halfCycleLater, one), one));
    const V level = hn::IfThenElse (hn::Lt (phase, half), one, hn::Neg (one));
    return hn::Sub (hn::Add (level, bandLimitedStepLanes (d, phase, u, inverseU)), bandLimitedStepLanes (d, halfCycleLater, u, inverseU));
}

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
