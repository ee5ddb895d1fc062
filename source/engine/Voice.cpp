#include "Voice.h"
#include "engine/FilterSweep.h"
#include "engine/VoiceLanes.h"
#include "engine/NoteExpression.h"

#include <limits>

#include "engine/engines/HarmonicCycle.h"
#include "engine/engines/OrganEngine.h"
#include "engine/engines/PluckedStringsEngine.h"
#include "engine/engines/StringLinePool.h"
#include "engine/engines/VocalTextureEngine.h"

static_assert (sizeof (Voice::stringLines[0]) / sizeof (float) == stringLineLength);
static_assert (sizeof (Voice::formantWeights[0]) / sizeof (float) == formantHarmonics);

namespace
{
constexpr int formantHarmonicNumbers[formantHarmonics] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };

// The expression a voice follows under MPE (its note's channel, or the mono modes' newest
// note's); null for plain MIDI.
const NoteExpression* expressionFor (const VoiceContext& context, int noteChannel)
{
    if (context.expression == nullptr)
        return nullptr;
    return &context.expression[context.expressionChannel >= 0 ? context.expressionChannel : noteChannel];
}
}

Voice::Voice (VoiceContext& c, float (*lines)[stringLineLength], float* cycle) : context (&c), stringLines (lines), harmonicCycle (cycle)
{
    if (stringLines == nullptr)
    {
        ownLines = std::make_unique<StringLinePool> (1);
        stringLines = ownLines->linesFor (0);
    }
    if (harmonicCycle == nullptr)
    {
        ownCycle = std::make_unique<HarmonicCyclePool> (1);
        harmonicCycle = ownCycle->tableFor (0);
    }
}

Voice::~Voice() = default;

bool Voice::canPlaySound (juce::SynthesiserSound*)
{
    return true;
}

void Voice::startNote (int midiNoteNumber, float newVelocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    const auto& settings = context->settings;
    noteStartStamp = ++context->noteCounter;
    noteChannel = 0;
    for (int c = 1; c <= 16; ++c)
        if (isPlayingChannel (c))
            noteChannel = c - 1;
    noteFrequency = context->tuning.frequency[(size_t) juce::jlimit (0, TuningTable::keys - 1, midiNoteNumber)];
    velocity = newVelocity;
    engine = juce::jlimit (0, (int) Engine::lastSynthesis, (int) settings.engine);
    noteTime = 0.0;
    motionPhase = 0.0;
    keptRotationBlock = 0;
    pitchWheelMoved (currentPitchWheelPosition);

    lineWriteIndex = 0;
    lineOrigin = -1;
    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    std::fill (std::begin (previousLineOutput), std::end (previousLineOutput), 0.0f);

    const float tone = settings.tone;
    envelopeSampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    attack = settings.attack;
    decay = settings.decay;
    sustain = settings.sustain;
    release = settings.release;

    const double sr = envelopeSampleRate;
    attackStep = attack > 0.0f ? (float) (1.0 / (attack * sr)) : -1.0f;
    decayStep = decay > 0.0f ? (float) ((1.0 - sustain) / (decay * sr)) : -1.0f;
    releaseStep = release > 0.0f ? (float) (sustain / (release * sr)) : -1.0f;

    // A retriggered voice rises from wherever its level is, so fast repeats do not click.
    if (envelopeState == Release && releaseStep <= 0.0f)
        envelopeLevel = 0.0f;

    if (attackStep > 0.0f)
    {
        envelopeState = Attack;
    }
    else if (decayStep > 0.0f)
    {
        envelopeLevel = 1.0f;
        envelopeState = Decay;
    }
    else
    {
        envelopeLevel = sustain;
        envelopeState = Sustain;
    }

    for (int i = 0; i < 4; ++i)
    {
        modulatorPhase[i] = 0.0;
        phase[i] = engine == Engine::bassLogDrum ? 0.0 : i * 0.173; // the drum wants all four to hit together
    }

    // The four lines hold the next 4 x 16384 noise samples; they are filled only where and
    // when the string reads them (fillStringLinesFor), so a chord does not stall the block.
    if (engine == Engine::pluckedStrings)
    {
        lineNoiseStart = noiseState;
        lineNoiseFrom = stringLineLength;
        lineTone = tone;
        noiseState = jumpNoise (noiseState, 4 * stringLineLength);
    }

    for (int k = 1; k <= formantHarmonics; ++k)
        formantWeights[0][k - 1] = formantWeight (k, noteFrequency, tone);
    harmonicCycleFilled = 0;
    harmonicCycleCount = -1;
    for (int row = 1; row < 4; ++row)
        std::copy (std::begin (formantWeights[0]), std::end (formantWeights[0]), formantWeights[row]);
}

void Voice::stopNote (float, bool allowTailOff)
{
    if (envelopeState != Idle)
    {
        if (release > 0.0f)
        {
            // Release from the level reached, so it always lasts the release time.
            envelopeState = Release;
            releaseStep = (float) (envelopeLevel / (release * envelopeSampleRate));
        }
        else
        {
            envelopeLevel = 0.0f;
            envelopeState = Idle;
        }
    }

    if (! allowTailOff)
    {
        envelopeLevel = 0.0f;
        envelopeState = Idle;
        clearCurrentNote();
    }
}

void Voice::pitchWheelMoved (int newPitchWheelValue)
{
    bendRatio = wheelPower (((newPitchWheelValue - 8192) / 8192.0 * 2.0) / 12.0);
}

void Voice::controllerMoved (int controllerNumber, int newControllerValue)
{
    if (controllerNumber == 1)
        modWheel = (float) newControllerValue / 127.0f;
}

// Inlined into the sample loop: it runs once per sample of every sounding voice.
inline float Voice::nextEnvelopeValue()
{
    switch (envelopeState)
    {
        case Attack:
            envelopeLevel += attackStep;
            if (envelopeLevel >= 1.0f)
            {
                envelopeLevel = 1.0f;
                envelopeState = decayStep > 0.0f ? Decay : Sustain;
            }
            return envelopeLevel;

        case Decay:
            envelopeLevel -= decayStep;
            if (envelopeLevel <= sustain)
            {
                envelopeLevel = sustain;
                envelopeState = Sustain;
            }
            return envelopeLevel;

        case Sustain:
            envelopeLevel = sustain;
            return sustain;

        case Release:
            envelopeLevel -= releaseStep;
            if (envelopeLevel <= 0.0f)
            {
                envelopeLevel = 0.0f;
                envelopeState = Idle;
            }
            return envelopeLevel;

        default:
            return 0.0f;
    }
}

float Voice::filterCoefficient (const BlockSettings& block) const
{
    return (float) sweptFilterCoefficient (ScalarSweepMath { 1.0 / envelopeSampleRate }, block.cutoff, block.motionDepth,
                                           (double) sine (motionPhase));
}

void Voice::touchStringLineStarts (int samples)
{
    for (int i = 0; i < 4; ++i)
        std::fill (stringLines[i], stringLines[i] + std::clamp (samples, 0, stringLineLength), 0.0f);
}

// Before the string has played a full line, it reads the noise behind the write position:
// at most the longest delay of this call back, plus the interpolation's neighbour.
void Voice::fillStringLinesFor (const BlockSettings& block, int numSamples)
{
    if (lineNoiseFrom == 0)
        return;

    const double glideAtEnd = block.glide * std::pow (block.glideMultiplier, numSamples);
    double longestDelay = 2.0;
    for (int i = 0; i < 4; ++i)
        for (const double glide : { block.glide, glideAtEnd })
        {
            const double u = std::min (0.45, glide * block.increment[i]);
            longestDelay = std::max (longestDelay, std::clamp (1.0 / u - 0.5, 2.0, 16380.0));
        }

    // The lines are circular: the note starts writing just past the span its first reads
    // cover, so a new note touches one short stretch at the start of each line (kept
    // resident by touchStringLineStarts) instead of both ends.
    if (lineOrigin < 0)
        lineOrigin = lineWriteIndex = ((int) std::ceil (longestDelay) + 5) & stringLineMask;

    const int written = (lineWriteIndex - lineOrigin) & stringLineMask;
    const int needed = std::max (0, stringLineLength + written - (int) std::ceil (longestDelay) - 4);
    if (needed < lineNoiseFrom)
    {
        for (int i = 0; i < 4; ++i)
            fillStringLinePart (stringLines[i], jumpNoise (lineNoiseStart, (std::uint32_t) (i * stringLineLength)),
                                lineTone, needed, lineNoiseFrom, lineOrigin);
        lineNoiseFrom = needed;
    }
}

// The harmonics below the aliasing limit, if all four sub-oscillators keep the same number
// of them throughout the call (always so while no glide runs); otherwise -1.
int Voice::steadyHarmonicCount (const BlockSettings& block, const int* harmonics, int available) const
{
    if (block.glideMultiplier != 1.0)
        return -1;

    int steady = -1;
    for (int i = 0; i < 4; ++i)
    {
        const double u = std::min (0.45, block.glide * block.increment[i]);
        int count = 0;
        while (count < available && harmonics[count] * u < 0.45)
            ++count;
        if (steady >= 0 && count != steady)
            return -1;
        steady = count;
    }
    return steady;
}

// The cycle table is built a quarter per call, so a chord's first block costs little; until
// it is complete the caller sums the harmonics directly.
bool Voice::harmonicCycleReady (int count, float tone, const int* harmonics, const float* weights, float divisor)
{
    if (count != harmonicCycleCount || tone != harmonicCycleTone)
    {
        harmonicCycleCount = count;
        harmonicCycleTone = tone;
        harmonicCycleFilled = 0;
    }

    if (harmonicCycleFilled < harmonicCycleLength)
    {
        const int end = std::min (harmonicCycleLength, harmonicCycleFilled + harmonicCycleLength / 4);
        buildHarmonicCycle (harmonicCycle, harmonics, weights, count, divisor, harmonicCycleFilled, end);
        harmonicCycleFilled = end;
        return false;
    }
    return true;
}

template <typename Engine>
void Voice::renderWith (Engine engineFormula, const BlockSettings& block, float* __restrict left, float* __restrict right, int numSamples)
{
    const double timeStep = 1.0 / envelopeSampleRate;
    const double motionStep = motionRate / envelopeSampleRate;
    double glide = block.glide;
    float coefficient = 0.0f;
    float lowLeft = filterState[0], lowRight = filterState[1];
    float outLeft = filterState[2], outRight = filterState[3];

    for (int n = 0; n < numSamples; ++n)
    {
        engineFormula.beginSample (noteTime);

        float sumLeft = 0.0f, sumRight = 0.0f;

        for (int i = 0; i < 4; ++i)
        {
            const double u = std::min (0.45, engineFormula.bend (glide * block.increment[i]));

            double carrier = phase[i] + u;
            if (carrier >= 1.0)
                carrier -= 1.0;
            phase[i] = carrier;

            const float s = engineFormula (i, carrier, modulatorPhase[i], u);
            sumLeft += block.leftWeight[i] * s;
            sumRight += block.rightWeight[i] * s;
        }

        motionPhase += motionStep;
        if (motionPhase >= 1.0)
            motionPhase -= 1.0;
        lineWriteIndex = (lineWriteIndex + 1) & stringLineMask;
        glide *= block.glideMultiplier;

        if ((n & (sweepInterval - 1)) == 0)
            coefficient = filterCoefficient (block);

        const float gain = nextEnvelopeValue() * velocity;

        lowLeft += (sumLeft - lowLeft) * coefficient;
        outLeft += (lowLeft - outLeft) * coefficient;
        lowRight += (sumRight - lowRight) * coefficient;
        outRight += (lowRight - outRight) * coefficient;
        left[n] += outLeft * gain;
        right[n] += outRight * gain;

        noteTime += timeStep;

        if (envelopeState == Idle || gain <= 0.0f)
        {
            envelopeLevel = 0.0f;
            envelopeState = Idle;
            clearCurrentNote();
            break;
        }
    }

    filterState[0] = lowLeft;
    filterState[1] = lowRight;
    filterState[2] = outLeft;
    filterState[3] = outRight;
}

Voice::BlockSettings Voice::readBlockSettings()
{
    const auto& settings = context->settings;
    BlockSettings block;
    block.cutoff = settings.cut;
    block.motionDepth = settings.motion + 0.25f * juce::jlimit (0.0f, 1.0f, modWheel + settings.modWheel);
    block.tone = settings.tone;
    block.decayTime = settings.decay;
    block.wave = (int) std::round (settings.wave);

    const float detune = settings.detune;
    const float width = settings.width;
    const int octave = (int) settings.octave;
    const float pitchBend = settings.pitchBend;
    const double sr = envelopeSampleRate;

    float levels[4], levelSum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        levels[i] = settings.levels[(size_t) i];
        levelSum += levels[i];
    }

    const float mixGain = 0.45f / std::max (1.0f, levelSum);
    const double pitch = noteFrequency * octavePower (octave + pitchBend / 12.0) * bendRatio;

    for (int i = 0; i < 4; ++i)
    {
        // Sub-oscillator 0 sits left and 3 right, detuned by -1.5 .. +1.5 times the detune.
        const float position = ((float) i - 1.5f) / 1.5f * width;
        block.leftWeight[i] = levels[i] * std::sqrt ((1.0f - position) * 0.5f) * mixGain;
        block.rightWeight[i] = levels[i] * std::sqrt ((1.0f + position) * 0.5f) * mixGain;
        block.increment[i] = std::min (0.45, pitch * detunePower[i] ((i - 1.5) * detune / 1200.0) / sr);
    }

    block.glide = glidePower (context->glideOffset / 12.0);
    block.glideMultiplier = glideStepPower (context->glideSlope / 12.0);

    // Pressure raises the level (up to +3.5 dB) and opens the filter (up to 1.5 octaves); slide
    // moves the filter an octave either way and, upwards, deepens its motion. At rest both
    // leave the sound as a plain keyboard plays it.
    if (const auto* e = expressionFor (*context, noteChannel); e != nullptr && (e->pressure != 0.0f || e->slide != 0.0f))
    {
        const float gain = 1.0f + 0.5f * e->pressure;
        for (int i = 0; i < 4; ++i)
        {
            block.leftWeight[i] *= gain;
            block.rightWeight[i] *= gain;
        }
        block.cutoff *= expressionCutoffPower (1.5 * e->pressure + e->slide);
        block.motionDepth += 0.5 * std::max (0.0f, e->slide);
    }
    block.cutoff = toneCutoff (block.cutoff, block.tone);
    return block;
}

int Voice::envelopeRunLength() const
{
    // A float step below 1 rounds by less than this, so a run this long cannot reach the
    // stage's end, and every gain in it is above zero.
    constexpr double roundingAllowance = 1.2e-7;
    if (velocity < 1.0e-20f) // the gain would be zero (or vanish below the smallest float)
        return 0;
    double distance = 0.0, step = 0.0;
    switch (envelopeState)
    {
        case Attack: distance = 1.0 - envelopeLevel; step = attackStep; break;
        case Decay: distance = envelopeLevel - sustain; step = decayStep; break;
        case Release: distance = envelopeLevel; step = releaseStep; break;
        case Sustain: return envelopeLevel == sustain && sustain * velocity > 0.0f ? std::numeric_limits<int>::max() : 0;
        default: return 0;
    }

    if (step <= 0.0)
        return 0;
    const double run = std::floor (distance / (step + roundingAllowance)) - 1.0;
    return run > 0.0 ? (int) std::min (run, 1.0e9) : 0;
}

float Voice::envelopeIncrement() const
{
    switch (envelopeState)
    {
        case Attack: return attackStep;
        case Decay: return -decayStep;
        case Release: return -releaseStep;
        default: return 0.0f;
    }
}

float Voice::nextEnvelopeGain()
{
    const float gain = nextEnvelopeValue() * velocity;
    if (envelopeState == Idle || gain <= 0.0f)
    {
        envelopeLevel = 0.0f;
        envelopeState = Idle;
        clearCurrentNote();
    }
    return gain;
}

int Voice::laneGroup (int numSamples)
{
    // Under MPE the note's channel bends it, by its zone's ranges.
    if (const auto* e = expressionFor (*context, noteChannel))
        bendRatio = expressionBendPower (e->bend / 12.0);
    blockSettings = readBlockSettings();
    if (engine == Engine::pluckedStrings)
    {
        // A gliding string's delay moves every sample; it renders alone.
        if (blockSettings.glideMultiplier != 1.0)
            return -1;
        fillStringLinesFor (blockSettings, numSamples);
        return engine;
    }
    if (engine != 4 && engine != 6)
        return engine;

    // Organ and Vocal Texture join the lanes once their cycle table is built for this call.
    if (engine == Engine::organ)
    {
        const OrganEngine organ (EngineInputs { blockSettings.tone });
        const int count = steadyHarmonicCount (blockSettings, organHarmonics, 5);
        float weightSum = 0.0f;
        for (int h = 0; h < count; ++h)
            weightSum += organ.weights[h];
        return count >= 0 && harmonicCycleReady (count, blockSettings.tone, organHarmonics, organ.weights, weightSum > 1.0f ? weightSum : 1.0f)
                   ? harmonicCycleLanes : -1;
    }

    const int count = steadyHarmonicCount (blockSettings, formantHarmonicNumbers, formantHarmonics);
    float weightSum = 0.0f;
    for (int k = 0; k < count; ++k)
        weightSum += formantWeights[0][k];
    return count >= 0 && harmonicCycleReady (count, 0.0f, formantHarmonicNumbers, formantWeights[0], std::max (0.7f, 0.65f * weightSum))
               ? harmonicCycleLanes : -1;
}

void Voice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isVoiceActive() || numSamples <= 0)
        return;

    jassert (buffer.getNumChannels() >= 2);

    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);
    const int group = laneGroup (numSamples);
    if (group >= 0)
    {
        Voice* self = this;
        renderVoiceLanes (&self, 1, group, left, right, numSamples);
    }
    else
    {
        renderAlone (left, right, numSamples);
    }
}

void Voice::renderAlone (float* left, float* right, int numSamples)
{
    keptRotationBlock = 0;
    const BlockSettings& block = blockSettings;
    const double sr = envelopeSampleRate;
    const EngineInputs inputs { block.tone, block.decayTime, velocity, sr };

    if (engine == Engine::pluckedStrings)
    {
        fillStringLinesFor (block, numSamples);
        const int writtenBefore = (lineWriteIndex - lineOrigin) & stringLineMask;
        renderWith (PluckedStringsEngine (inputs, stringLines, previousLineOutput, lineWriteIndex), block, left, right, numSamples);

        // Once the write position has gone round, every sample was written by the string.
        if (numSamples >= stringLineLength - writtenBefore)
            lineNoiseFrom = 0;
    }
    else if (engine == Engine::organ)
    {
        renderWith (OrganEngine (inputs), block, left, right, numSamples);
    }
    else if (engine == Engine::vocalTexture)
    {
        renderWith (VocalTextureEngine (formantWeights), block, left, right, numSamples);
    }
}
