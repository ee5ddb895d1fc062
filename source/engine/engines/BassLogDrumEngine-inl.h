// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_BASS_LOG_DRUM_ENGINE_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_BASS_LOG_DRUM_ENGINE_INL_H
#undef KAVEL_BASS_LOG_DRUM_ENGINE_INL_H
#else
#define KAVEL_BASS_LOG_DRUM_ENGINE_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"

// Computes a two-operator FM drum sample for a whole vector of voices at once. beginSample must
// run first in each sample: it steps both decays once and sets the pitchFactor and index that bend
// and operator() then read. The modulator phase belongs to the caller and carries over between
// samples.
HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// FM whose pitch starts up to 1.38 times high and falls to the note within ~35 ms.
template <class D>
struct BassLogDrumEngine : LaneDefaults<D>
{
    using V = hn::Vec<D>;
    static constexpr bool bendsPitch = true;

    BassLogDrumEngine (D d, const VoiceLaneBlock& block)
        : dropDepth (hn::Set (d, 0.35 * block.tone + 0.03)),
          indexScale (hn::Set (d, 1.2 * block.tone)),
          drop (d, block, 0.035),
          fm (d, block, 0.1 * block.decay + 0.025)
    {
    }

    void beginSample (D d)
    {
        // At tone 0.5 the depth is 0.205, so a new note starts 1.205 times high.
        pitchFactor = hn::MulAdd (dropDepth, drop.next(), hn::Set (d, 1.0));
        index = hn::Mul (indexScale, fm.next());
    }

    V bend (V increment) const { return hn::Mul (increment, pitchFactor); }

    V operator() (D d, int, V phase, V& modulator, V u, V) const
    {
        // Wrapped because sineOfPhase needs a phase in [0, 1).
        modulator = wrapPhase (hn::MulAdd (hn::Set (d, 2.0), u, modulator));
        return sineLanes (d, hn::MulAdd (index, sineOfPhase (d, modulator), phase));
    }

    V dropDepth, indexScale;
    DecayLanes<D> drop, fm;
    V pitchFactor, index;
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
