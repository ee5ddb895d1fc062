// Compiled once per instruction set (foreach_target), hence the toggling guard.
#if defined(KAVEL_LANE_MATH_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KAVEL_LANE_MATH_INL_H
#undef KAVEL_LANE_MATH_INL_H
#else
#define KAVEL_LANE_MATH_INL_H
#endif

#include "engine/SineTable.h"
#include "engine/VoiceLaneBlock.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// sin(2π·phase) by a polynomial: within 1e-7 of the exact value, closer than the interpolated
// table the scalar engines read.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V sineOfPhase (D d, V phase)
{
    // phase in [0, 1). t in [-0.5, 0.5), where sin(2πx) = -sin(2πt); then folded into [-0.25, 0.25].
    const V half = hn::Set (d, 0.5), quarter = hn::Set (d, 0.25);
    V t = hn::Sub (phase, half);
    t = hn::IfThenElse (hn::Gt (t, quarter), hn::Sub (half, t), t);
    t = hn::IfThenElse (hn::Lt (t, hn::Neg (quarter)), hn::Sub (hn::Neg (half), t), t);

    const V a = hn::Mul (t, hn::Set (d, -6.283185307179586)); // the sign of -sin(2πt) folded in
    const V a2 = hn::Mul (a, a);
    V p = hn::Set (d, -1.0 / 39916800.0);
    p = hn::MulAdd (p, a2, hn::Set (d, 1.0 / 362880.0));
    p = hn::MulAdd (p, a2, hn::Set (d, -1.0 / 5040.0));
    p = hn::MulAdd (p, a2, hn::Set (d, 1.0 / 120.0));
    p = hn::MulAdd (p, a2, hn::Set (d, -1.0 / 6.0));
    p = hn::MulAdd (p, a2, hn::Set (d, 1.0));
    return hn::Mul (p, a);
}

// x - floor(x): a phase that has run past a whole cycle, back in [0, 1).
template <class V>
HWY_INLINE V wrapPhase (V x)
{
    return hn::Sub (x, hn::Floor (x));
}

// sin(2πx) for any x.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V sineLanes (D d, V x)
{
    return sineOfPhase (d, wrapPhase (x));
}

// exp(-t / timeConstant) from each lane's note time on, by multiplying once per sample.
template <class D>
struct DecayLanes
{
    using V = hn::Vec<D>;

    DecayLanes (D d, const VoiceLaneBlock& block, double timeConstant)
    {
        HWY_ALIGN double start[maxVoiceLanes] {};
        for (int l = 0; l < block.lanes; ++l)
        {
            start[l] = std::exp (-block.noteTime[l] / timeConstant);
            if (start[l] < 1.0e-200)
                start[l] = 0.0; // long gone; keeps the products out of slow denormals
        }
        value = hn::Load (d, start);
        ratio = hn::Set (d, std::exp (-block.timeStep / timeConstant));
    }

    V next()
    {
        const V current = value;
        value = hn::Mul (value, ratio);
        return current;
    }

    V value, ratio;
};

// sin(2π·phase) for a phase that steps by the same increment every sample, by turning
// (cos, sin) through the step's angle: four operations a sample instead of a polynomial. It
// starts from the exact phase at each render call, so its rounding cannot build up.
template <class D>
struct SineRotation
{
    using V = hn::Vec<D>;

    SineRotation() = default;
    SineRotation (D d, const double* phase, const double* increment, double glide)
    {
        HWY_ALIGN double c[maxVoiceLanes], s[maxVoiceLanes], stepC[maxVoiceLanes], stepS[maxVoiceLanes];
        for (size_t l = 0; l < hn::Lanes (d); ++l)
        {
            sinCosCycles (phase[l], s[l], c[l]);
            sinCosCycles (std::min (0.45, glide * increment[l]), stepS[l], stepC[l]);
        }
        cosine = hn::Load (d, c);
        sine = hn::Load (d, s);
        stepCosine = hn::Load (d, stepC);
        stepSine = hn::Load (d, stepS);
    }

    // Where an earlier pass of the same call left it.
    SineRotation (D d, const double (&kept)[4][maxVoiceLanes])
        : cosine (hn::Load (d, kept[0])), sine (hn::Load (d, kept[1])), stepCosine (hn::Load (d, kept[2])), stepSine (hn::Load (d, kept[3]))
    {
    }

    void keep (D d, double (&kept)[4][maxVoiceLanes]) const
    {
        hn::Store (cosine, d, kept[0]);
        hn::Store (sine, d, kept[1]);
        hn::Store (stepCosine, d, kept[2]);
        hn::Store (stepSine, d, kept[3]);
    }

    // The sine one step on.
    V next()
    {
        const V turned = hn::MulAdd (sine, stepCosine, hn::Mul (cosine, stepSine));
        cosine = hn::MulSub (cosine, stepCosine, hn::Mul (sine, stepSine));
        sine = turned;
        return turned;
    }

    V cosine, sine, stepCosine, stepSine;
};

// Reads from one float table per lane (each voice's own): one gather instruction when the
// tables lie within 32-bit offsets of the first (voices of one instrument are allocated
// together), otherwise lane by lane. Lanes past `count` read nothing and give zero.
template <class D>
struct LaneTables
{
    using V = hn::Vec<D>;
    using Indices = hn::Vec<hn::Rebind<int32_t, D>>;

    LaneTables() = default;
    LaneTables (D d, const float* const* laneTables, int count) : voices (count)
    {
        base = laneTables[0];
        HWY_ALIGN int32_t lineOffsets[maxVoiceLanes] {};
        for (size_t l = 0; l < hn::Lanes (d); ++l)
        {
            tables[l] = laneTables[std::min ((int) l, count - 1)];
            const auto bytes = (std::intptr_t) tables[l] - (std::intptr_t) base;
            const auto floats = bytes / (std::intptr_t) sizeof (float);
            gatherable = gatherable && bytes % (std::intptr_t) sizeof (float) == 0 && floats > -(1 << 30) && floats < (1 << 30);
            lineOffsets[l] = gatherable ? (int32_t) floats : 0;
        }
        offsets = hn::Load (hn::Rebind<int32_t, D>(), lineOffsets);
    }

    // Each lane's table at its own index (already within the table).
    V read (D d, Indices index) const
    {
        if (gatherable)
            return hn::PromoteTo (d, hn::GatherIndex (hn::Rebind<float, D>(), base, hn::Add (index, offsets)));

        HWY_ALIGN int32_t indices[maxVoiceLanes];
        HWY_ALIGN double values[maxVoiceLanes] {};
        hn::Store (index, hn::Rebind<int32_t, D>(), indices);
        for (int l = 0; l < voices; ++l)
            values[l] = tables[l][indices[l]];
        return hn::Load (d, values);
    }

    const float* base = nullptr;
    const float* tables[maxVoiceLanes] {};
    Indices offsets;
    int voices = 0;
    bool gatherable = true;
};

// What a lane engine does when it has nothing special to do; engines hide these by name.
template <class D>
struct LaneDefaults
{
    using V = hn::Vec<D>;
    static constexpr bool bendsPitch = false;
    static constexpr bool needsInverse = false; // reads 1/u (band-limited steps)

    void beginSample (D) {}
    void endSample (D) {}
    void finish (D) {}
    V bend (V increment) const { return increment; }
};

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
