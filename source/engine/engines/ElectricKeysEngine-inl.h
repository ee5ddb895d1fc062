// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_ELECTRIC_KEYS_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_ELECTRIC_KEYS_ENGINE_INL_H
#undef KAVEL_ELECTRIC_KEYS_ENGINE_INL_H
#else
#define KAVEL_ELECTRIC_KEYS_ENGINE_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Two-operator FM with an integer ratio; the index fades with the strike envelope and
// scales with velocity, so hard notes bark and soft ones stay round.
template <class D>
struct ElectricKeysEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;

    ElectricKeysEngine (D d, const VoiceLaneBlock& block)
        : ratio (hn::Set (d, std::round (3.0f * (float) block.tone) + 1.0f)),
          indexScale (hn::Set (d, 1.4 * block.tone + 0.08)),
          velocity (hn::Load (d, block.velocity)),
          strike (d, block, 0.4 * block.decay + 0.08),
          fade (d, block, 2.0)
    {
    }

    void beginSample (D d)
    {
        index = hn::Mul (velocity, hn::Mul (indexScale, strike.next()));
        amplitude = hn::MulAdd (hn::Set (d, 0.35), fade.next(), hn::Set (d, 0.65));
    }

    V operator() (D d, int, V phase, V& modulator, V u, V) const
    {
        modulator = wrapPhase (hn::MulAdd (u, ratio, modulator));
        return hn::Mul (sineLanes (d, hn::MulAdd (index, sineOfPhase (d, modulator), phase)), amplitude);
    }

    V ratio, indexScale, velocity;
    DecayLanes<D> strike, fade;
    V index, amplitude;
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
