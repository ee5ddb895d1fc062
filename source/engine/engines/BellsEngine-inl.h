// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_BELLS_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_BELLS_ENGINE_INL_H
#undef KAVEL_BELLS_ENGINE_INL_H
#else
#define KAVEL_BELLS_ENGINE_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// FM with an inharmonic modulator that is also heard on its own as a decaying partial.
template <class D>
struct BellsEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;

    BellsEngine (D d, const VoiceLaneBlock& block)
        : ratio (hn::Set (d, 0.756 * block.tone + 2.0)),
          indexScale (hn::Set (d, 0.9 * block.tone)),
          strike (d, block, 0.4 * block.decay + 0.08),
          partial (d, block, 0.5 * block.decay + 0.2)
    {
    }

    void beginSample (D d)
    {
        index = hn::Mul (indexScale, strike.next());
        partialLevel = hn::Mul (hn::Set (d, 0.25), partial.next());
    }

    V operator() (D d, int, V phase, V& modulator, V u, V) const
    {
        modulator = wrapPhase (hn::MulAdd (u, ratio, modulator));
        const V m = sineOfPhase (d, modulator);
        const V c = sineLanes (d, hn::MulAdd (index, m, phase));
        return hn::MulAdd (partialLevel, m, hn::Mul (hn::Set (d, 0.75), c));
    }

    V ratio, indexScale;
    DecayLanes<D> strike, partial;
    V index, partialLevel;
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
