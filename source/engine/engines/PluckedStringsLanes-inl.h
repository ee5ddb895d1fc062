// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_PLUCKED_STRINGS_LANES_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_PLUCKED_STRINGS_LANES_INL_H
#undef KAVEL_PLUCKED_STRINGS_LANES_INL_H
#else
#define KAVEL_PLUCKED_STRINGS_LANES_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"
#include "engine/engines/PluckedStringsEngine.h"

#include <algorithm>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Karplus-Strong in lanes: each lane's four delay lines are its own voice's, read and written
// one lane at a time; the pitch holds still for the pass (a gliding string renders alone).
template <class D>
struct PluckedStringsLanes : LaneDefaults<D>
{
    using V = hn::Vec<D>;

    PluckedStringsLanes (D d, VoiceLaneBlock& laneBlock) : block (laneBlock)
    {
        const double decaySamples = std::max ((float) block.decay, 0.1f) / block.timeStep;
        for (int i = 0; i < 4; ++i)
        {
            const V u = hn::Min (hn::Set (d, 0.45), hn::Mul (hn::Set (d, block.glide), hn::Load (d, block.increment[i])));
            const V lineDelay = hn::Min (hn::Max (hn::Sub (hn::Div (hn::Set (d, 1.0), u), hn::Set (d, 0.5)), hn::Set (d, 2.0)), hn::Set (d, 16380.0));
            HWY_ALIGN double delays[maxVoiceLanes], feedbacks[maxVoiceLanes];
            hn::Store (lineDelay, d, delays);
            for (size_t l = 0; l < hn::Lanes (d); ++l)
                feedbacks[l] = std::exp (-3.0 * delays[l] / decaySamples) * 0.5;
            delay[i] = lineDelay;
            halfFeedback[i] = hn::Load (d, feedbacks);
            previous[i] = hn::Load (d, block.previousLineOutput[i]);

            const float* laneLines[maxVoiceLanes];
            for (int l = 0; l < maxVoiceLanes; ++l)
                laneLines[l] = block.stringLines[std::min (l, block.voices - 1)][i];
            lines[i] = LaneTables<D> (d, laneLines, block.voices);
        }

        HWY_ALIGN double positions[maxVoiceLanes];
        for (size_t l = 0; l < hn::Lanes (d); ++l)
            positions[l] = block.lineWrite[l];
        writePosition = hn::Load (d, positions);
    }

    V operator() (D d, int i, V, V&, V, V)
    {
        V readPosition = hn::Sub (writePosition, delay[i]);
        readPosition = hn::Add (readPosition, hn::IfThenElseZero (hn::Lt (readPosition, hn::Zero (d)), hn::Set (d, (double) stringLineLength)));
        const hn::Rebind<int32_t, D> di;
        const auto index = hn::DemoteTo (di, readPosition); // positive: truncation is the floor
        const V f = hn::Sub (readPosition, hn::PromoteTo (d, index));

        const auto mask = hn::Set (di, stringLineMask);
        const V here = lines[i].read (d, hn::And (index, mask));
        const V next = lines[i].read (d, hn::And (hn::Add (index, hn::Set (di, 1)), mask));
        const V x = hn::MulAdd (next, f, hn::Mul (here, hn::Sub (hn::Set (d, 1.0), f)));

        HWY_ALIGN double written[maxVoiceLanes];
        hn::Store (hn::Mul (halfFeedback[i], hn::Add (previous[i], x)), d, written);
        for (int l = 0; l < block.voices; ++l)
            block.stringLines[l][i][block.lineWrite[l]] = (float) written[l];

        previous[i] = hn::PromoteTo (d, hn::DemoteTo (hn::Rebind<float, D>(), x)); // the line keeps floats
        return hn::Mul (hn::Set (d, 2.8), x);
    }

    void endSample (D d)
    {
        for (int l = 0; l < block.voices; ++l)
            block.lineWrite[l] = (block.lineWrite[l] + 1) & stringLineMask;
        writePosition = hn::Add (writePosition, hn::Set (d, 1.0));
        writePosition = hn::Sub (writePosition, hn::IfThenElseZero (hn::Ge (writePosition, hn::Set (d, (double) stringLineLength)), hn::Set (d, (double) stringLineLength)));
    }

    void finish (D d)
    {
        for (int i = 0; i < 4; ++i)
            hn::Store (previous[i], d, block.previousLineOutput[i]);
    }

    VoiceLaneBlock& block;
    V delay[4], halfFeedback[4], previous[4], writePosition;
    LaneTables<D> lines[4];
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
