// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_FILTER_SWEEP_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_FILTER_SWEEP_INL_H
#undef KAVEL_FILTER_SWEEP_INL_H
#else
#define KAVEL_FILTER_SWEEP_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"

#include <hwy/contrib/math/math-inl.h>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The filter's cutoff swept by the motion LFO, for every lane: one coefficient per 16 samples,
// 1 - exp(-2π·cutoff / rate) rounded to float as a lone voice computes it.
template <class D>
struct FilterSweep
{
    using V = hn::Vec<D>;

    FilterSweep (D d, const VoiceLaneBlock& block)
        : phase (hn::Load (d, block.motionPhase)),
          depth (hn::Mul (hn::Set (d, 0.45), hn::Load (d, block.motionDepth))),
          cutoff (hn::Load (d, block.cutoff)),
          step (hn::Set (d, 0.35 * block.timeStep)),
          highest (hn::Set (d, 0.45 / block.timeStep)),
          toExponent (hn::Set (d, -2.0 * 3.141592653589793 * block.timeStep))
    {
    }

    // The LFO moves a sample before the first coefficient of a pass, then 16 between them.
    V nextCoefficient (D d, bool first)
    {
        advance (d, first ? step : hn::Mul (step, hn::Set (d, 16.0)));
        const V swept = hn::Mul (cutoff, hn::MulAdd (depth, sineOfPhase (d, phase), hn::Set (d, 1.0)));
        const V clamped = hn::Min (hn::Max (swept, hn::Set (d, 40.0)), highest);
        const V coefficient = hn::Sub (hn::Set (d, 1.0), hn::Exp (d, hn::Mul (toExponent, clamped)));
        return hn::PromoteTo (d, hn::DemoteTo (hn::Rebind<float, D>(), coefficient));
    }

    // The rest of the pass's LFO movement, so the next pass starts where a lone voice would.
    void finish (D d, VoiceLaneBlock& block, int numSamples)
    {
        advance (d, hn::Mul (step, hn::Set (d, (double) ((numSamples - 1) & 15))));
        hn::Store (phase, d, block.motionPhase);
    }

private:
    void advance (D d, V by)
    {
        const V one = hn::Set (d, 1.0);
        phase = hn::Add (phase, by);
        phase = hn::Sub (phase, hn::IfThenElseZero (hn::Ge (phase, one), one));
    }

    V phase, depth, cutoff, step, highest, toExponent;
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
