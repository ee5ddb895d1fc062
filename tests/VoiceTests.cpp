#include "AllocationCounter.h"
#include "LayerValues.h"
#include "engine/FilterSweep.h"
#include "engine/SineTable.h"
#include "engine/Sound.h"
#include "engine/Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// A plain synthesiser that lets a test start a note on the voice of its choice.
struct VoiceRig : juce::Synthesiser
{
    using juce::Synthesiser::handleMidiEvent;
    using juce::Synthesiser::startVoice;
};

class VoiceTest : public ::testing::Test
{
protected:
    VoiceTest()
    {
        for (int i = 0; i < 2; ++i)
            rig.addVoice (new Voice (context));
        rig.addSound (new Sound());
        rig.setCurrentPlaybackSampleRate (sampleRate);
        set ("octave", 0.0f);
    }

    void set (const char* id, float raw)
    {
        ASSERT_TRUE (values.set (id, raw)) << id;
        context.settings = values.settings().voice; // the voices read the values a block would
    }

    float val (Param p) const { return values.val (p); }

    Voice& voice (int index) { return *static_cast<Voice*> (rig.getVoice (index)); }

    void play (int voiceIndex, int note, float velocity)
    {
        rig.startVoice (rig.getVoice (voiceIndex), rig.getSound (0).get(), 1, note, velocity);
    }

    // Renders numSamples in calls of blockSize samples into a fresh stereo buffer.
    juce::AudioBuffer<float> render (int voiceIndex, int numSamples, int blockSize = 256)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        for (int start = 0; start < numSamples; start += blockSize)
            voice (voiceIndex).renderNextBlock (buffer, start, std::min (blockSize, numSamples - start));
        return buffer;
    }

    // Renders one sample at a time until the envelope leaves `state`; returns the count.
    int samplesIn (int state, int limit = 1000000)
    {
        juce::AudioBuffer<float> buffer (2, 1);
        int count = 0;
        while (voice (0).envelopeState == state && voice (0).isVoiceActive() && count < limit)
        {
            voice (0).renderNextBlock (buffer, 0, 1);
            ++count;
        }
        return count;
    }

    LayerValues values;
    VoiceContext context;
    VoiceRig rig;
};

double wrap (double x) { return x - std::floor (x); }

double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Upward zero crossings of channel 0 after `skip` samples, interpolated, turned into Hz.
double measuredFrequency (const juce::AudioBuffer<float>& buffer, int skip)
{
    const float* x = buffer.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int n = skip + 1; n < buffer.getNumSamples(); ++n)
    {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
        {
            const double at = (n - 1) + x[n - 1] / (double) (x[n - 1] - x[n]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}
} // namespace

TEST_F (VoiceTest, EveryEngineSoundsStaysBoundedAndRendersIdenticallyTwice)
{
    struct Case { int engine; float wave; };
    const Case cases[] = { { 0, 0.0f }, { 0, 1.0f }, { 0, 2.0f }, { 0, 3.0f }, { 1, 1.0f }, { 2, 1.0f },
                           { 3, 1.0f }, { 4, 1.0f }, { 5, 1.0f }, { 6, 1.0f }, { 7, 1.0f } };

    for (const float tone : { 0.0f, 0.45f, 1.0f })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("engine " + std::to_string (c.engine) + " wave " + std::to_string (c.wave) + " tone " + std::to_string (tone));
            set ("engine", (float) c.engine);
            set ("wave", c.wave);
            set ("tone", tone);

            // Two fresh voices start from the same noise state, so they must agree exactly.
            juce::AudioBuffer<float> outputs[2];
            for (int v = 0; v < 2; ++v)
            {
                play (v, 52, 1.0f);
                auto held = render (v, 24000);
                voice (v).stopNote (0.0f, true);
                auto released = render (v, 48000);
                EXPECT_FALSE (voice (v).isVoiceActive()); // 0.8 s release is over

                outputs[v].setSize (2, 72000);
                for (int ch = 0; ch < 2; ++ch)
                {
                    outputs[v].copyFrom (ch, 0, held, ch, 0, 24000);
                    outputs[v].copyFrom (ch, 24000, released, ch, 0, 48000);
                }
            }

            double energy = 0.0;
            float peak = 0.0f;
            bool finite = true;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* x = outputs[0].getReadPointer (ch);
                for (int n = 0; n < 72000; ++n)
                {
                    finite = finite && std::isfinite (x[n]);
                    peak = std::max (peak, std::abs (x[n]));
                    if (n < 24000)
                        energy += (double) x[n] * x[n];
                }
            }

            EXPECT_TRUE (finite);
            EXPECT_LT (peak, 1.0f);
            EXPECT_GT (std::sqrt (energy / 48000.0), 0.005);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (outputs[0].getReadPointer (ch), outputs[1].getReadPointer (ch), 72000 * sizeof (float)), 0);
        }
    }
}

TEST_F (VoiceTest, PitchFollowsNoteOctaveBendWheelAndGlide)
{
    set ("engine", 0.0f);
    set ("wave", 0.0f);
    set ("detune", 0.0f);
    set ("lfo", 0.0f);

    struct Case { int note; int octave; float bendParameter; int wheel; double glideOffset; double expectedHz; };
    const Case cases[] = {
        { 69, 0, 0.0f, 8192, 0.0, 440.0 },
        { 69, 1, 0.0f, 8192, 0.0, 880.0 },
        { 57, -1, 0.0f, 8192, 0.0, 110.0 },
        { 69, 0, 2.0f, 8192, 0.0, 440.0 * std::pow (2.0, 2.0 / 12.0) },
        { 69, 0, 0.0f, 0, 0.0, 440.0 * std::pow (2.0, -2.0 / 12.0) },
        { 69, 0, 0.0f, 8192, -12.0, 220.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + std::to_string (c.note) + " expected " + std::to_string (c.expectedHz));
        set ("octave", (float) c.octave);
        set ("performancePitch", c.bendParameter);
        context.glideOffset = c.glideOffset;
        rig.handleMidiEvent (juce::MidiMessage::pitchWheel (1, c.wheel)); // passed on at note start
        play (0, c.note, 1.0f);

        const auto output = render (0, 48000);
        EXPECT_NEAR (measuredFrequency (output, 4800), c.expectedHz, c.expectedHz * 2e-5);
        voice (0).stopNote (0.0f, false);
    }
}

TEST_F (VoiceTest, EnvelopeSegmentsTakeTheirSampleCounts)
{
    set ("attack", 0.01f);  // 480 samples
    set ("decay", 0.1f);    // 4800 samples
    set ("sustain", 0.5f);
    set ("release", 0.05f); // 2400 samples
    play (0, 60, 1.0f);

    EXPECT_NEAR (samplesIn (Voice::Attack), 480, 1);
    EXPECT_EQ (voice (0).envelopeLevel, 1.0f);
    EXPECT_NEAR (samplesIn (Voice::Decay), 4800, 2);
    EXPECT_EQ (voice (0).envelopeState, (int) Voice::Sustain);
    EXPECT_EQ (samplesIn (Voice::Sustain, 1000), 1000); // held notes stay
    EXPECT_FLOAT_EQ (voice (0).envelopeLevel, 0.5f);

    voice (0).stopNote (0.0f, true);
    EXPECT_NEAR (samplesIn (Voice::Release), 2400, 2);
    EXPECT_FALSE (voice (0).isVoiceActive());
}

TEST_F (VoiceTest, ReleaseDuringAttackTakesTheFullReleaseTime)
{
    set ("attack", 0.5f);
    set ("release", 0.05f);
    play (0, 60, 1.0f);
    render (0, 1000);
    ASSERT_EQ (voice (0).envelopeState, (int) Voice::Attack);

    voice (0).stopNote (0.0f, true);
    EXPECT_NEAR (samplesIn (Voice::Release), 2400, 2);
    EXPECT_FALSE (voice (0).isVoiceActive());
}

TEST_F (VoiceTest, SustainZeroFreesAHeldVoiceWhenTheDecayEnds)
{
    set ("attack", 0.01f);
    set ("decay", 0.1f);
    set ("sustain", 0.0f);
    play (0, 60, 1.0f);

    render (0, 480 + 4800 - 10);
    EXPECT_TRUE (voice (0).isVoiceActive());
    render (0, 20);
    EXPECT_FALSE (voice (0).isVoiceActive());
}

TEST_F (VoiceTest, SilentOrCutNotesFreeTheVoiceAtOnce)
{
    play (0, 60, 0.0f); // velocity 0 gives zero gain
    const auto output = render (0, 64);
    EXPECT_FALSE (voice (0).isVoiceActive());
    EXPECT_EQ (output.getMagnitude (0, 64), 0.0f);

    play (0, 60, 1.0f);
    render (0, 64);
    voice (0).stopNote (0.0f, false);
    EXPECT_FALSE (voice (0).isVoiceActive());
    EXPECT_EQ (voice (0).envelopeLevel, 0.0f);
    EXPECT_EQ (render (0, 64).getMagnitude (0, 64), 0.0f);
}

TEST_F (VoiceTest, RetriggerKeepsTheLevelAndAttacksFromIt)
{
    set ("attack", 0.1f); // step 1/4800
    play (0, 60, 1.0f);
    render (0, 1200);
    const float reached = voice (0).envelopeLevel;
    const auto firstStamp = voice (0).noteStartStamp;
    ASSERT_NEAR (reached, 0.25f, 0.001f);

    voice (0).startNote (64, 1.0f, rig.getSound (0).get(), 8192);
    EXPECT_EQ (voice (0).envelopeLevel, reached);
    EXPECT_EQ (voice (0).envelopeState, (int) Voice::Attack);
    EXPECT_GT (voice (0).noteStartStamp, firstStamp);
    EXPECT_EQ (voice (0).noteStartStamp, context.noteCounter);

    render (0, 1);
    EXPECT_FLOAT_EQ (voice (0).envelopeLevel, reached + 1.0f / 4800.0f);
}

TEST_F (VoiceTest, SubOscillatorsSpreadFromLeftToRight)
{
    set ("width", 1.0f);
    for (int audible : { 0, 3 })
    {
        for (int i = 0; i < 4; ++i)
            set (("layer" + std::to_string (i)).c_str(), i == audible ? 1.0f : 0.0f);
        play (0, 60, 1.0f);
        const auto output = render (0, 4800);
        voice (0).stopNote (0.0f, false);

        const int silentSide = audible == 0 ? 1 : 0;
        EXPECT_EQ (output.getMagnitude (silentSide, 0, 4800), 0.0f) << audible;
        EXPECT_GT (output.getMagnitude (1 - silentSide, 0, 4800), 0.01f) << audible;
    }
}

TEST (FilterSweep, CoefficientFollowsTheSweptCutoffWithinItsLimits)
{
    // cutoff (tone included), depth, LFO sine, rate, and the cutoff the coefficient must stand for.
    struct Case
    {
        const char* what;
        double cutoff, depth, lfo, rate, expectedHz;
    };
    const Case cases[] = {
        { "at rest", 1000.0, 0.0, 0.7, 48000.0, 1000.0 },
        { "full depth, LFO at its top", 1000.0, 1.0, 1.0, 48000.0, 1450.0 },
        { "full depth, LFO at its bottom", 1000.0, 1.0, -1.0, 48000.0, 550.0 },
        { "half depth, half way up", 2000.0, 0.5, 0.5, 44100.0, 2225.0 },
        { "mod wheel and slide past full depth", 1000.0, 1.75, -1.0, 48000.0, 212.5 },
        { "held at 40 Hz", 50.0, 1.0, -1.0, 48000.0, 40.0 },
        { "held at 0.45 of the rate", 18000.0, 1.0, 1.0, 44100.0, 0.45 * 44100.0 },
        { "held at 0.45 of a low rate", 9000.0, 0.0, 0.0, 8000.0, 3600.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double coefficient = sweptFilterCoefficient (ScalarSweepMath { 1.0 / c.rate }, c.cutoff, c.depth, c.lfo);
        const double expected = 1.0 - std::exp (-2.0 * 3.141592653589793 * c.expectedHz / c.rate);
        EXPECT_EQ (coefficient, (double) (float) coefficient) << "rounded to float, as the lanes use it";
        EXPECT_NEAR (coefficient, expected, 1.0e-7);
    }
}

TEST_F (VoiceTest, PlayingAndRenderingAllocateNothing)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int engine = 0; engine < 8; ++engine)
    {
        set ("engine", (float) engine);
        const long before = allocationsSoFar();
        play (0, 60, 1.0f);
        voice (0).renderNextBlock (buffer, 0, 512);
        voice (0).stopNote (0.0f, true);
        voice (0).renderNextBlock (buffer, 0, 512);
        EXPECT_EQ (allocationsSoFar(), before) << "engine " << engine;
    }
}

// The engine formulas, written out plainly, against the voice's first samples. Only one
// sub-oscillator is audible, in the centre; detune, motion, both mod wheels and a running
// glide are on, so the phase offsets, the per-oscillator detune and the sweep are checked too.
namespace
{
struct Reference
{
    int audible;          // the sub-oscillator heard
    double noteFrequency; // Hz
    float tone, decay, velocity;
};

// A sample of the audible sub-oscillator, given the note time and the glided increment.
using EngineSample = std::function<double (double t, double glidedIncrement)>;

double step (double t, double u)
{
    if (t < u)
        return 2.0 * (t / u) - (t / u) * (t / u) - 1.0;
    if (t > 1.0 - u)
        return ((t - 1.0) / u) * ((t - 1.0) / u) + 2.0 * ((t - 1.0) / u) + 1.0;
    return 0.0;
}

double saw (double p, double u) { return 2.0 * p - 1.0 - step (p, u); }
double square (double p, double u) { return (p < 0.5 ? 1.0 : -1.0) + step (p, u) - step (wrap (p + 0.5), u); }

EngineSample referenceEngine (int engine, int wave, const Reference& r)
{
    const double start = engine == 7 ? 0.0 : r.audible * 0.173;
    auto phase = std::make_shared<double> (start);
    auto modulator = std::make_shared<double> (0.0);
    auto advance = [phase] (double u) { return *phase = wrap (*phase + u); };
    const double tone = r.tone, decay = r.decay, velocity = r.velocity;

    switch (engine)
    {
        case 0:
            return [=] (double, double u) {
                const double p = advance (u);
                switch (wave)
                {
                    case 0: return (double) sine (p);
                    case 1: return saw (p, u);
                    case 2: return 1.0 - 4.0 * std::abs (p - 0.5);
                    default: return square (p, u);
                }
            };
        case 1:
            return [=] (double t, double u) {
                const double p = advance (u);
                *modulator += u * (std::round (3.0 * tone) + 1.0);
                const double index = (1.4 * tone + 0.08) * std::exp (-t / (0.4 * decay + 0.08));
                const double s = sine (p + velocity * index * sine (*modulator)) * (0.35 * std::exp (-0.5 * t) + 0.65);
                *modulator = wrap (*modulator);
                return s;
            };
        case 2:
            return [=] (double t, double u) {
                const double p = advance (u);
                *modulator += u * (0.756 * tone + 2.0);
                const double m = sine (*modulator);
                const double c = sine (p + 0.9 * tone * std::exp (-t / (0.4 * decay + 0.08)) * m);
                *modulator = wrap (*modulator);
                return 0.25 * m * std::exp (-t / (0.5 * decay + 0.2)) + 0.75 * c;
            };
        case 3:
        {
            // All four lines are filled in turn from the fresh voice's noise state.
            auto line = std::make_shared<std::vector<float>> (16384);
            std::uint32_t x = 17;
            for (int l = 0; l <= r.audible; ++l)
            {
                double s = 0.0;
                for (int n = 0; n < 16384; ++n)
                {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    s += ((double) x / 2147483648.0 - 1.0 - s) * (0.78 * tone + 0.18);
                    (*line)[(size_t) n] = (float) (0.75 * s);
                }
            }
            auto writeIndex = std::make_shared<int> (0);
            auto previous = std::make_shared<float> (0.0f);
            return [=] (double, double u) {
                auto& l = *line;
                const double delay = std::clamp (1.0 / u - 0.5, 2.0, 16380.0);
                double readAt = *writeIndex - delay;
                if (readAt < 0.0)
                    readAt += 16384.0;
                const int k = (int) std::floor (readAt);
                const double f = readAt - k;
                const double out = l[(size_t) ((k + 1) % 16384)] * f + l[(size_t) k] * (1.0 - f);
                const double feedback = std::exp (-3.0 * delay / (std::max (decay, 0.1) * sampleRate));
                l[(size_t) *writeIndex] = (float) (feedback * 0.5 * (*previous + out));
                *previous = (float) out;
                *writeIndex = (*writeIndex + 1) % 16384;
                return 2.8 * out;
            };
        }
        case 4:
            return [=] (double, double u) {
                const double p = advance (u);
                const int harmonics[] = { 1, 2, 3, 4, 6 };
                const double weights[] = { 1.0, 0.65, 0.55 * tone, 0.25 * tone, 0.18 * tone };
                double sum = 0.0, weightSum = 0.0;
                for (int h = 0; h < 5; ++h)
                {
                    if (harmonics[h] * u >= 0.45)
                        continue;
                    sum += weights[h] * sine (harmonics[h] * p);
                    weightSum += weights[h];
                }
                return weightSum > 1.0 ? sum / weightSum : sum;
            };
        case 5:
            return [=] (double t, double u) {
                const double p = advance (u);
                const double shimmer = 0.06 * sine ((0.9 + 0.13 * r.audible) * t) + 0.94;
                return shimmer * (0.15 * square (p, u) + (0.3 * tone + 0.55) * saw (p, u) + 0.3 * (1.0 - tone) * sine (p));
            };
        case 6:
            return [=] (double, double u) {
                const double p = advance (u);
                double sum = 0.0, weightSum = 0.0;
                for (int k = 1; k <= 20; ++k)
                {
                    if (k * u >= 0.45)
                        continue;
                    const double f = k * r.noteFrequency;
                    const double w = (std::exp (-std::pow ((f - (330.0 + 650.0 * tone)) / 200.0, 2.0))
                                      + 0.55 * std::exp (-std::pow ((f - (900.0 + 950.0 * tone)) / 330.0, 2.0)) + 0.12)
                                     / std::sqrt ((double) k);
                    sum += w * sine (k * p);
                    weightSum += w;
                }
                return sum / std::max (0.7, 0.65 * weightSum);
            };
        default:
            return [=] (double t, double glided) {
                const double u = std::min (0.45, glided * (1.0 + (0.35 * tone + 0.03) * std::exp (-t / 0.035)));
                const double p = advance (u);
                *modulator += 2.0 * u;
                const double s = sine (p + 1.2 * tone * std::exp (-t / (0.1 * decay + 0.025)) * sine (*modulator));
                *modulator = wrap (*modulator);
                return s;
            };
    }
}
} // namespace

TEST_F (VoiceTest, EngineFormulasMatchAPlainReference)
{
    struct Case
    {
        const char* what;
        int engine;
        float wave; // raw parameter value; rounded to the nearest integer
        int note;
        float tone, decay, velocity;
        int audible;
    };
    const Case cases[] = {
        { "sine from wave 0.4", 0, 0.4f, 69, 0.5f, 0.8f, 1.0f, 1 },
        { "band-limited saw", 0, 1.0f, 81, 0.5f, 0.8f, 1.0f, 0 },
        { "triangle", 0, 2.0f, 81, 0.5f, 0.8f, 1.0f, 2 },
        { "square from wave 2.6", 0, 2.6f, 81, 0.5f, 0.8f, 1.0f, 3 },
        { "keys: ratio 3, velocity-scaled index", 1, 1.0f, 60, 0.7f, 0.5f, 0.8f, 1 },
        { "keys: ratio 1", 1, 1.0f, 60, 0.1f, 2.0f, 1.0f, 0 },
        { "bells: inharmonic partial", 2, 1.0f, 72, 0.6f, 0.5f, 1.0f, 2 },
        { "plucked: noise-filled line and feedback", 3, 1.0f, 69, 0.3f, 1.0f, 1.0f, 2 },
        { "organ: harmonic 6 cut off", 4, 1.0f, 106, 0.8f, 0.8f, 1.0f, 0 },
        { "organ: all harmonics", 4, 1.0f, 48, 0.8f, 0.8f, 1.0f, 1 },
        { "string pad: own shimmer", 5, 1.0f, 69, 0.5f, 0.8f, 1.0f, 3 },
        { "vocal: all 20 harmonics", 6, 1.0f, 57, 0.4f, 0.8f, 1.0f, 1 },
        { "vocal: upper harmonics cut off", 6, 1.0f, 93, 0.4f, 0.8f, 1.0f, 2 },
        { "bass: pitch drop and FM", 7, 1.0f, 45, 0.9f, 0.3f, 1.0f, 3 },
    };

    constexpr int length = 24000; // long enough for the slow motion sweep to move the cutoff
    const double glideOffset = 0.3, glideSlope = 0.0001; // semitones, semitones per sample
    set ("detune", 10.0f);
    set ("width", 0.0f);
    set ("lfo", 0.5f);
    set ("performanceMod", 0.4f);
    set ("cut", 3000.0f);
    set ("attack", 0.004f);
    set ("decay", 0.8f);
    set ("sustain", 0.6f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set ("engine", (float) c.engine);
        set ("wave", c.wave);
        set ("tone", c.tone);
        set ("decay", c.decay);
        for (int i = 0; i < 4; ++i)
            set (("layer" + std::to_string (i)).c_str(), i == c.audible ? 1.0f : 0.0f);
        context.glideOffset = glideOffset;
        context.glideSlope = glideSlope;

        // The voice starts from the same noise state as the reference only when fresh.
        VoiceRig freshRig;
        freshRig.addVoice (new Voice (context));
        freshRig.addSound (new Sound());
        freshRig.setCurrentPlaybackSampleRate (sampleRate);
        auto* v = freshRig.getVoice (0);
        v->controllerMoved (1, 100); // with performanceMod the wheel sum passes 1 and is clamped
        freshRig.startVoice (v, freshRig.getSound (0).get(), 1, c.note, c.velocity);
        juce::AudioBuffer<float> output (2, length);
        output.clear();
        v->renderNextBlock (output, 0, length);

        const float tone = val (Param::tone), decay = val (Param::decay);
        const int wave = (int) std::round (val (Param::wave));
        const Reference r { c.audible, noteHz (c.note), tone, decay, c.velocity };
        auto engineSample = referenceEngine (c.engine, wave, r);

        const double increment = noteHz (c.note) * std::pow (2.0, (c.audible - 1.5) * val (Param::detune) / 1200.0) / sampleRate;
        const double depth = val (Param::lfo) + 0.25 * std::min (1.0, 100.0 / 127.0 + val (Param::performanceMod));
        // The envelope steps in float like the voice, so both turn at the same sample.
        const float attackStep = (float) (1.0 / (val (Param::attack) * sampleRate));
        const float sustain = val (Param::sustain);
        const float decayStep = (float) ((1.0 - sustain) / (decay * sampleRate));
        float level = 0.0f;
        double glide = std::pow (2.0, glideOffset / 12.0);
        double motion = 0.0, coefficient = 0.0, low = 0.0, out = 0.0;
        bool attacking = true;
        double worst = 0.0;

        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            const double s = engineSample (t, std::min (0.45, glide * increment));
            glide *= std::pow (2.0, glideSlope / 12.0);
            motion = wrap (motion + 0.35 / sampleRate);
            if (n % 16 == 0)
            {
                const double fc = std::clamp (val (Param::cut) * (0.7 * tone + 0.65) * (1.0 + 0.45 * depth * sine (motion)), 40.0, 0.45 * sampleRate);
                coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * fc / sampleRate);
            }
            level = attacking ? std::min (1.0f, level + attackStep) : std::max (sustain, level - decayStep);
            attacking = attacking && level < 1.0f;

            const double x = std::sqrt (0.5) * 0.45 * s;
            low += (x - low) * coefficient;
            out += (low - out) * coefficient;
            const double expected = out * level * c.velocity;

            worst = std::max (worst, std::abs (output.getSample (0, n) - expected));
            ASSERT_EQ (output.getSample (0, n), output.getSample (1, n)) << n; // width 0: centred
        }

        EXPECT_LT (worst, 2e-5);
        EXPECT_GT (output.getMagnitude (0, 0, length), 0.02f);
    }
}

// The same formulas with all four sub-oscillators heard at different levels and part-way
// spread, so the mix-gain normalisation and the in-between pan gains are checked too.
TEST_F (VoiceTest, FourSubOscillatorsMixWithTheirLevelsAndPanGains)
{
    struct Case
    {
        const char* what;
        int engine;
        float width;
        float levels[4];
    };
    const Case cases[] = {
        { "analog saw, levels above 1 in sum", 0, 0.3f, { 0.9f, 0.35f, 0.6f, 0.15f } },
        { "analog saw, levels below 1 in sum", 0, 0.85f, { 0.2f, 0.1f, 0.3f, 0.25f } },
        { "keys", 1, 0.6f, { 0.15f, 0.8f, 0.45f, 1.0f } },
        { "bells", 2, 1.0f, { 0.5f, 0.25f, 0.75f, 0.4f } },
        { "plucked strings: four noise lines", 3, 0.45f, { 0.7f, 0.2f, 0.9f, 0.55f } },
        { "organ", 4, 0.2f, { 1.0f, 0.0f, 0.3f, 0.6f } },
        { "string pad", 5, 0.75f, { 0.3f, 0.65f, 0.05f, 0.9f } },
        { "vocal texture", 6, 0.5f, { 0.4f, 0.4f, 0.1f, 0.2f } },
        { "bass", 7, 0.9f, { 0.25f, 1.0f, 0.5f, 0.35f } },
    };

    constexpr int length = 12000;
    constexpr int note = 57;
    constexpr float velocity = 0.9f;
    set ("wave", 1.0f);
    set ("tone", 0.55f);
    set ("decay", 0.7f);
    set ("detune", 14.0f);
    set ("lfo", 0.3f);
    set ("cut", 5000.0f);
    set ("attack", 0.003f);
    set ("sustain", 0.7f);
    context.glideOffset = context.glideSlope = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set ("engine", (float) c.engine);
        set ("width", c.width);
        for (int i = 0; i < 4; ++i)
            set (("layer" + std::to_string (i)).c_str(), c.levels[i]);

        VoiceRig freshRig;
        freshRig.addVoice (new Voice (context));
        freshRig.addSound (new Sound());
        freshRig.setCurrentPlaybackSampleRate (sampleRate);
        auto* v = freshRig.getVoice (0);
        freshRig.startVoice (v, freshRig.getSound (0).get(), 1, note, velocity);
        juce::AudioBuffer<float> output (2, length);
        output.clear();
        v->renderNextBlock (output, 0, length);

        const float tone = val (Param::tone), decay = val (Param::decay), width = val (Param::width);
        std::vector<EngineSample> engines;
        double increments[4], gains[4][2], levels[4];
        double levelSum = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            engines.push_back (referenceEngine (c.engine, 1, Reference { i, noteHz (note), tone, decay, velocity }));
            increments[i] = std::min (0.45, noteHz (note) * std::pow (2.0, (i - 1.5) * val (Param::detune) / 1200.0) / sampleRate);
            const double p = (i - 1.5) / 1.5 * width;
            gains[i][0] = std::sqrt ((1.0 - p) * 0.5);
            gains[i][1] = std::sqrt ((1.0 + p) * 0.5);
            levels[i] = val ((Param) ((int) Param::layer0 + i));
            levelSum += levels[i];
        }
        const double mix = 0.45 / std::max (1.0, levelSum);
        const double depth = val (Param::lfo);
        const float attackStep = (float) (1.0 / (val (Param::attack) * sampleRate));
        const float sustain = val (Param::sustain);
        const float decayStep = (float) ((1.0 - sustain) / (decay * sampleRate));
        float level = 0.0f;
        bool attacking = true;
        double motion = 0.0, coefficient = 0.0, low[2] {}, out[2] {};
        double worst = 0.0;

        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            double x[2] {};
            for (int i = 0; i < 4; ++i)
            {
                const double s = engines[(size_t) i] (t, increments[i]);
                for (int ch = 0; ch < 2; ++ch)
                    x[ch] += gains[i][ch] * levels[i] * s * mix;
            }
            motion = wrap (motion + 0.35 / sampleRate);
            if (n % 16 == 0)
            {
                const double fc = std::clamp (val (Param::cut) * (0.7 * tone + 0.65) * (1.0 + 0.45 * depth * sine (motion)), 40.0, 0.45 * sampleRate);
                coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * fc / sampleRate);
            }
            level = attacking ? std::min (1.0f, level + attackStep) : std::max (sustain, level - decayStep);
            attacking = attacking && level < 1.0f;

            for (int ch = 0; ch < 2; ++ch)
            {
                low[ch] += (x[ch] - low[ch]) * coefficient;
                out[ch] += (low[ch] - out[ch]) * coefficient;
                worst = std::max (worst, std::abs (output.getSample (ch, n) - out[ch] * level * velocity));
            }
        }

        EXPECT_LT (worst, 2e-5);
        EXPECT_GT (output.getMagnitude (0, 0, length), 0.02f);
        EXPECT_GT (output.getMagnitude (1, 0, length), 0.02f);
    }
}
