// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_ANALOG_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_ANALOG_ENGINE_INL_H
#undef KAVEL_ANALOG_ENGINE_INL_H
#else
#define KAVEL_ANALOG_ENGINE_INL_H
#endif

#include "engine/engines/BandLimitedStep-inl.h"
#include "engine/engines/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Classic waveforms: 0 sine, 1 saw, 2 triangle (not band-limited), 3 square.
template <class D, int Wave>
struct AnalogEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;
    static constexpr bool needsInverse = Wave == 1 || Wave >= 3;

    AnalogEngine (D d, VoiceLaneBlock& laneBlock) : block (laneBlock), rotating (Wave <= 0 && laneBlock.glideMultiplier == 1.0)
    {
        if (rotating)
            for (int i = 0; i < 4; ++i)
                rotation[i] = block.rotationReady ? SineRotation<D> (d, block.rotation[i])
                                                  : SineRotation<D> (d, block.phase[i], block.increment[i], block.glide);
    }

    void finish (D d)
    {
        if (! rotating)
            return;
        for (int i = 0; i < 4; ++i)
            rotation[i].keep (d, block.rotation[i]);
        block.rotationReady = true;
    }

    V operator() (D d, int i, V phase, V&, V u, V inverseU)
    {
        if constexpr (Wave <= 0)
            return rotating ? rotation[i].next() : sineOfPhase (d, phase);
        else if constexpr (Wave == 1)
            return bandLimitedSawLanes (d, phase, u, inverseU);
        else if constexpr (Wave == 2)
            return hn::NegMulAdd (hn::Set (d, 4.0), hn::Abs (hn::Sub (phase, hn::Set (d, 0.5))), hn::Set (d, 1.0));
        else
            return bandLimitedSquareLanes (d, phase, u, inverseU);
    }

    // A steady sine turns instead of evaluating a polynomial (no glide moves its step).
    VoiceLaneBlock& block;
    const bool rotating;
    SineRotation<D> rotation[4];
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
