// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_FILTER_SWEEP_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_FILTER_SWEEP_INL_H
#undef KAVEL_FILTER_SWEEP_INL_H
#else
#define KAVEL_FILTER_SWEEP_INL_H
#endif

#include "engine/FilterSweep.h"
#include "engine/engines/LaneMath-inl.h"

#include <hwy/contrib/math/math-inl.h>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The arithmetic of sweptFilterCoefficient on a vector of lanes; the rounding to float keeps
// the lanes on the coefficients a lone voice would use.
template <class D>
struct LaneSweepMath
{
    using Value = hn::Vec<D>;
    D d;
    double timeStep;

    Value constant (double x) const { return hn::Set (d, x); }
    static Value mul (Value a, Value b) { return hn::Mul (a, b); }
    static Value mulAdd (Value a, Value b, Value c) { return hn::MulAdd (a, b, c); }
    static Value sub (Value a, Value b) { return hn::Sub (a, b); }
    static Value min (Value a, Value b) { return hn::Min (a, b); }
    static Value max (Value a, Value b) { return hn::Max (a, b); }
    Value exp (Value x) const { return hn::Exp (d, x); }
    Value toFloat (Value x) const { return hn::PromoteTo (d, hn::DemoteTo (hn::Rebind<float, D>(), x)); }
};

// The filter's cutoff swept by the motion LFO, for every lane: one coefficient per
// sweepInterval samples.
template <class D>
struct FilterSweep
{
    using V = hn::Vec<D>;

    FilterSweep (D d, const VoiceLaneBlock& block)
        : math { d, block.timeStep },
          phase (hn::Load (d, block.motionPhase)),
          depth (hn::Load (d, block.motionDepth)),
          cutoff (hn::Load (d, block.cutoff)),
          step (hn::Set (d, motionRate * block.timeStep))
    {
    }

    // The LFO moves a sample before the first coefficient of a pass, then sweepInterval
    // samples between them.
    V nextCoefficient (D d, bool first)
    {
        advance (d, first ? step : hn::Mul (step, hn::Set (d, (double) sweepInterval)));
        return sweptFilterCoefficient (math, cutoff, depth, sineOfPhase (d, phase));
    }

    // The rest of the pass's LFO movement, so the next pass starts where a lone voice would.
    void finish (D d, VoiceLaneBlock& block, int numSamples)
    {
        advance (d, hn::Mul (step, hn::Set (d, (double) ((numSamples - 1) % sweepInterval))));
        hn::Store (phase, d, block.motionPhase);
    }

private:
    void advance (D d, V by)
    {
        const V one = hn::Set (d, 1.0);
        phase = hn::Add (phase, by);
        phase = hn::Sub (phase, hn::IfThenElseZero (hn::Ge (phase, one), one));
    }

    LaneSweepMath<D> math;
    V phase, depth, cutoff, step;
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
