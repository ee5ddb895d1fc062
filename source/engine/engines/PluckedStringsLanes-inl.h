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
        }
        // One gather reads every lane's line when the lines lie within 32-bit float offsets of
        // the first (voices of one instrument are allocated together); otherwise lane by lane.
        const float* base = block.stringLines[0][0];
        gatherBase = base;
        gatherable = true;
        for (int i = 0; i < 4; ++i)
        {
            HWY_ALIGN int32_t offsets[maxVoiceLanes] {};
            for (size_t l = 0; l < hn::Lanes (d); ++l)
            {
                const auto* line = block.stringLines[std::min ((int) l, block.voices - 1)][i];
                const auto bytes = (std::intptr_t) line - (std::intptr_t) base;
                const auto floats = bytes / (std::intptr_t) sizeof (float);
                gatherable = gatherable && bytes % (std::intptr_t) sizeof (float) == 0 && floats > -(1 << 30) && floats < (1 << 30);
                offsets[l] = gatherable ? (int32_t) floats : 0;
            }
            lineOffset[i] = hn::Load (hn::Rebind<int32_t, D>(), offsets);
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

        V here, next;
        if (gatherable)
        {
            const hn::Rebind<float, D> df;
            const auto mask = hn::Set (di, stringLineMask);
            here = hn::PromoteTo (d, hn::GatherIndex (df, gatherBase, hn::Add (hn::And (index, mask), lineOffset[i])));
            next = hn::PromoteTo (d, hn::GatherIndex (df, gatherBase, hn::Add (hn::And (hn::Add (index, hn::Set (di, 1)), mask), lineOffset[i])));
        }
        else
        {
            HWY_ALIGN int32_t indices[maxVoiceLanes];
            HWY_ALIGN double hereValues[maxVoiceLanes] {}, nextValues[maxVoiceLanes] {};
            hn::Store (index, di, indices);
            for (int l = 0; l < block.voices; ++l)
            {
                const float* line = block.stringLines[l][i];
                hereValues[l] = line[indices[l] & stringLineMask];
                nextValues[l] = line[(indices[l] + 1) & stringLineMask];
            }
            here = hn::Load (d, hereValues);
            next = hn::Load (d, nextValues);
        }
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
    hn::Vec<hn::Rebind<int32_t, D>> lineOffset[4];
    const float* gatherBase = nullptr;
    bool gatherable = false;
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
