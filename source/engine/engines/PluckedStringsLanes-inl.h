// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_PLUCKED_STRINGS_LANES_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_PLUCKED_STRINGS_LANES_INL_H
#undef KAVEL_PLUCKED_STRINGS_LANES_INL_H
#else
#define KAVEL_PLUCKED_STRINGS_LANES_INL_H
#endif

#include "engine/engines/LaneMath-inl.h"
#include "engine/engines/PluckedStringsEngine.h"

#include <hwy/cache_control.h>

#include <algorithm>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Karplus-Strong in lanes. The pitch holds still for the pass (a gliding string renders
// alone), so each voice's string runs ahead a short stretch at a time along its own lines,
// whole vectors of samples at once, and the lanes then read the staged outputs sample by sample.
// A stretch is shorter than the shortest delay, so it never reads what it writes itself.
template <class D>
struct PluckedStringsLanes : LaneDefaults<D>
{
    using V = hn::Vec<D>;
    static constexpr int stageLength = 32;

    PluckedStringsLanes (D, VoiceLaneBlock& laneBlock) : block (laneBlock), remaining (laneBlock.passLength)
    {
        const double decaySamples = std::max ((float) block.decay, 0.1f) / block.timeStep;
        double shortest = 16380.0;
        for (int l = 0; l < block.voices; ++l)
            for (int i = 0; i < 4; ++i)
            {
                const double u = std::min (0.45, block.glide * block.increment[i][l]);
                delay[i][l] = std::min (std::max (1.0 / u - 0.5, 2.0), 16380.0);
                halfFeedback[i][l] = std::exp (-3.0 * delay[i][l] / decaySamples) * 0.5;
                shortest = std::min (shortest, delay[i][l]);
            }
        stretch = std::clamp ((int) shortest - 1, 1, stageLength);
    }

    void beginSample (D d)
    {
        if (position == staged)
            stage (d);
    }

    V operator() (D d, int i, V, V&, V, V)
    {
        return hn::Load (d, outputs[i] + (size_t) position * hn::Lanes (d));
    }

    void endSample (D) { ++position; }

    void stage (D d)
    {
        const size_t lanes = hn::Lanes (d);
        staged = std::min (stretch, remaining);
        remaining -= staged;
        position = 0;

        // Every string first, then the outputs gathered into lanes: reading a value just after
        // storing it as part of a vector stalls the processor.
        for (int l = 0; l < block.voices; ++l)
        {
            // The next stretch's reads and writes are far apart in 24 x 4 lines: ask for them now.
            const int ahead = block.lineWrite[l] + staged + stretch;
            for (int i = 0; i < 4; ++i)
            {
                hwy::Prefetch (block.stringLines[l][i] + (ahead & stringLineMask));
                hwy::Prefetch (block.stringLines[l][i] + ((ahead - (int) delay[i][l]) & stringLineMask));
            }
            for (int i = 0; i < 4; ++i)
            {
                values[l][i][0] = block.previousLineOutput[i][l]; // the sample before, as the line kept it
                runString (d, l, i, values[l][i] + 1);
            }
            block.lineWrite[l] = (block.lineWrite[l] + staged) & stringLineMask;
        }
        for (int i = 0; i < 4; ++i)
        {
            for (int l = 0; l < block.voices; ++l)
            {
                block.previousLineOutput[i][l] = (float) values[l][i][staged];
                for (int n = 0; n < staged; ++n)
                    outputs[i][(size_t) n * lanes + (size_t) l] = 2.8 * values[l][i][n + 1];
            }
            for (size_t l = (size_t) block.voices; l < lanes; ++l)
                for (int n = 0; n < staged; ++n)
                    outputs[i][(size_t) n * lanes + l] = 0.0;
        }
    }

    // One voice's line over the stretch: x[n] is what the string reads at sample n, x[-1] the
    // sample before. Each written sample feeds back the one before it as a float, as the line
    // keeps it.
    void runString (D d, int l, int i, double* x)
    {
        const hn::Rebind<float, D> df;
        const int lanes = (int) hn::Lanes (d);
        float* line = block.stringLines[l][i];
        const double feedback = halfFeedback[i][l];

        for (int n = 0; n < staged;)
        {
            const int write = (block.lineWrite[l] + n) & stringLineMask;
            double readPosition = write - delay[i][l];
            if (readPosition < 0.0)
                readPosition += stringLineLength;
            const int k = (int) readPosition;
            const double f = readPosition - k;

            // Whole vectors while neither the reads (one sample back included) nor the writes
            // wrap round the line. The sample before each is recomputed from the same line
            // values, which gives the same bits as keeping it.
            const int fits = k == 0 ? 0 : std::min ({ staged - n, stringLineLength - write, stringLineLength - 1 - k });
            const int run = std::max (1, fits); // a sample at the line's ends goes alone
            const int vectors = fits - fits % lanes;
            const V fraction = hn::Set (d, f), rest = hn::Set (d, 1.0 - f), half = hn::Set (d, feedback);
            const auto firstLane = hn::FirstN (d, 1);
            for (int m = 0; m < vectors; m += lanes)
            {
                const float* read = line + k + m;
                const V earlier = hn::PromoteTo (d, hn::LoadU (df, read - 1));
                const V here = hn::PromoteTo (d, hn::LoadU (df, read));
                const V next = hn::PromoteTo (d, hn::LoadU (df, read + 1));
                const V value = hn::MulAdd (next, fraction, hn::Mul (here, rest));
                V before = hn::MulAdd (here, fraction, hn::Mul (earlier, rest));
                if (m == 0)
                    before = hn::IfThenElse (firstLane, hn::Set (d, x[n - 1]), before);
                before = hn::PromoteTo (d, hn::DemoteTo (df, before)); // as the line keeps it
                hn::StoreU (hn::DemoteTo (df, hn::Mul (half, hn::Add (before, value))), df, line + write + m);
                hn::StoreU (value, d, x + n + m);
            }
            for (int m = vectors; m < run; ++m)
            {
                const int at = (k + m) & stringLineMask;
                const double here = line[at], next = line[(at + 1) & stringLineMask];
                const double value = next * f + here * (1.0 - f);
                line[(write + m) & stringLineMask] = (float) (feedback * ((float) x[n + m - 1] + value));
                x[n + m] = value;
            }
            n += run;
        }
    }

    VoiceLaneBlock& block;
    int remaining, stretch = 1, staged = 0, position = 0;
    double delay[4][maxVoiceLanes] {}, halfFeedback[4][maxVoiceLanes] {};
    HWY_ALIGN double outputs[4][stageLength * maxVoiceLanes];
    double values[maxVoiceLanes][4][stageLength + 1];
};
} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
