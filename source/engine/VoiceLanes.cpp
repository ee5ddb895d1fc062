// The lane renderer is compiled once per instruction set; the processor's best is chosen at
// run time, so one binary runs on any x86-64 and uses AVX-512 or AVX2 where present.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <type_traits>

#include "engine/VoiceLaneBlock.h"
#include "engine/engines/AnalogEngine-inl.h"
#include "engine/FilterSweep-inl.h"
#include "engine/engines/BassLogDrumEngine-inl.h"
#include "engine/engines/BellsEngine-inl.h"
#include "engine/engines/ElectricKeysEngine-inl.h"
#include "engine/engines/HarmonicCycleEngine-inl.h"
#include "engine/engines/PluckedStringsLanes-inl.h"
#include "engine/engines/StringPadEngine-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kavel::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using LaneTag = hn::CappedTag<double, maxVoiceLanes>;

// The sums of a's lanes and of b's lanes, reduced together: the pairs side by side
// (a0 + a1, b0 + b1, a2 + a3, ...), then halves added down to two lanes.
#if HWY_TARGET == HWY_SCALAR
template <class D>
HWY_INLINE void sumLanesOfBoth (D, hn::Vec<D> a, hn::Vec<D> b, double& sumA, double& sumB)
{
    sumA = hn::GetLane (a);
    sumB = hn::GetLane (b);
}
#else
template <class D>
HWY_INLINE void halveToTwo (D, hn::Vec<D> v, double& first, double& second)
{
    if constexpr (hn::MaxLanes (D()) > 2)
    {
        const hn::Half<D> half;
        halveToTwo (half, hn::Add (hn::LowerHalf (half, v), hn::UpperHalf (half, v)), first, second);
    }
    else
    {
        first = hn::GetLane (v);
        second = hn::ExtractLane (v, 1);
    }
}

template <class D>
HWY_INLINE void sumLanesOfBoth (D d, hn::Vec<D> a, hn::Vec<D> b, double& sumA, double& sumB)
{
    halveToTwo (d, hn::Add (hn::InterleaveLower (d, a, b), hn::InterleaveUpper (d, a, b)), sumA, sumB);
}
#endif

// One pass of up to voiceLaneChunk samples: the sub-oscillators, the swept two one-pole filters
// and the gain of every lane, sample by sample as a lone voice computes them, added into the
// buffer. The envelope gains come prepared in the block; the voices' state goes back into it.
template <class Engine, bool Gliding>
void renderPass (VoiceLaneBlock& block, float* HWY_RESTRICT left, float* HWY_RESTRICT right, int numSamples)
{
    const LaneTag d;
    using V = hn::Vec<LaneTag>;
    const size_t lanes = hn::Lanes (d);
    Engine engine (d, block);
    static_assert (! (Gliding && std::is_same_v<Engine, PluckedStringsLanes<LaneTag>>), "a gliding string renders alone");

    const V one = hn::Set (d, 1.0), limit = hn::Set (d, 0.45);
    V phase[4], modulator[4], increment[4], leftWeight[4], rightWeight[4], steadyU[4], steadyInverse[4];
    for (int i = 0; i < 4; ++i)
    {
        phase[i] = hn::Load (d, block.phase[i]);
        modulator[i] = hn::Load (d, block.modulatorPhase[i]);
        increment[i] = hn::Load (d, block.increment[i]);
        leftWeight[i] = hn::Load (d, block.leftWeight[i]);
        rightWeight[i] = hn::Load (d, block.rightWeight[i]);
        steadyU[i] = hn::Min (limit, hn::Mul (hn::Set (d, block.glide), increment[i]));
        steadyInverse[i] = Engine::needsInverse ? hn::Div (one, steadyU[i]) : steadyU[i];
    }

    V lowLeft = hn::Load (d, block.filter[0]), lowRight = hn::Load (d, block.filter[1]);
    V outLeft = hn::Load (d, block.filter[2]), outRight = hn::Load (d, block.filter[3]);
    V glide = hn::Set (d, block.glide);
    const V glideMultiplier = hn::Set (d, block.glideMultiplier);
    FilterSweep<LaneTag> sweep (d, block);
    V coefficient = hn::Zero (d), keep = one;

    for (int n = 0; n < numSamples; ++n)
    {
        engine.beginSample (d);
        V sumLeft = hn::Zero (d), sumRight = hn::Zero (d);

        for (int i = 0; i < 4; ++i)
        {
            V u = steadyU[i], inverseU = steadyInverse[i];
            if constexpr (Gliding || Engine::bendsPitch)
            {
                u = hn::Min (limit, engine.bend (hn::Mul (glide, increment[i])));
                if constexpr (Engine::needsInverse)
                    inverseU = hn::Div (one, u);
            }

            V carrier = hn::Add (phase[i], u);
            carrier = hn::Sub (carrier, hn::IfThenElseZero (hn::Ge (carrier, one), one));
            phase[i] = carrier;

            const V s = engine (d, i, carrier, modulator[i], u, inverseU);
            sumLeft = hn::MulAdd (leftWeight[i], s, sumLeft);
            sumRight = hn::MulAdd (rightWeight[i], s, sumRight);
        }

        engine.endSample (d);
        if constexpr (Gliding)
            glide = hn::Mul (glide, glideMultiplier);

        if ((n & (sweepInterval - 1)) == 0)
        {
            coefficient = sweep.nextCoefficient (d, n == 0);
            keep = hn::Sub (one, coefficient);
        }

        // y += (x - y)·c written as y·(1 - c) + x·c: one fused step on each filter's own chain.
        lowLeft = hn::MulAdd (lowLeft, keep, hn::Mul (sumLeft, coefficient));
        outLeft = hn::MulAdd (outLeft, keep, hn::Mul (lowLeft, coefficient));
        lowRight = hn::MulAdd (lowRight, keep, hn::Mul (sumRight, coefficient));
        outRight = hn::MulAdd (outRight, keep, hn::Mul (lowRight, coefficient));

        // Lanes without a voice have zero gain and add nothing.
        const V gain = hn::Load (d, block.gains + (size_t) n * lanes);
        double sumOfLeft, sumOfRight;
        sumLanesOfBoth (d, hn::Mul (outLeft, gain), hn::Mul (outRight, gain), sumOfLeft, sumOfRight);
        left[n] += (float) sumOfLeft;
        right[n] += (float) sumOfRight;
    }

    engine.finish (d);
    sweep.finish (d, block, numSamples);
    for (int i = 0; i < 4; ++i)
    {
        hn::Store (phase[i], d, block.phase[i]);
        hn::Store (modulator[i], d, block.modulatorPhase[i]);
    }
    hn::Store (lowLeft, d, block.filter[0]);
    hn::Store (lowRight, d, block.filter[1]);
    hn::Store (outLeft, d, block.filter[2]);
    hn::Store (outRight, d, block.filter[3]);
    block.glide = hn::GetLane (glide);
}

template <class Engine>
void renderPassWith (VoiceLaneBlock& block, float* left, float* right, int numSamples)
{
    if (block.glideMultiplier != 1.0)
        renderPass<Engine, true> (block, left, right, numSamples);
    else
        renderPass<Engine, false> (block, left, right, numSamples);
}

void renderLanePass (VoiceLaneBlock& block, int group, float* left, float* right, int numSamples)
{
    switch (group)
    {
        case 0:
            if (block.wave <= 0)
                renderPassWith<AnalogEngine<LaneTag, 0>> (block, left, right, numSamples);
            else if (block.wave == 1)
                renderPassWith<AnalogEngine<LaneTag, 1>> (block, left, right, numSamples);
            else if (block.wave == 2)
                renderPassWith<AnalogEngine<LaneTag, 2>> (block, left, right, numSamples);
            else
                renderPassWith<AnalogEngine<LaneTag, 3>> (block, left, right, numSamples);
            break;
        case 1: renderPassWith<ElectricKeysEngine<LaneTag>> (block, left, right, numSamples); break;
        case 2: renderPassWith<BellsEngine<LaneTag>> (block, left, right, numSamples); break;
        case 5: renderPassWith<StringPadEngine<LaneTag>> (block, left, right, numSamples); break;
        case 3: renderPass<PluckedStringsLanes<LaneTag>, false> (block, left, right, numSamples); break;
        case 8: renderPassWith<HarmonicCycleEngine<LaneTag>> (block, left, right, numSamples); break;
        default: renderPassWith<BassLogDrumEngine<LaneTag>> (block, left, right, numSamples); break;
    }
}

// Envelope runs in which every lane's level only adds its increment: the same float additions
// and products a lone voice makes, side by side.
void envelopeRun (float* levels, const float* increments, const float* velocities, double* gains, int run)
{
    const LaneTag d;
    const hn::Rebind<float, LaneTag> df;
    const size_t lanes = hn::Lanes (d);
    auto level = hn::LoadU (df, levels);
    const auto increment = hn::LoadU (df, increments);
    const auto velocity = hn::LoadU (df, velocities);
    for (int n = 0; n < run; ++n)
    {
        level = hn::Add (level, increment);
        hn::Store (hn::PromoteTo (d, hn::Mul (level, velocity)), d, gains + (size_t) n * lanes);
    }
    hn::StoreU (level, df, levels);
}

int laneCount()
{
    return (int) hn::Lanes (LaneTag());
}

} // namespace kavel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "engine/VoiceLanes.h"
#include "engine/SineTable.h"
#include "engine/Voice.h"

#include <algorithm>

namespace kavel
{
HWY_EXPORT (renderLanePass);
HWY_EXPORT (laneCount);
HWY_EXPORT (envelopeRun);

int dispatchedLaneCount()
{
    return HWY_DYNAMIC_DISPATCH (laneCount)();
}

void dispatchedLanePass (VoiceLaneBlock& block, int group, float* left, float* right, int numSamples)
{
    HWY_DYNAMIC_DISPATCH (renderLanePass) (block, group, left, right, numSamples);
}
} // namespace kavel

int voiceLaneCount()
{
    return kavel::dispatchedLaneCount();
}

namespace kavel
{
// The gains of a pass: long runs side by side, single checked steps where a stage ends.
void fillGains (VoiceLaneBlock& block, Voice* const* voices, int size, int length)
{
    const int lanes = block.lanes;
    float levels[maxVoiceLanes] {}, increments[maxVoiceLanes] {}, velocities[maxVoiceLanes] {};

    for (int n = 0; n < length;)
    {
        int run = length - n;
        for (int l = 0; l < size; ++l)
            if (voices[l]->isVoiceActive())
                run = std::min (run, voices[l]->envelopeRunLength());

        if (run > 0)
        {
            for (int l = 0; l < size; ++l)
            {
                const bool active = voices[l]->isVoiceActive();
                levels[l] = active ? voices[l]->envelopeLevel : 0.0f;
                increments[l] = active ? voices[l]->envelopeIncrement() : 0.0f;
                velocities[l] = active ? voices[l]->velocity : 0.0f;
            }
            HWY_DYNAMIC_DISPATCH (envelopeRun) (levels, increments, velocities, block.gains + n * lanes, run);
            for (int l = 0; l < size; ++l)
                if (voices[l]->isVoiceActive())
                    voices[l]->envelopeLevel = levels[l];
            n += run;
        }
        else
        {
            for (int l = 0; l < lanes; ++l)
                block.gains[n * lanes + l] = l < size && voices[l]->isVoiceActive() ? voices[l]->nextEnvelopeGain() : 0.0;
            ++n;
        }
    }
}
} // namespace kavel

namespace
{
// Lanes past the group's voices repeat its first voice, silenced, so they compute nothing odd.
void loadGroup (VoiceLaneBlock& block, Voice* const* voices, int size)
{
    for (int l = 0; l < block.lanes; ++l)
    {
        Voice& voice = *voices[l < size ? l : 0];
        const auto& settings = voice.blockSettings;
        block.cycle[l] = voice.harmonicCycle;
        block.stringLines[l] = voice.stringLines;
        block.lineWrite[l] = voice.lineWriteIndex;
        block.velocity[l] = voice.velocity;
        block.motionPhase[l] = voice.motionPhase;
        block.motionDepth[l] = settings.motionDepth;
        block.cutoff[l] = settings.cutoff;
        for (int i = 0; i < 4; ++i)
        {
            block.phase[i][l] = voice.phase[i];
            block.modulatorPhase[i][l] = voice.modulatorPhase[i];
            block.increment[i][l] = settings.increment[i];
            block.leftWeight[i][l] = settings.leftWeight[i];
            block.rightWeight[i][l] = settings.rightWeight[i];
            block.filter[i][l] = voice.filterState[i];
            block.previousLineOutput[i][l] = voice.previousLineOutput[i];
        }
    }

    // What the group shares: the same instrument's parameters and glide.
    const Voice& first = *voices[0];
    const auto& shared = first.blockSettings;
    block.wave = shared.wave;
    block.tone = shared.tone;
    block.decay = shared.decayTime;
    block.timeStep = 1.0 / first.envelopeSampleRate;
    block.glide = shared.glide;
    block.glideMultiplier = shared.glideMultiplier;
}

// A steady Analog sine turns a rotation; the engine starts it from each voice's phase unless
// the rotations are ready here. Under MPE, where a block is rendered in several short calls
// whose expression moves the steps, a voice carries its rotation on from call to call and
// works out a step's sine only when the step changes. It starts again from its phase every
// `resyncBlocks` blocks, so rounding cannot build up over a long note.
constexpr std::uint64_t resyncBlocks = 32;

// The step, in cycles, sub-oscillator i of lane l turns by each sample, as the engine takes it.
double rotationStep (const VoiceLaneBlock& block, int i, int l)
{
    return std::min (0.45, block.glide * block.increment[i][l]);
}

bool rotatesSine (int group, const VoiceLaneBlock& block)
{
    return group == 0 && block.wave <= 0 && block.glideMultiplier == 1.0;
}

std::uint64_t expressionBlockOf (const Voice& voice)
{
    return voice.context != nullptr && voice.context->carryRotations ? voice.context->expressionBlock : 0;
}

void carryRotations (VoiceLaneBlock& block, Voice* const* voices, int size)
{
    for (int l = 0; l < block.lanes; ++l)
    {
        Voice& voice = *voices[l < size ? l : 0];
        const auto now = expressionBlockOf (voice);
        const bool kept = voice.keptRotationBlock != 0 && now - voice.rotationStartBlock < resyncBlocks;
        if (! kept && l < size)
            voice.rotationStartBlock = now;
        for (int i = 0; i < 4; ++i)
        {
            auto& rotation = block.rotation[i];
            const double step = rotationStep (block, i, l);
            if (kept)
            {
                rotation[0][l] = voice.keptRotation[i][0];
                rotation[1][l] = voice.keptRotation[i][1];
            }
            else
            {
                sinCosCycles (block.phase[i][l], rotation[1][l], rotation[0][l]);
            }
            if (voice.keptRotationBlock != 0 && voice.keptRotationStep[i] == step)
            {
                rotation[2][l] = voice.keptRotation[i][2];
                rotation[3][l] = voice.keptRotation[i][3];
            }
            else
            {
                sinCosCycles (step, rotation[3][l], rotation[2][l]);
            }
        }
    }
    block.rotationReady = true;
}

void keepRotations (const VoiceLaneBlock& block, int group, Voice* const* voices, int size)
{
    const bool keep = rotatesSine (group, block) && block.rotationReady;
    for (int l = 0; l < size; ++l)
    {
        Voice& voice = *voices[l];
        voice.keptRotationBlock = keep ? expressionBlockOf (voice) : 0;
        if (voice.keptRotationBlock == 0)
            continue;
        for (int i = 0; i < 4; ++i)
        {
            for (int k = 0; k < 4; ++k)
                voice.keptRotation[i][k] = block.rotation[i][k][l];
            voice.keptRotationStep[i] = rotationStep (block, i, l);
        }
    }
}

void storeGroup (const VoiceLaneBlock& block, Voice* const* voices, int size, int numSamples)
{
    for (int l = 0; l < size; ++l)
    {
        Voice& voice = *voices[l];
        if (voice.engine == Engine::pluckedStrings)
        {
            // Once the write position has gone round, every sample was written by the string.
            if (numSamples >= stringLineLength - ((voice.lineWriteIndex - voice.lineOrigin) & stringLineMask))
                voice.lineNoiseFrom = 0;
            voice.lineWriteIndex = block.lineWrite[l];
        }
        for (int i = 0; i < 4; ++i)
        {
            voice.phase[i] = block.phase[i][l];
            voice.modulatorPhase[i] = block.modulatorPhase[i][l];
            voice.filterState[i] = (float) block.filter[i][l];
            voice.previousLineOutput[i] = (float) block.previousLineOutput[i][l];
        }
        voice.motionPhase = block.motionPhase[l];
    }
}
} // namespace

void renderVoiceLanes (Voice* const* voices, int count, int group, float* left, float* right, int numSamples)
{
    const int lanes = voiceLaneCount();

    for (int first = 0; first < count; first += lanes)
    {
        const int size = std::min (lanes, count - first);
        VoiceLaneBlock block;
        block.lanes = lanes;
        block.voices = size;
        loadGroup (block, voices + first, size);
        if (rotatesSine (group, block) && expressionBlockOf (*voices[first]) != 0)
            carryRotations (block, voices + first, size);

        for (int done = 0; done < numSamples; done += voiceLaneChunk)
        {
            const int length = std::min (voiceLaneChunk, numSamples - done);
            for (int l = 0; l < lanes; ++l)
                block.noteTime[l] = voices[first + (l < size ? l : 0)]->noteTime;
            kavel::fillGains (block, voices + first, size, length);
            block.passLength = length;

            kavel::dispatchedLanePass (block, group, left + done, right + done, length);
            for (int l = 0; l < size; ++l)
                voices[first + l]->noteTime += length * block.timeStep;
        }

        storeGroup (block, voices + first, size, numSamples);
        keepRotations (block, group, voices + first, size);
    }
}

#endif // HWY_ONCE
