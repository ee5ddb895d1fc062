// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_STRING_PAD_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_STRING_PAD_ENGINE_INL_H
#undef KAVEL_STRING_PAD_ENGINE_INL_H
#else
#define KAVEL_STRING_PAD_ENGINE_INL_H
#endif

#include "engine/engines/BandLimitedStep-inl.h"
#include "engine/engines/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Saw, square and sine blend; each sub-oscillator has its own slow amplitude shimmer.
template <class D>
struct StringPadEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;
    static constexpr bool needsInverse = true;

    StringPadEngine (D d, const VoiceLaneBlock& block)
        : sawLevel (hn::Set (d, 0.3 * block.tone + 0.55)),
          sineLevel (hn::Set (d, 0.3 * (1.0 - block.tone))),
          timeStep (hn::Set (d, block.timeStep)),
          nextNoteTime (hn::Load (d, block.noteTime))
    {
    }

    void beginSample (D)
    {
        noteTime = nextNoteTime;
        nextNoteTime = hn::Add (nextNoteTime, timeStep);
    }

    V operator() (D d, int i, V phase, V&, V u, V inverseU) const
    {
        const V shimmer = hn::MulAdd (hn::Set (d, 0.06), sineLanes (d, hn::Mul (hn::Set (d, 0.9 + 0.13 * i), noteTime)), hn::Set (d, 0.94));
        V blend = hn::Mul (hn::Set (d, 0.15), bandLimitedSquareLanes (d, phase, u, inverseU));
        blend = hn::MulAdd (sawLevel, bandLimitedSawLanes (d, phase, u, inverseU), blend);
        blend = hn::MulAdd (sineLevel, sineOfPhase (d, phase), blend);
        return hn::Mul (shimmer, blend);
    }

    V sawLevel, sineLevel, timeStep, nextNoteTime;
    V noteTime = nextNoteTime;
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
