/*
 * Renders one note with one of eight synthesis formulas and mixes it into a stereo buffer.
 * Starting a note latches the engine, the envelope, the string noise and the formant weights from
 * the shared context; each render call then reads the live parameters into a block of settings and
 * hands the engine's formula to one templated sample loop. That loop advances four detuned
 * sub-oscillators, gets a sample for each from the formula, filters the left and right sums and
 * applies the envelope. As the output serves for comparison, the order of operations and the
 * choice of float or double are part of the behaviour.
 */
#pragma once

// The synthesis voice as it was before its engines were optimised, kept verbatim as the
// reference the fast voice must match. Only names differ: everything lives in `reference`.

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/VoiceContext.h"
#include "engine/SineTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace reference
{
// The original table lookup, with its floor().
inline float sine (double x)
{
    // x counts whole cycles, not radians, and taking off the floor wraps negative phases too: 0.25
    // gives f = 1024, -0.25 gives 3072. The masks close the cycle, so entry 4095 blends into entry
    // 0; they also catch a tiny negative x whose fraction rounds up to 1.
    const double f = (x - std::floor (x)) * 4096.0;
    const int i = (int) f;
    const float w = (float) (f - i);
    const float a = sineTable[(size_t) (i & 4095)];
    const float b = sineTable[(size_t) ((i + 1) & 4095)];
    return a + (b - a) * w;
}




// Values every engine formula may read; taken from the parameters once per render call.
struct EngineInputs
{
    float tone = 0.0f;
    float decay = 0.0f;
    float velocity = 0.0f;
    double sampleRate = 44100.0;
};

// What an engine does when it has nothing special to do: no per-sample set-up, the pitch
// is not bent and the modulator phase is left alone. Engines hide these by name.
struct EngineDefaults
{
    // True makes the sample loop wrap the modulator phase after each formula call; engines without
    // a modulator are spared that work.
    static constexpr bool usesModulator = false;

    // Nothing here is virtual. The sample loop is instantiated on the concrete engine type, so an
    // engine's own member is found first; called through a reference to this base, the default
    // would run instead.
    void beginSample (double /*noteTime*/) {}
    double bend (double increment) const { return increment; }
};

// Two-sample polynomial correction for a unit step at phase 0; u is the phase increment.
inline double bandLimitedStep (double t, double u)
{
    // Just after the step the correction fades from -1 at t = 0 to 0 at t = u: with u = 0.01, t =
    // 0.005 gives 1 - 0.25 - 1 = -0.25. With u = 0 neither branch is entered, so nothing divides
    // by zero.
    if (t < u)
    {
        const double x = t / u;
        return 2.0 * x - x * x - 1.0;
    }

    // The mirror image before the next step, rising from 0 towards 1. The two ranges stay apart as
    // long as u is at most 0.5, and the sample loop limits it to 0.45.
    if (t > 1.0 - u)
    {
        const double x = (t - 1.0) / u;
        return x * x + 2.0 * x + 1.0;
    }

    return 0.0;
}

inline double bandLimitedSaw (double phase, double u)
{
    // The bare ramp falls from 1 to -1 at the wrap. At phase 0 the correction turns -1 into -1 + 1
    // = 0, the middle of the fall.
    return 2.0 * phase - 1.0 - bandLimitedStep (phase, u);
}

inline double bandLimitedSquare (double phase, double u)
{
    // A square has two edges per cycle, up at 0 and down at 0.5, so the correction is added for
    // one and subtracted for the other. The second needs the phase counted from its own edge: 0.7
    // becomes 0.2.
    double halfCycleLater = phase + 0.5;
    if (halfCycleLater >= 1.0)
        halfCycleLater -= 1.0;

    return (phase < 0.5 ? 1.0 : -1.0) + bandLimitedStep (phase, u) - bandLimitedStep (halfCycleLater, u);
}


// Classic waveforms: 0 sine, 1 saw, 2 triangle (not band-limited), 3 square.
template <int Wave>
struct AnalogEngine : EngineDefaults
{
    float operator() (int, double phase, double&, double u) const
    {
        if constexpr (Wave <= 0)
            return sine (phase);
        else if constexpr (Wave == 1)
            return (float) bandLimitedSaw (phase, u);
        else if constexpr (Wave == 2)
            return (float) (1.0 - 4.0 * std::abs (phase - 0.5));
        else
            return (float) bandLimitedSquare (phase, u);
    }
};


// FM whose pitch starts up to 1.38 times high and falls to the note within ~35 ms.
struct BassLogDrumEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    explicit BassLogDrumEngine (const EngineInputs& in)
        : dropDepth (0.35 * in.tone + 0.03),
          indexScale (1.2 * in.tone),
          indexTime (0.1 * in.decay + 0.025)
    {
    }

    void beginSample (double t)
    {
        // Set once per sample, so all four sub-oscillators share one bend and one index. At full
        // tone the factor starts at 1.38 and is about 1.14 after 35 ms.
        pitchFactor = 1.0 + dropDepth * std::exp (-t / 0.035);
        index = indexScale * std::exp (-t / indexTime);
    }

    double bend (double increment) const { return increment * pitchFactor; }

    float operator() (int, double phase, double& modulator, double u) const
    {
        // u is the increment after bending, so the modulator falls along with the carrier and
        // stays at twice its frequency.
        modulator += 2.0 * u;
        return sine (phase + index * sine (modulator));
    }

    double dropDepth, indexScale, indexTime;
    double pitchFactor = 1.0, index = 0.0;
};


// FM with an inharmonic modulator that is also heard on its own as a decaying partial.
struct BellsEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    // The constants added to both times keep them above zero when decay is 0; otherwise t = 0
    // would divide zero by zero.
    explicit BellsEngine (const EngineInputs& in)
        : ratio (0.756 * in.tone + 2.0),
          indexScale (0.9 * in.tone),
          strikeTime (0.4 * in.decay + 0.08),
          partialTime (0.5 * in.decay + 0.2)
    {
    }

    void beginSample (double t)
    {
        index = indexScale * std::exp (-t / strikeTime);
        partialLevel = 0.25 * std::exp (-t / partialTime);
    }

    float operator() (int, double phase, double& modulator, double u) const
    {
        modulator += u * ratio;
        const float m = sine (modulator);
        const float c = sine (phase + index * m);
        // The partial starts at 0.25 and the carrier has 0.75, so together they stay within the
        // range of a single sine.
        return (float) (partialLevel * m + 0.75 * c);
    }

    double ratio, indexScale, strikeTime, partialTime;
    double index = 0.0, partialLevel = 0.0;
};


// Two-operator FM with an integer ratio; the index fades with the strike envelope and
// scales with velocity, so hard notes bark and soft ones stay round.
struct ElectricKeysEngine : EngineDefaults
{
    static constexpr bool usesModulator = true;

    // The ratio runs from 1 to 4 in whole steps: tone 0.5 gives round (1.5) + 1 = 3. Sidebands of
    // a whole-number ratio fall on harmonics of the note.
    explicit ElectricKeysEngine (const EngineInputs& in)
        : ratio (std::round (3.0f * in.tone) + 1.0f),
          indexScale (1.4 * in.tone + 0.08),
          strikeTime (0.4 * in.decay + 0.08),
          velocity (in.velocity)
    {
    }

    void beginSample (double t)
    {
        index = indexScale * std::exp (-t / strikeTime);
        // Falls from 1 towards 0.65 with a time constant of 2 s, whatever the decay setting, on
        // top of the voice's own envelope.
        amplitude = 0.35 * std::exp (-0.5 * t) + 0.65;
    }

    float operator() (int, double phase, double& modulator, double u) const
    {
        modulator += u * ratio;
        return (float) (sine (phase + velocity * index * sine (modulator)) * amplitude);
    }

    double ratio, indexScale, strikeTime;
    float velocity;
    double index = 0.0, amplitude = 1.0;
};


// Five drawbar-like harmonics; a harmonic that would alias (h·u ≥ 0.45) is left out.
struct OrganEngine : EngineDefaults
{
    explicit OrganEngine (const EngineInputs& in)
        : weights { 1.0f, 0.65f, 0.55f * in.tone, 0.25f * in.tone, 0.18f * in.tone }
    {
    }

    float operator() (int, double phase, double&, double u) const
    {
        static constexpr int harmonics[5] = { 1, 2, 3, 4, 6 };
        float sum = 0.0f, weightSum = 0.0f;

        // The harmonics ascend, so the loop may stop at the first one that is too high: u = 0.12
        // lets 1, 2 and 3 through (0.36) and stops at 4 (0.48). At u = 0.45 not even the
        // fundamental passes, and the result is 0.
        for (int h = 0; h < 5 && harmonics[h] * u < 0.45; ++h)
        {
            sum += weights[h] * sine (harmonics[h] * phase);
            weightSum += weights[h];
        }

        // Divides only when the weights in use exceed 1, so a lone fundamental keeps its level.
        return weightSum > 1.0f ? sum / weightSum : sum;
    }

    float weights[5];
};



constexpr int stringLineLength = 16384; // a power of two, so indices wrap with a mask
constexpr int stringLineMask = stringLineLength - 1;

// Fills one string line with low-passed xorshift noise (the pluck). The noise state carries
// on to the next line and the next note, so repeated notes never sound identical.
inline void fillStringLine (float* line, std::uint32_t& noiseState, float tone)
{
    const double smoothing = 0.78 * tone + 0.18;
    double s = 0.0;

    for (int n = 0; n < stringLineLength; ++n)
    {
        // The state must never be 0, since xorshift turns 0 into 0 and the noise would freeze at
        // -1. From the voice's starting value of 17 it cannot get there.
        std::uint32_t x = noiseState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noiseState = x;

        // Maps the 32-bit range to -1 up to just under 1.
        const double noise = x * (1.0 / 2147483648.0) - 1.0;
        s += (noise - s) * smoothing;
        line[n] = (float) (0.75 * s);
    }
}

// Karplus-Strong: one delay line per sub-oscillator, read with linear interpolation and fed
// back through a two-point average whose gain sets the string's decay time.
struct PluckedStringsEngine : EngineDefaults
{
    // Takes pointers and a reference into the voice, not copies. The sample loop gets the engine
    // by value, yet that copy writes to the same lines and sees the write index move. The 0.1 s
    // minimum keeps the later division by decaySamples away from zero.
    PluckedStringsEngine (const EngineInputs& in, float (*stringLines)[stringLineLength], float* previousOutputs, const int& lineWriteIndex)
        : lines (stringLines),
          previous (previousOutputs),
          writeIndex (lineWriteIndex),
          decaySamples (std::max (in.decay, 0.1f) * in.sampleRate)
    {
    }

    float operator() (int i, double, double&, double u)
    {
        // The half sample makes up for the delay of the two-point average below: 440 Hz at 44100
        // gives 100.23 - 0.5 = 99.73. The lower limit keeps both interpolated samples behind the
        // write position, the upper one keeps the delay shorter than the line.
        const double delay = std::clamp (1.0 / u - 0.5, 2.0, 16380.0);

        double readPosition = writeIndex - delay;
        // Write index 10 with a delay of 99.73 gives -89.73, which wraps to 16294.27.
        while (readPosition < 0.0)
            readPosition += stringLineLength;

        const int k = (int) readPosition;
        const double f = readPosition - k;
        float* line = lines[i];
        const double x = line[(k + 1) & stringLineMask] * f + line[k & stringLineMask] * (1.0 - f);

        // The exp only changes with the pitch, so it is redone only when the delay moves.
        if (delay != cachedDelay[i])
        {
            cachedDelay[i] = delay;
            // Gain per trip round the loop, chosen so that the level reaches exp (-3), about 5 %,
            // after decaySamples: a delay of 100 with 1 s at 44100 gives 0.9932.
            cachedFeedback[i] = std::exp (-3.0 * delay / decaySamples);
        }

        // previous must be read here before the next line replaces it. Averaging the last two
        // reads is what darkens the string a little on each trip.
        line[writeIndex] = (float) (cachedFeedback[i] * 0.5 * (previous[i] + x));
        previous[i] = (float) x;
        return (float) (2.8 * x);
    }

    float (*lines)[stringLineLength];
    float* previous;
    const int& writeIndex;
    double decaySamples;
    // No clamped delay equals -1, so the first sample of each sub-oscillator computes its gain.
    // The engine is built anew for each render call, and the cache lasts no longer than that.
    double cachedDelay[4] { -1.0, -1.0, -1.0, -1.0 };
    double cachedFeedback[4] {};
};


// Saw, square and sine blend; each sub-oscillator has its own slow amplitude shimmer.
struct StringPadEngine : EngineDefaults
{
    explicit StringPadEngine (const EngineInputs& in)
        : sawLevel (0.3 * in.tone + 0.55),
          sineLevel (0.3 * (1.0 - in.tone))
    {
    }

    void beginSample (double t) { noteTime = t; }

    float operator() (int i, double phase, double&, double u) const
    {
        // Swings between 0.88 and 1, at 0.9, 1.03, 1.16 and 1.29 Hz for the four sub-oscillators,
        // so they drift against each other. It follows the note's own time and starts alike on
        // each note.
        const double shimmer = 0.06 * sine ((0.9 + 0.13 * i) * noteTime) + 0.94;
        const double blend = 0.15 * bandLimitedSquare (phase, u) + sawLevel * bandLimitedSaw (phase, u) + sineLevel * sine (phase);
        return (float) (shimmer * blend);
    }

    double sawLevel, sineLevel;
    double noteTime = 0.0;
};


constexpr int formantHarmonics = 20;

// Weight of harmonic k (1-based) of a note: two formant peaks that move with tone, a floor,
// and a 1/sqrt(k) tilt.
inline float formantWeight (int k, double noteFrequency, float tone)
{
    // Tone 0 puts the peaks at 330 and 900 Hz, tone 1 at 980 and 1850 Hz. For harmonic 1 of a 440
    // Hz note at tone 0, first is 0.55 and second about -1.39, giving 0.74 + 0.08 + 0.12, about
    // 0.94.
    const double f = k * noteFrequency;
    const double first = (f - (330.0 + 650.0 * tone)) / 200.0;
    const double second = (f - (900.0 + 950.0 * tone)) / 330.0;
    return (float) ((std::exp (-first * first) + 0.55 * std::exp (-second * second) + 0.12) / std::sqrt ((double) k));
}

// Up to 20 harmonics shaped by the formant weights latched at note start. This is the
// heaviest engine, so the table lookup is done inline: the phases are never negative here,
// which makes the floor() of sine() unnecessary while giving the same result.
struct VocalTextureEngine : EngineDefaults
{
    explicit VocalTextureEngine (const float (*formantWeights)[formantHarmonics])
        : weights (formantWeights)
    {
    }

    float operator() (int i, double phase, double&, double u) const
    {
        const float* w = weights[i];
        float sum = 0.0f, weightSum = 0.0f;

        // With u = 0.04 harmonic 11 (0.44) still sounds and 12 (0.48) ends the loop.
        for (int k = 1; k <= formantHarmonics && k * u < 0.45; ++k)
        {
            // The phase is below 1, so the position stays below 20 * 4096 = 81920 and fits an int;
            // the masks fold it back into the table.
            const double position = k * phase * 4096.0;
            const int index = (int) position;
            const float fraction = (float) (position - index);
            const float a = sineTable[(size_t) (index & 4095)];
            const float b = sineTable[(size_t) ((index + 1) & 4095)];
            sum += w[k - 1] * (a + (b - a) * fraction);
            weightSum += w[k - 1];
        }

        // The lower limit of 0.7 keeps a few weak harmonics from being blown up to full level, and
        // gives a plain 0 when no harmonic fits.
        return sum / std::max (0.7f, 0.65f * weightSum);
    }

    const float (*weights)[formantHarmonics];
};

// One note of one of the eight synthesis engines.
class Voice : public juce::SynthesiserVoice
{
public:
    explicit Voice (VoiceContext& c);

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    enum EnvelopeState { Idle = 0, Attack, Decay, Sustain, Release };

    // Taken from a counter in the shared context, so a higher stamp means a later start.
    std::uint64_t noteStartStamp = 0;
    VoiceContext* context;
    int envelopeState = Idle;
    float attack = 0.1f, decay = 0.1f, sustain = 1.0f, release = 0.1f;
    double envelopeSampleRate = 44100.0;
    float envelopeLevel = 0.0f;
    // Level change per sample. A value of zero or less does not move the level: it tells the state
    // changes to skip that stage.
    float attackStep = 1.0f / 4410.0f, decayStep = 0.0f, releaseStep = 1.0f / 4410.0f;
    double phase[4] {};
    double modulatorPhase[4] {};
    float filterState[4] {};
    // The four lines take 256 KiB in each voice, whichever engine plays.
    float stringLines[4][16384] {};
    int lineWriteIndex = 0;
    float previousLineOutput[4] {};
    float formantWeights[4][20] {};
    std::uint32_t noiseState = 17;
    double noteFrequency = 440.0;
    double bendRatio = 1.0;
    double noteTime = 0.0;
    double motionPhase = 0.0;
    float velocity = 1.0f;
    float modWheel = 0.0f;
    // Latched at note start, so a new engine setting waits for the next note, whereas the waveform
    // is read again on each render call.
    int engine = 0;

private:
    // Everything the sample loop needs, read from the parameters once per render call.
    struct BlockSettings
    {
        // Cycles per sample, before glide and the engine's bend.
        double increment[4];
        float leftWeight[4], rightWeight[4]; // level, pan and mix gain together
        double glide, glideMultiplier;
        double cutoff, motionDepth;
        float tone;
    };

    template <typename Engine>
    void renderWith (Engine engineFormula, const BlockSettings& block, float* left, float* right, int numSamples);

    float nextEnvelopeValue();
    float filterCoefficient (const BlockSettings& block) const;
};

// Only the address is kept, so the context has to outlive the voice.
inline Voice::Voice (VoiceContext& c) : context (&c) {}

inline bool Voice::canPlaySound (juce::SynthesiserSound*)
{
    return true;
}

inline void Voice::startNote (int midiNoteNumber, float newVelocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    const auto& settings = context->settings;
    noteStartStamp = ++context->noteCounter;
    noteFrequency = juce::MidiMessage::getMidiNoteInHertz (midiNoteNumber);
    velocity = newVelocity;
    engine = juce::jlimit (0, 7, (int) settings.engine);
    noteTime = 0.0;
    motionPhase = 0.0;
    // A note struck while the wheel is off centre has to start bent, so the ratio is set now
    // instead of at the next wheel message.
    pitchWheelMoved (currentPitchWheelPosition);

    lineWriteIndex = 0;
    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    std::fill (std::begin (previousLineOutput), std::end (previousLineOutput), 0.0f);

    const float tone = settings.tone;
    envelopeSampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    attack = settings.attack;
    decay = settings.decay;
    sustain = settings.sustain;
    release = settings.release;

    const double sr = envelopeSampleRate;
    // An attack of 0.01 s at 44100 rises by 1/441 per sample. A time of 0 gives the -1 marker, and
    // a sustain of 1 gives a decay step of 0, which skips the decay as well.
    attackStep = attack > 0.0f ? (float) (1.0 / (attack * sr)) : -1.0f;
    decayStep = decay > 0.0f ? (float) ((1.0 - sustain) / (decay * sr)) : -1.0f;
    // Assumes a release from the sustain level; stopNote replaces it with a step from the level
    // actually reached.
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
        // Without an attack the level jumps straight to the top, where the decay begins.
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
        // The other engines spread the four start phases at 0, 0.173, 0.346 and 0.519 of a cycle.
        phase[i] = engine == 7 ? 0.0 : i * 0.173; // the drum wants all four to hit together
    }

    // Whole lines are filled, not just one period, so a read at any delay finds noise from the
    // first sample on. That is 65536 noise steps inside the note start.
    if (engine == 3)
        for (auto& line : stringLines)
            fillStringLine (line, noiseState, tone);

    // All four rows come out the same, because the weights depend on the undetuned note and not on
    // the sub-oscillator.
    for (auto& row : formantWeights)
        for (int k = 1; k <= formantHarmonics; ++k)
            row[k - 1] = formantWeight (k, noteFrequency, tone);
}

inline void Voice::stopNote (float, bool allowTailOff)
{
    if (envelopeState != Idle)
    {
        if (release > 0.0f)
        {
            // Release from the level reached, so it always lasts the release time.
            envelopeState = Release;
            // From level 0.5 with a release of 0.2 s at 44100 this is 0.5 / 8820 per sample.
            releaseStep = (float) (envelopeLevel / (release * envelopeSampleRate));
        }
        else
        {
            // The note is not cleared here when a tail is allowed: the next render call sees the
            // idle state on its first sample and clears it then.
            envelopeLevel = 0.0f;
            envelopeState = Idle;
        }
    }

    // JUCE expects the voice to be free on return when no tail is allowed, so even a note already
    // in release is cut and cleared.
    if (! allowTailOff)
    {
        envelopeLevel = 0.0f;
        envelopeState = Idle;
        clearCurrentNote();
    }
}

inline void Voice::pitchWheelMoved (int newPitchWheelValue)
{
    // The wheel's 0 to 16383 around 8192 spans two semitones either way: 0 gives a ratio of about
    // 0.891.
    bendRatio = std::pow (2.0, ((newPitchWheelValue - 8192) / 8192.0 * 2.0) / 12.0);
}

inline void Voice::controllerMoved (int controllerNumber, int newControllerValue)
{
    if (controllerNumber == 1)
        modWheel = (float) newControllerValue / 127.0f;
}

inline float Voice::nextEnvelopeValue()
{
    switch (envelopeState)
    {
        case Attack:
            envelopeLevel += attackStep;
            if (envelopeLevel >= 1.0f)
            {
                envelopeLevel = 1.0f;
                // A decay step of 0 or -1 goes directly to sustain; otherwise the decay stage
                // would never move the level.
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

inline float Voice::filterCoefficient (const BlockSettings& block) const
{
    const double sr = envelopeSampleRate;
    const double sweep = 1.0 + 0.45 * block.motionDepth * sine (motionPhase);
    // A cut of 1000 at tone 0.5 without motion gives 1000 * (0.35 + 0.65) = 1000 Hz, a coefficient
    // of about 0.133 at 44100. The upper limit keeps the cutoff below half the sample rate.
    const double cutoff = std::clamp (block.cutoff * (0.7 * block.tone + 0.65) * sweep, 40.0, 0.45 * sr);
    return (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / sr));
}

template <typename Engine>
inline void Voice::renderWith (Engine engineFormula, const BlockSettings& block, float* left, float* right, int numSamples)
{
    const double timeStep = 1.0 / envelopeSampleRate;
    const double motionStep = 0.35 / envelopeSampleRate;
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
            // Limited after bending, so the drum's raised start is held too. As u stays below 1, a
            // single subtraction is enough to wrap the carrier.
            const double u = std::min (0.45, engineFormula.bend (glide * block.increment[i]));

            double carrier = phase[i] + u;
            if (carrier >= 1.0)
                carrier -= 1.0;
            phase[i] = carrier;

            const float s = engineFormula (i, carrier, modulatorPhase[i], u);
            sumLeft += block.leftWeight[i] * s;
            sumRight += block.rightWeight[i] * s;

            // The formula has just advanced this phase, by up to 4 * 0.45 = 1.8 cycles, so one
            // subtraction might not do. Wrapping keeps it small and precise over long notes.
            if constexpr (Engine::usesModulator)
                modulatorPhase[i] -= std::floor (modulatorPhase[i]);
        }

        motionPhase += motionStep;
        if (motionPhase >= 1.0)
            motionPhase -= 1.0;
        lineWriteIndex = (lineWriteIndex + 1) & stringLineMask;
        glide *= block.glideMultiplier;

        // n = 0 always qualifies, so the initial 0 never reaches the filter. Counting restarts
        // with each call, which means that the same note split into other block sizes can come out
        // slightly different.
        if ((n & 15) == 0)
            coefficient = filterCoefficient (block);

        const float gain = nextEnvelopeValue() * velocity;

        // Two one-pole low-passes in series per channel; the second takes the value the first has
        // just produced.
        lowLeft += (sumLeft - lowLeft) * coefficient;
        outLeft += (lowLeft - outLeft) * coefficient;
        lowRight += (sumRight - lowRight) * coefficient;
        outRight += (lowRight - outRight) * coefficient;
        left[n] += outLeft * gain;
        right[n] += outRight * gain;

        noteTime += timeStep;

        // Silence frees the voice even with the key held, as when a decay ends at a sustain of 0.
        // An attack survives its first sample because its step is added before this test.
        if (envelopeState == Idle || gain <= 0.0f)
        {
            envelopeLevel = 0.0f;
            envelopeState = Idle;
            clearCurrentNote();
            break;
        }
    }

    // Reached after the break as well, so the state is kept however the loop ends.
    filterState[0] = lowLeft;
    filterState[1] = lowRight;
    filterState[2] = outLeft;
    filterState[3] = outRight;
}

inline void Voice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isVoiceActive() || numSamples <= 0)
        return;

    jassert (buffer.getNumChannels() >= 2);

    const auto& settings = context->settings;
    BlockSettings block;
    block.cutoff = settings.cut;
    // Both mod wheel sources share one limit, so together they add at most 0.25 to the depth.
    block.motionDepth = settings.motion + 0.25f * juce::jlimit (0.0f, 1.0f, modWheel + settings.modWheel);
    block.tone = settings.tone;

    const float detune = settings.detune;
    const float width = settings.width;
    const float decayTime = settings.decay;
    const int wave = (int) std::round (settings.wave);
    const int octave = (int) settings.octave;
    const float pitchBend = settings.pitchBend;
    const double sr = envelopeSampleRate;

    float levels[4], levelSum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        levels[i] = settings.levels[(size_t) i];
        levelSum += levels[i];
    }

    // Four levels of 1 get 0.45 / 4 = 0.1125 each; below a sum of 1 the gain stays at 0.45, so a
    // quiet mix is not raised.
    const float mixGain = 0.45f / std::max (1.0f, levelSum);
    const double pitch = noteFrequency * std::pow (2.0, octave + pitchBend / 12.0) * bendRatio;

    for (int i = 0; i < 4; ++i)
    {
        // Sub-oscillator 0 sits left and 3 right, detuned by -1.5 .. +1.5 times the detune.
        const float position = ((float) i - 1.5f) / 1.5f * width;
        // Equal-power panning: the squares of the two gains add up to 1. At width 1,
        // sub-oscillator 0 is fully left and 1 gets about 0.816 and 0.577. A width above 1 would
        // put a negative number under the root.
        block.leftWeight[i] = levels[i] * std::sqrt ((1.0f - position) * 0.5f) * mixGain;
        block.rightWeight[i] = levels[i] * std::sqrt ((1.0f + position) * 0.5f) * mixGain;
        // Detune is in cents: 10 places the four at -15, -5, +5 and +15.
        block.increment[i] = std::min (0.45, pitch * std::pow (2.0, (i - 1.5) * detune / 1200.0) / sr);
    }

    // The offset is in semitones and the slope in semitones per sample, so the loop follows a
    // straight slide in pitch by one multiplication per sample.
    block.glide = std::pow (2.0, context->glideOffset / 12.0);
    block.glideMultiplier = std::pow (2.0, context->glideSlope / 12.0);

    const EngineInputs inputs { block.tone, decayTime, velocity, sr };
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    // Formula objects are made anew for each call; what has to last from block to block, such as
    // phases and string lines, lives in the voice.
    switch (engine)
    {
        case 0:
            if (wave <= 0)
                renderWith (AnalogEngine<0>(), block, left, right, numSamples);
            else if (wave == 1)
                renderWith (AnalogEngine<1>(), block, left, right, numSamples);
            else if (wave == 2)
                renderWith (AnalogEngine<2>(), block, left, right, numSamples);
            else
                renderWith (AnalogEngine<3>(), block, left, right, numSamples);
            break;
        case 1: renderWith (ElectricKeysEngine (inputs), block, left, right, numSamples); break;
        case 2: renderWith (BellsEngine (inputs), block, left, right, numSamples); break;
        case 3: renderWith (PluckedStringsEngine (inputs, stringLines, previousLineOutput, lineWriteIndex), block, left, right, numSamples); break;
        case 4: renderWith (OrganEngine (inputs), block, left, right, numSamples); break;
        case 5: renderWith (StringPadEngine (inputs), block, left, right, numSamples); break;
        case 6: renderWith (VocalTextureEngine (formantWeights), block, left, right, numSamples); break;
        // The engine was limited to 0..7 at note start, so only 7 arrives here.
        default: renderWith (BassLogDrumEngine (inputs), block, left, right, numSamples); break;
    }
}
} // namespace reference
