// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_HARMONIC_CYCLE_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_HARMONIC_CYCLE_ENGINE_INL_H
#undef KAVEL_HARMONIC_CYCLE_ENGINE_INL_H
#else
#define KAVEL_HARMONIC_CYCLE_ENGINE_INL_H
#endif

#include "engine/engines/HarmonicCycle.h"
#include "engine/engines/LaneMath-inl.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Reads each lane's cycle table (see HarmonicCycle.h) with linear interpolation.
template <class D>
struct HarmonicCycleEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;

    HarmonicCycleEngine (D d, const VoiceLaneBlock& block) : cycles (d, block.cycle, block.voices) {}

    V operator() (D d, int, V phase, V&, V, V) const
    {
        const hn::Rebind<int32_t, D> di;
        const V position = hn::Mul (phase, hn::Set (d, (double) harmonicCycleLength));
        const auto index = hn::DemoteTo (di, position); // phase >= 0: truncation is the floor
        const V fraction = hn::Sub (position, hn::PromoteTo (d, index));

        const auto mask = hn::Set (di, harmonicCycleLength - 1);
        const V a = cycles.read (d, hn::And (index, mask));
        const V b = cycles.read (d, hn::And (hn::Add (index, hn::Set (di, 1)), mask));
        return hn::MulAdd (hn::Sub (b, a), fraction, a);
    }

    LaneTables<D> cycles;
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
