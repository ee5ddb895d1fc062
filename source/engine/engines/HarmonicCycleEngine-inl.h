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

    HarmonicCycleEngine (D, const VoiceLaneBlock& block) : cycles (block.cycle) {}

    V operator() (D d, int, V phase, V&, V, V) const
    {
        const hn::RebindToSigned<D> di;
        const V position = hn::Mul (phase, hn::Set (d, (double) harmonicCycleLength));
        const auto index = hn::ConvertTo (di, position); // phase >= 0: truncation is the floor
        const V fraction = hn::Sub (position, hn::ConvertTo (d, index));

        // Every lane reads its own voice's table.
        HWY_ALIGN int64_t indices[maxVoiceLanes];
        HWY_ALIGN double here[maxVoiceLanes], next[maxVoiceLanes];
        hn::Store (index, di, indices);
        for (size_t l = 0; l < hn::Lanes (d); ++l)
        {
            const float* cycle = cycles[l];
            here[l] = cycle[indices[l] & (harmonicCycleLength - 1)];
            next[l] = cycle[(indices[l] + 1) & (harmonicCycleLength - 1)];
        }
        const V a = hn::Load (d, here);
        return hn::MulAdd (hn::Sub (hn::Load (d, next), a), fraction, a);
    }

    const float* const* cycles;
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
