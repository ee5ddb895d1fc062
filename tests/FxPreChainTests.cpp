/*
 * Known signals go through the pre-effect chain here, and the results are compared with
 * independent formulas, either sample by sample or once the output has settled. A rig pairs one
 * chain with a map of parameter values and hands itself to the chain as the value reader, so a
 * test sets values first and then runs a buffer through in blocks. Small helpers build the signals
 * and measure the results. Chain state lives on between blocks, so a test that needs a fresh start
 * builds a new rig. Later tests leave the rig to check how parameters reach the settings and the
 * whole instrument.
 */
#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "../tools/ToolSupport.h"

#include "fx/EffectCatalogue.h"
#include "FxTestSupport.h"
#include "fx/ChainTools.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <complex>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// An effect engine fed from a plain value map; anything not set reads as its catalogue default.
struct PreRig
{
    TestChain fx;
    std::map<std::string, float> values;

    // The chain is prepared once, here, so the sample rate is fixed for the rig's life and run()
    // does not reset anything. The tests pass blocks no longer than the 512 samples announced by
    // default.
    explicit PreRig (double sampleRate = rate, int blockSize = 512) { fx.prepare (sampleRate, blockSize); }

    // The chain receives the rig itself and reads parameters by calling it like a function. An id
    // found neither in values nor in the defaults reads as 0 without failing, so a misspelt key in
    // a test simply has no effect.
    float operator() (const char* id) const
    {
        if (auto it = values.find (id); it != values.end())
            return it->second;
        const auto& defaults = fxDefaults();
        auto it = defaults.find (juce::String (id));
        return it != defaults.end() ? it->second : 0.0f;
    }

    void process (juce::AudioBuffer<float>& buffer) { fx.pre (buffer, *this); }

    // Runs `input` through in blocks of `blockSize` and returns the result.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize = 512)
    {
        // The input is copied so that the caller can still compare against it; the chain then
        // works in place on the copy.
        juce::AudioBuffer<float> out (input);
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter: 3000 samples in blocks of 512 give five full blocks
            // and one of 440.
            const int n = juce::jmin (blockSize, out.getNumSamples() - start);
            // This buffer owns no samples. It refers to a stretch of out, so processing it writes
            // straight into the result.
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            process (block);
        }
        return out;
    }
};

// Samples lie between offset − amplitude and offset + amplitude. The fixed seed makes repeated
// calls return the same signal, which lets two rigs be compared. The left channel is drawn
// completely before the right, so changing the length also changes the right channel's values. A
// nonzero offset adds DC, which shows whether the DC blocker ran.
juce::AudioBuffer<float> noise (int numSamples, float amplitude = 0.5f, float offset = 0.0f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, offset + amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Both channels carry the same wave, starting at phase zero. The sampleRate argument must match
// the rate of the rig it is fed to, or the tone has a different frequency there.
juce::AudioBuffer<float> sine (int numSamples, double hz, float amplitude, double sampleRate = rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int n = 0; n < numSamples; ++n)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, n, amplitude * (float) std::sin (2.0 * pi * hz * n / sampleRate));
    return buffer;
}

juce::AudioBuffer<float> constant (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        buffer.setSample (0, n, left);
        buffer.setSample (1, n, right);
    }
    return buffer;
}

// Compares bit patterns, so even 0.0 and −0.0 count as different. The length comes from a alone; b
// must have two channels and at least as many samples.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Evaluates the transfer function on the unit circle. Here z stands for one sample of delay,
// e^(−jω), so it multiplies b1 and a1 directly. The plus signs below the line match a difference
// equation that subtracts a1 and a2. At half the sample rate z is −1, and at 0 Hz it is 1.
double magnitudeDb (const Biquad& b, double hz, double sampleRate = rate)
{
    const auto z = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    const auto h = (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// Largest difference between two buffers, as a fraction of full scale.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            worst = juce::jmax (worst, std::abs (a.getSample (c, n) - b.getSample (c, n)));
    return worst;
}
} // namespace

// The input has an offset of 0.2, so a DC blocker left running would change the samples and break
// the bit comparison.
TEST (PreChain, EveryStageOffPassesTheBlockBitExactly)
{
    PreRig rig;
    // Settings far from the defaults must not leak through while the stages are off.
    rig.values = { { "fxDrive", 30.0f }, { "fxColourMix", 1.0f }, { "fxEqMode", 5.0f }, { "fxG3", 12.0f },
                   { "fxFilterMix", 1.0f }, { "fxThreshold", -60.0f } };
    const auto input = noise (3000, 0.8f, 0.2f);
    EXPECT_TRUE (identical (rig.run (input), input));
}

// With the mix at zero the effect adds nothing, so what remains is the DC blocker that comes with
// either stage being on. Each of the two switches is tried alone, which proves that one is enough.
TEST (PreChain, DriveOrColourAtMixZeroStillBlocksDc)
{
    for (const char* on : { "fxDriveOn", "fxColourOn" })
    {
        SCOPED_TRACE (on);
        PreRig rig;
        rig.values = { { on, 1.0f }, { "fxDriveMix", 0.0f }, { "fxColourMix", 0.0f } };
        const auto input = noise (4800, 0.3f, 0.5f);
        const auto out = rig.run (input, 480);

        // y = x − x₋₁ + R·y₋₁ with the 15 Hz pole.
        const float pole = (float) std::exp (-94.24778 / rate);
        for (int c = 0; c < 2; ++c)
        {
            // The reference starts from zero memory, so the first output equals the first input.
            // It runs over the whole signal without regard to blocks, so a chain that lost its
            // memory at a 480-sample boundary would fail there.
            float in = 0.0f, y = 0.0f;
            for (int n = 0; n < input.getNumSamples(); ++n)
            {
                const float x = input.getSample (c, n);
                y = x - in + pole * y;
                in = x;
                ASSERT_NEAR (out.getSample (c, n), y, 1.0e-6f) << "sample " << n;
            }
        }
    }
}

TEST (Biquad, TypesMeetTheirKnownResponses)
{
    struct Case
    {
        int type;
        double hz, q, gainDb, probeHz, expectedDb;
    };
    // The probes sit where the response is known exactly: at the centre or corner, at 0 Hz, and at
    // 24000 Hz, which is half the sample rate. The last low-pass case expects a Q of 2 to show as
    // a gain of 2, about 6.02 dB.
    const Case cases[] {
        { 2, 1000.0, 1.0, 6.0, 1000.0, 6.0 },        // peaking: the full gain at the centre
        { 2, 1000.0, 4.0, -12.0, 1000.0, -12.0 },
        { 3, 200.0, 0.7, 12.0, 0.0, 12.0 },         // low shelf plateau at DC
        { 3, 200.0, 0.7, 12.0, 24000.0, 0.0 },      // ...and flat at Nyquist
        { 4, 4000.0, 0.7, -9.0, 24000.0, -9.0 },    // high shelf plateau at Nyquist
        { 4, 4000.0, 0.7, -9.0, 0.0, 0.0 },
        { 9, 4000.0, 0.7, -9.0, 24000.0, -9.0 },    // any other type is a high shelf
        { 1, 700.0, 0.5, 0.0, 700.0, 0.0 },         // band-pass peaks at 0 dB whatever the Q
        { 1, 700.0, 8.0, 0.0, 700.0, 0.0 },
        { 0, 2000.0, 2.0, 0.0, 0.0, 0.0 },          // low-pass: unity at DC, Q at the corner
        { 0, 2000.0, 2.0, 0.0, 2000.0, 20.0 * std::log10 (2.0) },
    };
    for (const auto& k : cases)
    {
        Biquad b;
        b.set (k.type, k.hz, k.q, k.gainDb, rate);
        EXPECT_NEAR (magnitudeDb (b, k.probeHz), k.expectedDb, 1.0e-6)
            << "type " << k.type << " at " << k.probeHz << " Hz";
    }

    // A peaking band leaves frequencies far from its centre nearly alone.
    Biquad far;
    far.set (2, 1000.0, 1.0, 6.0, rate);
    EXPECT_LT (std::abs (magnitudeDb (far, 15000.0)), 0.05);
}

// Frequency is held between 20 Hz and 0.44 of the sample rate, 21120 Hz at 48 kHz, and Q between
// 0.2 and 8. Each wild setting must give the same filter as the limit it falls back to.
TEST (Biquad, FrequencyAndQAreLimited)
{
    // Exact equality is right here: after limiting, both filters are computed from the same
    // numbers, so the coefficients must agree to the last bit.
    const auto same = [] (const Biquad& a, const Biquad& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2; };
    struct Case
    {
        double hz, q, limitedHz, limitedQ;
    };
    const Case cases[] { { 30000.0, 1.0, 0.44 * rate, 1.0 }, { 5.0, 1.0, 20.0, 1.0 }, { -100.0, 1.0, 20.0, 1.0 },
                         { 1000.0, 0.1, 1000.0, 0.2 }, { 1000.0, 20.0, 1000.0, 8.0 } };
    for (int type = 0; type < 5; ++type)
        for (const auto& k : cases)
        {
            Biquad wild, limited;
            // A gain of 5 dB keeps the peaking and shelf types from collapsing into a flat filter,
            // for which differing frequencies or Qs could go unnoticed.
            wild.set (type, k.hz, k.q, 5.0, rate);
            limited.set (type, k.limitedHz, k.limitedQ, 5.0, rate);
            EXPECT_TRUE (same (wild, limited)) << "type " << type << ", " << k.hz << " Hz, Q " << k.q;
        }
}

TEST (Biquad, ProcessesEachChannelAsTheDifferenceEquation)
{
    // A filter whose coefficients have not been set passes its first sample through unchanged.
    Biquad fresh;
    EXPECT_EQ (fresh.process (0.25, 0), 0.25);

    Biquad b;
    b.set (2, 900.0, 2.0, 9.0, rate);
    const auto input = noise (400, 0.5f);
    // Direct form I per channel, fed interleaved: the channels must keep separate memories.
    double x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
    for (int n = 0; n < 400; ++n)
        for (int c = 0; c < 2; ++c)
        {
            const double x = input.getSample (c, n);
            const double y = b.b0 * x + b.b1 * x1[c] + b.b2 * x2[c] - b.a1 * y1[c] - b.a2 * y2[c];
            // The older memories are overwritten first. Storing x in x1 before moving x1 to x2
            // would lose the sample from one step back.
            x2[c] = x1[c]; x1[c] = x; y2[c] = y1[c]; y1[c] = y;
            ASSERT_NEAR (b.process (x, c), y, 1.0e-12) << "channel " << c << ", sample " << n;
        }
}

// The read position is the write index minus the delay, wrapped into the line, with linear
// interpolation between the two samples around it. The delay is first held between 1 and the line
// length minus 2.
TEST (DelayRead, InterpolatesWrapsAndClampsTheDelay)
{
    juce::AudioBuffer<float> line (2, 16);
    for (int n = 0; n < 16; ++n)
    {
        // Squares grow by a different step at each index, so a read from the wrong pair or with
        // the wrong fraction gives a different value. The other channel holds a negative ramp, so
        // mixing up channels shows too.
        line.setSample (0, n, (float) (n * n));
        line.setSample (1, n, -(float) n);
    }
    struct Case
    {
        int channel, writeIndex;
        double delay;
        float expected;
    };
    // First case traced: write index 5 less a delay of 2.25 is position 2.75. The neighbours are
    // 2² = 4 and 3² = 9, so the result is 4 + 0.75 · 5 = 7.75.
    const Case cases[] {
        { 0, 5, 2.25, 4.0f + 0.75f * 5.0f },     // pos 2.75 between 4 and 9
        { 0, 1, 3.5, 169.0f + 0.5f * 27.0f },    // wraps: pos 13.5 between 169 and 196
        { 0, 0, 0.5, 225.0f },                   // delay held at 1: pos 15
        { 0, 14, 1.0, 169.0f },
        { 0, 3, 100.0, 25.0f },                  // held at N − 2 = 14: pos 5
        { 1, 5, 2.25, -2.75f },                  // the other channel's own data
        { 0, 0, 1.5, 196.0f + 0.5f * 29.0f },    // pos 14.5
        { 0, 1, 1.5, 225.0f + 0.5f * -225.0f },  // pos 15.5 interpolates across the wrap to index 0
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ (chain::read (line, k.channel, k.writeIndex, k.delay), k.expected)
            << "write " << k.writeIndex << ", delay " << k.delay;
}

namespace
{
// The static curve of each level-dependent dynamics model: the steady output for a steady
// input x whose detector level is levelDb.
double expectedDynamics (int model, double x, double levelDb, double threshold, double ratio)
{
    // How far the detector is above the threshold, in dB; negative when below.
    const double over = levelDb - threshold;
    // Returns the full reduction in dB, as if the ratio were infinite, with a quadratic bend k dB
    // wide around the threshold. The pieces join up: at over = k/2 the bend gives −k/2, the same
    // as the straight line. With k = 6 and over = 0 it gives −9/12 = −0.75 dB.
    const auto knee = [over] (double k)
    {
        if (over > k / 2) return -over;
        if (over < -k / 2) return 0.0;
        return -(over + k / 2) * (over + k / 2) / (2 * k);
    };
    // Scales the full reduction by the share a ratio r removes and converts it to linear gain.
    // Being 4 dB over at 4:1 gives −4 · 0.75 = −3 dB.
    const auto ratioGain = [] (double d, double r) { return std::pow (10.0, d * (1 - 1 / r) / 20); };
    switch (model)
    {
        case 0: return ratioGain (knee (6), ratio) * x;
        case 1: return std::tanh (1.15 * ratioGain (knee (12), ratio) * x) / 1.15;
        // The reduction is fixed at 0.95 of the overshoot, as a 20:1 ratio would give, so the
        // ratio setting plays no part in this model.
        case 2: return std::tanh (1.7 * std::pow (10.0, 0.95 * knee (6) / 20) * x) / 1.7;
        case 5: return ratioGain (knee (3), ratio) * x;
        // The factor inside tanh is larger than the divisor outside, so even quiet signals come
        // out about 2/1.7 = 1.18 times louder.
        case 6: return std::tanh (2 * ratioGain (knee (2), ratio) * x) / 1.7;
        case 7: return ratioGain (knee (12), ratio) * x;
        case 8:
        {
            // The ratio rises with level, from 1.2 at the threshold by 0.2 for each dB over it, up
            // to the ratio that was set. At 4 dB over it is 2; at 15 dB over the formula gives
            // 4.2, which a setting of 4 holds to 4.
            const double r = std::min (std::max (ratio, 1.2), 1.2 + 0.2 * std::max (over, 0.0));
            const double g = knee (12) == 0.0 ? 1.0 : ratioGain (knee (12), r);
            // The 0.08 shifts the signal along the tanh curve so that its two halves bend
            // differently. The constant taken off is tanh(0.08), which makes zero input give zero
            // output.
            return (std::tanh (1.5 * g * x + 0.08) - 0.07982977) / 1.5;
        }
        default: return x;
    }
}
} // namespace

TEST (Dynamics, StaticCurvesAndKneesFollowEachModel)
{
    const double threshold = -18.0, ratio = 4.0, makeup = 3.0;
    // Levels below, inside and above the knees (2 to 12 dB wide).
    const double levels[] { -40.0, -23.0, -19.5, -18.0, -17.2, -14.0, -3.0 };

    // Models 3 and 4 are left out because this static curve does not describe them; the gate and
    // the stereo imager have their own tests below.
    for (int model : { 0, 1, 2, 5, 6, 7, 8 })
        for (double mix : { 1.0, 0.4 })
            for (double level : levels)
            {
                PreRig rig;
                // The short attack and release let the level detector settle well within the 24000
                // samples, since only the last sample is compared with the static curve.
                rig.values = { { "fxDynOn", 1.0f }, { "fxDynMode", (float) model }, { "fxThreshold", (float) threshold },
                               { "fxRatio", (float) ratio }, { "fxMakeup", (float) makeup }, { "fxDynMix", (float) mix },
                               { "fxAttack", 0.1f }, { "fxRelease", 10.0f } };
                // Left carries the peak; the right channel's sign and size test the stereo link.
                // VCA Bus hears the RMS of the pair instead of the peak.
                const double peakValue = dbToGain (level);
                // A chain that compressed the channels separately would hear the right one 6 dB
                // lower and reduce it less. With linked channels both get the gain that belongs to
                // the louder left one.
                const double left = peakValue, right = -0.5 * peakValue;
                // For model 5 the right channel at half size makes the RMS √(1.25/2) = 0.79 of the
                // peak, so the detector reads about 2 dB below the level in the table.
                const double detector = model == 5 ? std::sqrt ((left * left + right * right) / 2) : peakValue;
                const auto out = rig.run (constant (24000, (float) left, (float) right));

                const double detectorDb = 20.0 * std::log10 (detector);
                for (int c = 0; c < 2; ++c)
                {
                    const double x = c == 0 ? left : right;
                    const double shaped = expectedDynamics (model, x, detectorDb, threshold, ratio);
                    // Makeup belongs to the processed signal only, and the mix comes after it. At
                    // a mix of 0.4 the result is 0.6 of the dry sample plus 0.4 of the processed,
                    // made-up one.
                    const double expected = x + (shaped * dbToGain (makeup) - x) * mix;
                    // The tolerance follows the size of the sample, with a small floor so that the
                    // quietest levels are not held to less than float rounding.
                    EXPECT_NEAR (out.getSample (c, 23999), expected, 2.0e-4 * std::abs (x) + 1.0e-7)
                        << "model " << model << ", mix " << mix << ", level " << level << " dB, channel " << c;
                }
            }
}

TEST (Dynamics, StereoImagerIsExactAtWidthOneAndMonoAtZero)
{
    const auto input = noise (2048, 0.7f, 0.0f, 7);
    PreRig wide;
    // Width 1 with no makeup must be a true bypass: splitting into mid and side and adding back
    // with rounding errors would already fail the bit comparison.
    wide.values = { { "fxDynOn", 1.0f }, { "fxDynMode", 4.0f }, { "fxImage", 1.0f }, { "fxMakeup", 0.0f } };
    EXPECT_TRUE (identical (wide.run (input), input));

    PreRig mono;
    mono.values = { { "fxDynOn", 1.0f }, { "fxDynMode", 4.0f }, { "fxImage", 0.0f }, { "fxMakeup", 0.0f } };
    const auto out = mono.run (input);
    for (int n = 0; n < 2048; ++n)
    {
        ASSERT_NEAR (out.getSample (0, n), out.getSample (1, n), 1.0e-7f);
        // At width zero both channels hold the mid signal, which is half the sum. Checking the
        // value as well as the equality rules out an output that is merely silent or scaled.
        ASSERT_NEAR (out.getSample (0, n), 0.5f * (input.getSample (0, n) + input.getSample (1, n)), 1.0e-6f);
    }

    // Width 2 doubles the side signal.
    PreRig wider;
    wider.values = { { "fxDynOn", 1.0f }, { "fxDynMode", 4.0f }, { "fxImage", 2.0f }, { "fxMakeup", 0.0f } };
    const auto widened = wider.run (input);
    for (int n = 0; n < 2048; ++n)
    {
        // The difference between left and right is twice the side signal and does not contain the
        // mid, so it shows the width factor alone.
        const float l = input.getSample (0, n), r = input.getSample (1, n);
        ASSERT_NEAR (widened.getSample (0, n) - widened.getSample (1, n), 2.0f * (l - r), 1.0e-5f);
    }
}

TEST (Dynamics, GateRecoversAtTheSameRateWhateverTheAttackAndRelease)
{
    struct Case
    {
        float attack, release;
        int window; // samples into the loud part, after the envelope has crossed the threshold
    };
    // The second case has a much slower attack and release, so its envelope needs longer to cross
    // the threshold and measuring starts 2000 samples in instead of 100. The recovery rate found
    // must still be the same.
    for (auto [attack, release, window] : { Case { 0.1f, 10.0f, 100 }, Case { 100.0f, 1000.0f, 2000 } })
    {
        PreRig rig;
        // At −40 dB the signal is 22 dB below the threshold; times ratio − 1 = 1 that means 22 dB
        // of reduction, a gain of about 0.079.
        rig.values = { { "fxDynOn", 1.0f }, { "fxDynMode", 3.0f }, { "fxThreshold", -18.0f }, { "fxRatio", 2.0f },
                       { "fxAttack", attack }, { "fxRelease", release }, { "fxMakeup", 0.0f } };
        // Quiet (−40 dB, gated to −22 dB below threshold·(ratio − 1)), then loud.
        auto input = constant (3000 + 4000, 0.01f, 0.01f);
        for (int n = 3000; n < 7000; ++n)
            input.setSample (0, n, 0.5f), input.setSample (1, n, 0.5f);
        const auto out = rig.run (input);

        // Only the fast case is checked for its settled gain at the end of the quiet part. The
        // slow one is used for its recovery rate alone.
        if (attack < 1.0f)
        {
            EXPECT_NEAR (out.getSample (0, 2999) / 0.01, dbToGain (-22.0), 1.0e-3);
        }
        // Once the envelope is above the threshold, 1 − gain shrinks by 0.995 a sample.
        for (int n = 3000 + window; n < 3000 + window + 100; ++n)
        {
            // Dividing by the input of 0.5 turns each output into the gain. Comparing how far two
            // neighbouring gains are from 1 gives the recovery factor without knowing where the
            // recovery began. Over the 100 samples the remainder falls to about 0.995^100 = 0.61
            // of its start.
            const double before = 1.0 - out.getSample (0, n) / 0.5, after = 1.0 - out.getSample (0, n + 1) / 0.5;
            ASSERT_NEAR (after / before, 0.995, 2.0e-4) << "attack " << attack << ", sample " << n;
        }
    }
}

TEST (Drive, ModelsMapDrivenSamples)
{
    struct Case
    {
        int model;
        float u, bias, expected;
    };
    // Some rows pin down rules rather than points on a curve. Model 3 at u = 0 must give 0 even
    // with bias, so bias leaves no DC. Model 5 turns −2 into a positive value because it folds.
    // Model 6 rounds to steps of 1/16 and stops at ±1: 0.04 · 16 = 0.64 rounds to one step,
    // 0.0625, while 0.09375 is exactly 1.5 steps and rounds away from zero to 0.125.
    const Case cases[] {
        { 0, 0.5f, 0.0f, 0.46211716f },  { 0, -2.0f, 0.0f, -0.96402758f },
        { 1, 1.5f, 0.0f, 0.8f },         { 1, -1.5f, 0.0f, -0.8f },          { 1, 0.3f, 0.0f, 0.3f },
        { 2, -3.0f, 0.0f, -0.75f },
        { 3, -2.0f, 0.1f, -1.05590545f }, { 3, 0.0f, 0.3f, 0.0f },            { 3, 0.3f, 0.1f, 0.28028097f },
        { 4, -2.0f, 0.0f, -0.99998771f }, { 4, 0.3f, 0.0f, 0.71628019f },
        { 5, -2.0f, 0.0f, 0.75680250f },  { 5, 0.3f, 0.0f, 0.56464247f },
        { 6, 0.03f, 0.0f, 0.0f },         { 6, 0.04f, 0.0f, 0.0625f },        { 6, 0.09375f, 0.0f, 0.125f },
        { 6, -0.09375f, 0.0f, -0.125f },  { 6, -0.5f, 0.0f, -0.5f },          { 6, -1.5f, 0.0f, -1.0f },
        { 6, -40.0f, 0.0f, -1.0f },       { 6, 3.0f, 0.0f, 1.0f },
        { 7, 0.1f, 0.0f, 0.32348201f },   { 7, -2.0f, 0.0f, -0.7f },
        { 8, 0.3f, 0.1f, 0.18218263f },   { 8, -2.0f, 0.1f, -0.68633854f },
        { 9, -2.0f, 0.0f, -0.66692369f }, { 9, 0.3f, 0.0f, 0.24615791f },
        { 10, -2.0f, 0.0f, -0.84404204f }, { 10, 0.3f, 0.0f, 0.34404186f },
        { 14, 0.3f, 0.0f, 0.34404186f },  // past the last model: Tape Slammer
    };
    for (const auto& k : cases)
        EXPECT_NEAR (DriveStage::shape (k.model, k.u, k.bias), k.expected, 2.0e-6f)
            << "model " << k.model << ", u " << k.u;
}

TEST (Drive, ToneIsAOnePoleAtTheToneFrequency)
{
    // A quiet signal keeps Soft Overdrive linear, so the stage is the tone filter alone.
    const double tone = 2000.0;
    // The one-pole coefficient for the tone frequency. For 2000 Hz at 48 kHz it is 1 −
    // e^(−0.2618), about 0.23.
    const double k = 1.0 - std::exp (-2.0 * pi * tone / rate);
    for (double hz : { 300.0, 2000.0, 9000.0 })
    {
        PreRig rig;
        rig.values = { { "fxDriveOn", 1.0f }, { "fxDriveMode", 0.0f }, { "fxDrive", 0.0f }, { "fxDriveMix", 1.0f },
                       { "fxDriveOut", 0.0f }, { "fxDriveTone", (float) tone } };
        const auto out = rig.run (sine (24000, hz, 0.001f));
        const double w = 2.0 * pi * hz / rate;
        // Gain of y += k · (x − y) at angular frequency w. At 0 Hz it is exactly 1, since the
        // numerator and denominator are then both k.
        const double expected = k / std::abs (1.0 - (1.0 - k) * std::polar (1.0, -w));
        // Only the second half is measured, after the filters have settled. Its 12000 samples hold
        // a whole number of periods of each test tone, so a sine's RMS is its amplitude over √2.
        // The DC blocker also runs, but at 300 Hz it takes off only about 0.1 percent, well within
        // the 1 percent allowed.
        const double measured = out.getRMSLevel (0, 12000, 12000) / (0.001 / std::sqrt (2.0));
        EXPECT_NEAR (measured, expected, 0.01 * expected) << hz << " Hz";
    }

    // Tone is held at 0.44·fs: at 32 kHz, 18 kHz and 14080 Hz are the same filter.
    const auto input = noise (2000, 0.4f);
    PreRig high (32000.0), limit (32000.0);
    // The settings left out read as the same defaults in both rigs, so the tone frequency is the
    // only difference that could show.
    high.values = { { "fxDriveOn", 1.0f }, { "fxDriveTone", 18000.0f } };
    limit.values = { { "fxDriveOn", 1.0f }, { "fxDriveTone", 14080.0f } };
    EXPECT_TRUE (identical (high.run (input), limit.run (input)));
}

TEST (Drive, ValveRadioSubtractsPartOfTheDrySignal)
{
    // Linear region, no bias: the shaped signal is 0.65·x, less 0.75·x of dry, so −0.1·x.
    PreRig rig;
    rig.values = { { "fxDriveOn", 1.0f }, { "fxDriveMode", 8.0f }, { "fxDrive", 0.0f }, { "fxDriveBias", 0.0f },
                   { "fxDriveMix", 1.0f }, { "fxDriveOut", 0.0f }, { "fxDriveTone", 18000.0f } };
    const auto input = sine (24000, 200.0, 0.001f);
    const auto out = rig.run (input);
    // The RMS ratio has no sign, so it would also accept +0.1; the correlation below settles the
    // direction.
    const double ratio = out.getRMSLevel (0, 12000, 12000) / input.getRMSLevel (0, 12000, 12000);
    EXPECT_NEAR (ratio, 0.1, 0.005);
    // Inverted: the output moves against the input.
    double correlation = 0.0;
    for (int n = 12000; n < 24000; ++n)
        correlation += out.getSample (0, n) * input.getSample (0, n);
    EXPECT_LT (correlation, 0.0);
}

namespace
{
// The lag (in samples, from lo to hi) at which `out` best matches `in` around sample `centre`.
int bestLag (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int centre, int lo, int hi)
{
    // Scores each lag by the product of the output and the shifted input over 512 samples. The
    // caller must leave room for it: centre − 256 − hi may not fall below 0, and centre + 256 may
    // not pass the end. On a tie the smaller lag stays.
    int best = lo;
    double bestScore = -1.0e300;
    for (int lag = lo; lag <= hi; ++lag)
    {
        double score = 0.0;
        for (int n = centre - 256; n < centre + 256; ++n)
            score += (double) out.getSample (0, n) * in.getSample (0, n - lag);
        if (score > bestScore)
            bestScore = score, best = lag;
    }
    return best;
}

// Counts upward zero crossings of channel 0 between start and end, per second.
double crossingRate (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    // Each cycle is counted once, on its way up. The result uses the file's 48 kHz rate, so the
    // helper suits only buffers rendered at that rate.
    int count = 0;
    for (int n = start + 1; n < end; ++n)
        if (buffer.getSample (0, n - 1) < 0.0f && buffer.getSample (0, n) >= 0.0f)
            ++count;
    return count * rate / (end - start);
}

} // namespace

TEST (Colour, TapeModelsWobbleTheirDelayByTheirOwnAmount)
{
    // θ advances at 0.35 Hz; at θ = π/2 the wow is at its peak and the flutter (23θ) at its trough.
    const double step = 2.199114857512855 / rate;
    // One turn takes 48000 / 0.35 samples, so a quarter turn is at sample 34286 and a half turn at
    // 68571.
    const int quarterTurn = (int) std::lround ((pi / 2) / step), halfTurn = (int) std::lround (pi / step);
    // The signal runs 1000 samples past the half turn, more than the 256 the lag search needs
    // after its centre. Noise suits the search because it matches itself at one lag only, where a
    // sine would match again every period. The low level keeps the saturation nearly linear.
    const auto input = noise (halfTurn + 1000, 0.1f, 0.0f, 3);
    struct Case
    {
        int model;
        float wow, flutter;
        double wobble;
    };
    const Case cases[] { { 0, 1.0f, 0.0f, 1.0 }, { 3, 1.0f, 0.0f, 1.0 }, { 3, 1.0f, 1.0f, 1.0 }, { 4, 1.0f, 0.0f, 0.55 },
                         { 5, 1.0f, 1.0f, 0.25 }, { 6, 1.0f, 0.0f, 2.5 }, { 7, 0.5f, 0.0f, 0.4 } };
    for (const auto& k : cases)
    {
        PreRig rig;
        rig.values = { { "fxColourOn", 1.0f }, { "fxColourMode", (float) k.model }, { "fxColourMix", 1.0f },
                       { "fxColourDrive", 0.0f }, { "fxColourTone", 18000.0f }, { "fxWow", k.wow }, { "fxFlutter", k.flutter } };
        const auto out = rig.run (input);
        for (int centre : { quarterTurn, halfTurn })
        {
            // At θ = π the flutter sweeps fastest and smears the match; only its trough is measured.
            if (k.flutter > 0.0f && centre == halfTurn)
                continue;
            const double theta = centre * step;
            // The wobble scales only the moving part; the base delay of 6 ms stays. Model 6 with
            // full wow at the quarter turn: (0.002 · 2.5 + 0.006) · 48000 = 528 samples, and 288
            // at the half turn. Both lie inside the searched range of 200 to 700.
            const double expected = ((0.002 * k.wow * std::sin (theta) + 0.0005 * k.flutter * std::sin (23 * theta)) * k.wobble + 0.006) * rate;
            EXPECT_NEAR (bestLag (input, out, centre, 200, 700), expected, 2.0) << "model " << k.model << " at " << centre;
        }
    }
}

TEST (Colour, LoFi388QuantisesTo2048Steps)
{
    // Run the colour stage alone and undo its one-pole tone filter to see what it was fed.
    const auto steps = [] (int model)
    {
        // The stage is called directly, so the DC blocker does not follow it. That filter would
        // move the samples off the quantiser's grid and hide it.
        TestChain fx;
        fx.prepare (rate, 512);
        PreSettings s;
        s.colourMode = model;
        s.wow = s.flutter = 0.0f;
        // A full wet mix is needed for the same reason: dry signal added to the output would also
        // leave the grid.
        s.colourMix = 1.0f;
        s.saturation = 1.0f;
        // Set directly as a coefficient instead of a frequency, so that the filter can be undone
        // below with a known number.
        s.colourToneCoefficient = 0.9f;
        s.headBumpCoefficient = (float) (1.0 - std::exp (-565.4867 / rate));
        auto buffer = sine (4000, 150.0, 0.4f);
        fx.stages().colour.run (buffer.getWritePointer (0), buffer.getWritePointer (1), 4000, s);
        // The stage scales the tone coefficient by model before using it: 0.9 · 0.45 = 0.405 for
        // model 6 and 0.9 · 0.85 = 0.765 for model 3.
        const double k = juce::jlimit (0.001, 1.0, 0.9 * (model == 6 ? 0.45 : 0.85));
        int onGrid = 0;
        for (int n = 1000; n < 4000; ++n)
        {
            // Solves y[n] = y[n−1] + (fed − y[n−1]) · k for the value fed in, which needs just two
            // neighbouring outputs.
            const double fed = buffer.getSample (0, n - 1) + (buffer.getSample (0, n) - buffer.getSample (0, n - 1)) / k;
            // Counts values within 0.01 of a whole step. An unquantised signal would land there by
            // chance about 2 times in 100, some 60 of the 3000 samples, hence the wide limit of
            // 300 for the other model.
            onGrid += std::abs (fed * 2048.0 - std::round (fed * 2048.0)) < 0.01 ? 1 : 0;
        }
        return onGrid;
    };
    EXPECT_EQ (steps (6), 3000);
    EXPECT_LT (steps (3), 300); // Studio 800 is not quantised
}

TEST (Colour, HalfSpeedPitchPlaysAnOctaveDown)
{
    PreRig rig;
    rig.values = { { "fxColourOn", 1.0f }, { "fxColourMode", 2.0f }, { "fxColourMix", 1.0f } };
    const auto out = rig.run (sine (48000, 880.0, 0.5f));
    // Counting starts at sample 6000 to leave out the start-up, and the 3 percent margin allows
    // for irregular crossings in the pitched-down signal.
    EXPECT_NEAR (crossingRate (out, 6000, 48000), 440.0, 440.0 * 0.03);
}

TEST (Colour, ConsoleSaturatesWithoutDelay)
{
    // With the tone filter wide open a short click comes out at once, squashed by atan.
    PreRig rig;
    rig.values = { { "fxColourOn", 1.0f }, { "fxColourMode", 1.0f }, { "fxColourMix", 1.0f },
                   { "fxColourDrive", 12.0f }, { "fxColourTone", 18000.0f } };
    juce::AudioBuffer<float> click (2, 64);
    click.clear();
    click.setSample (0, 0, 0.9f);
    click.setSample (1, 0, 0.9f);
    const auto out = rig.run (click);
    const double S = dbToGain (12.0);
    const double k = 1.0 - std::exp (-2.0 * pi * 18000.0 / rate);
    // Only the first sample is checked, since a delayed path would still give zero there. The tone
    // filter and DC blocker start empty, so the first passes k times the shaped value and the
    // second passes its first sample unchanged. With S about 3.98 and k about 0.905 the result is
    // close to 0.51.
    EXPECT_NEAR (out.getSample (0, 0), k * std::atan (1.2 * S * 0.9) / (1.2 * std::sqrt (S)), 1.0e-6);
}

TEST (Equaliser, EachModelIsItsCascadeOfBands)
{
    struct Band
    {
        int type;
        double hz, q;
        const char* gainId;
    };
    // The order of bands within a model counts, because the result is rounded to float after each
    // one. Models 0 and 1 use shelves where 2 and 3 use peaks, and the odd ones add the mid band
    // last. Model 4 reads seven of the twelve graphic sliders, model 5 reads them all.
    const std::vector<std::vector<Band>> models {
        { { 3, 150, 0.875, "fxEqLow" }, { 4, 5000, 0.625, "fxEqHigh" } },
        { { 3, 150, 0.875, "fxEqLow" }, { 4, 5000, 0.625, "fxEqHigh" }, { 2, 900, 2.5, "fxEqMid" } },
        { { 2, 150, 0.875, "fxEqLow" }, { 2, 5000, 0.625, "fxEqHigh" } },
        { { 2, 150, 0.875, "fxEqLow" }, { 2, 5000, 0.625, "fxEqHigh" }, { 2, 900, 2.5, "fxEqMid" } },
        { { 2, 63, 0.8, "fxG1" }, { 2, 125, 0.8, "fxG2" }, { 2, 250, 0.8, "fxG3" }, { 2, 1000, 0.8, "fxG5" },
          { 2, 2000, 0.8, "fxG6" }, { 2, 4000, 0.8, "fxG8" }, { 2, 8000, 0.8, "fxG10" } },
        { { 2, 32, 1.35, "fxG0" }, { 2, 63, 1.35, "fxG1" }, { 2, 125, 1.35, "fxG2" }, { 2, 250, 1.35, "fxG3" },
          { 2, 500, 1.35, "fxG4" }, { 2, 1000, 1.35, "fxG5" }, { 2, 2000, 1.35, "fxG6" }, { 2, 3000, 1.35, "fxG7" },
          { 2, 4000, 1.35, "fxG8" }, { 2, 6000, 1.35, "fxG9" }, { 2, 8000, 1.35, "fxG10" }, { 2, 16000, 1.35, "fxG11" } },
    };
    const auto input = noise (3000, 0.3f, 0.0f, 5);

    for (int model = 0; model < (int) models.size(); ++model)
    {
        PreRig rig;
        // The frequencies and Qs here can be held exactly in a float. The parameters pass through
        // float while the table holds doubles, so a value such as 0.7 would give slightly
        // different coefficients and break the exact comparison.
        rig.values = { { "fxEqOn", 1.0f }, { "fxEqMode", (float) model },
                       { "fxEqLow", 7.0f }, { "fxEqMid", -5.0f }, { "fxEqHigh", 4.0f },
                       { "fxEqLowHz", 150.0f }, { "fxEqMidHz", 900.0f }, { "fxEqHighHz", 5000.0f },
                       { "fxEqLowQ", 0.875f }, { "fxEqMidQ", 2.5f }, { "fxEqHighQ", 0.625f } };
        // Distinct gains, so a band taking the wrong slider shows.
        for (int g = 0; g < 12; ++g)
            rig.values["fxG" + std::to_string (g)] = (float) (g % 2 == 0 ? g - 6 : 9 - g);
        const auto out = rig.run (input);

        std::vector<Biquad> bands (models[(size_t) model].size());
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto& band = models[(size_t) model][b];
            // Gains are fetched through the rig by id, the same way the chain gets them.
            bands[b].set (band.type, band.hz, band.q, rig (band.gainId), rate);
        }
        for (int n = 0; n < 3000; ++n)
            for (int c = 0; c < 2; ++c)
            {
                float x = input.getSample (c, n);
                // The cast back to float after each band copies the chain's own rounding. Keeping
                // doubles between bands would make the exact comparison fail.
                for (auto& band : bands)
                    x = (float) band.process (x, c);
                ASSERT_EQ (out.getSample (c, n), x) << "model " << model << ", sample " << n;
            }
    }
}

TEST (Filter, ModelsAreTheirBandsMixedIn)
{
    const auto input = noise (3000, 0.3f, 0.0f, 9);
    const double q = 3.0, d = 0.375, hz = 700.0;
    for (int model : { 1, 2, 3 })
    {
        PreRig rig;
        rig.values = { { "fxFilterOn", 1.0f }, { "fxFilterMode", (float) model }, { "fxFilterQ", (float) q },
                       { "fxFilterDepth", (float) d }, { "fxFilterHz", (float) hz }, { "fxFilterMix", 0.6f } };
        const auto out = rig.run (input);

        Biquad b[3];
        // The pedal's centre rises from 250 Hz to 3000 Hz as depth goes from 0 to 1, in equal
        // ratios. At 0.375 it is 250 · 12^0.375, about 635 Hz.
        if (model == 1)
            b[0].set (1, 250.0 * std::pow (12.0, d), q, 0, rate);
        else if (model == 2)
            b[0].set (0, hz, q, 0, rate);
        else
        {
            // Three band-passes whose centres move with depth, here to 593.75, 1525 and 3062.5 Hz.
            // The first two take the Q setting plus one; the third keeps a Q of 3.
            b[0].set (1, 350 + 650 * d, q + 1, 0, rate);
            b[1].set (1, 1000 + 1400 * d, q + 1, 0, rate);
            b[2].set (1, 2800 + 700 * d, 3.0, 0, rate);
        }
        float worst = 0.0f;
        for (int n = 0; n < 3000; ++n)
            for (int c = 0; c < 2; ++c)
            {
                const float x = input.getSample (c, n);
                // The three bands run side by side on the same input and are summed with falling
                // weights, unlike the equaliser's bands, which feed each other. The other models
                // use the first filter only.
                const float y = model == 3 ? 0.8f * (float) b[0].process (x, c) + 0.55f * (float) b[1].process (x, c)
                                                 + 0.25f * (float) b[2].process (x, c)
                                           : (float) b[0].process (x, c);
                worst = juce::jmax (worst, std::abs (out.getSample (c, n) - (x + 0.6f * (y - x))));
            }
        EXPECT_LT (worst, 1.0e-6f) << "model " << model;
    }

    // Pedal Wah's centre comes from the sweep alone.
    PreRig low, high;
    low.values = { { "fxFilterOn", 1.0f }, { "fxFilterMode", 1.0f }, { "fxFilterHz", 100.0f } };
    high.values = { { "fxFilterOn", 1.0f }, { "fxFilterMode", 1.0f }, { "fxFilterHz", 12000.0f } };
    EXPECT_TRUE (identical (low.run (input), high.run (input)));
}

// The sweep is worked out once, at the start of each block, and its phase advances by the block's
// length even while the filter is off. The expected output therefore depends on the block size.
TEST (Filter, AutoWahMovesOncePerBlockAndKeepsTimeWhileOff)
{
    const int block = 300;
    const double q = 4.0, d = 0.75, hz = 900.0, lfo = 3.0;
    const auto input = noise (block * 6, 0.3f, 0.0f, 11);
    // The filter is off for the second and third blocks.
    const bool on[6] { true, false, false, true, true, true };

    PreRig rig;
    rig.values = { { "fxFilterMode", 0.0f }, { "fxFilterQ", (float) q }, { "fxFilterDepth", (float) d },
                   { "fxFilterHz", (float) hz }, { "fxFilterRate", (float) lfo }, { "fxFilterMix", 1.0f } };
    auto out = input;

    Biquad reference;
    double phase = 0.0;
    float worst = 0.0f;
    for (int k = 0; k < 6; ++k)
    {
        rig.values["fxFilterOn"] = on[k] ? 1.0f : 0.0f;
        juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, k * block, block);
        // Blocks are sent one at a time instead of through run(), because the on switch has to
        // change between them.
        rig.process (part);
        if (on[k])
        {
            // Depth 0.75 swings the centre up to 1.5 octaves either way, from about 318 to 2546 Hz
            // around 900. When the filter returns at the fourth block the phase is 3 · 0.1178 =
            // 0.353, giving about 1290 Hz. Had time stopped while it was off, the phase would be
            // 0.118 and the centre about 1017 Hz.
            reference.set (1, hz * std::pow (2.0, 2.0 * d * std::sin (phase)), q, 0.0, rate);
            // The reference filter is neither run nor cleared during the off blocks, so its
            // memories wait from the first block to the fourth. The chain's filter must do the
            // same to match.
            for (int n = k * block; n < (k + 1) * block; ++n)
                for (int c = 0; c < 2; ++c)
                    worst = juce::jmax (worst, std::abs (out.getSample (c, n) - (float) reference.process (input.getSample (c, n), c)));
        }
        else
        {
            EXPECT_TRUE (std::memcmp (part.getReadPointer (0), input.getReadPointer (0, k * block), sizeof (float) * block) == 0);
        }
        // This runs for off blocks as well. The phase moves after the block is processed, so the
        // first block uses phase zero.
        phase = std::fmod (phase + 2.0 * pi * lfo * block / rate, 2.0 * pi);
    }
    EXPECT_LT (worst, 1.0e-6f);
}

TEST (ChainSettings, EffectParametersAreTheCataloguesInItsOrder)
{
    // Every on switch, model choice and own control of the catalogue has its typed identifier.
    std::vector<std::string> catalogue;
    for (const auto& category : effectCatalogue())
    {
        catalogue.push_back (category.onId);
        catalogue.push_back (category.modeId);
        // Categories also list controls whose ids lack the fx prefix. Those are kept out, because
        // the identifier list holds only the effect rack's own parameters.
        for (const auto& control : category.controls)
            if (juce::String (control.id).startsWith ("fx"))
                catalogue.push_back (control.id);
    }
    // Comparing whole vectors checks the order as well as the contents, so a new catalogue entry
    // must go into the identifier list at the same position.
    EXPECT_EQ (std::vector<std::string> (std::begin (fxParamIds), std::end (fxParamIds)), catalogue);
}

TEST (ChainSettings, EveryFieldReadsItsOwnParameter)
{
    // Each field and the parameter it must come from. Every control gets a value of its own;
    // the on switches and models go through four patterns that tell the categories apart.
    using Field = std::function<float (const ChainSettings&)>;
// Pairs a parameter id with a function that reads one member. The cast to float lets switches,
// model numbers and plain values be compared in the same way.
#define KAVEL_FIELD(id, member) { id, [] (const ChainSettings& s) { return (float) (s.member); } }
    const std::vector<std::pair<std::string, Field>> fields {
        KAVEL_FIELD ("fxDynOn", pre.dynOn), KAVEL_FIELD ("fxEqOn", pre.eqOn), KAVEL_FIELD ("fxFilterOn", pre.filterOn),
        KAVEL_FIELD ("fxDriveOn", pre.driveOn), KAVEL_FIELD ("fxColourOn", pre.colourOn),
        KAVEL_FIELD ("fxDynMode", pre.dynMode), KAVEL_FIELD ("fxEqMode", pre.eqMode), KAVEL_FIELD ("fxFilterMode", pre.filterMode),
        KAVEL_FIELD ("fxDriveMode", pre.driveMode), KAVEL_FIELD ("fxColourMode", pre.colourMode),
        KAVEL_FIELD ("fxAttack", pre.attack), KAVEL_FIELD ("fxRelease", pre.release), KAVEL_FIELD ("fxThreshold", pre.threshold),
        KAVEL_FIELD ("fxRatio", pre.ratio), KAVEL_FIELD ("fxMakeup", pre.makeup), KAVEL_FIELD ("fxDynMix", pre.dynMix),
        KAVEL_FIELD ("fxImage", pre.image), KAVEL_FIELD ("fxEqLow", pre.eqLow), KAVEL_FIELD ("fxEqMid", pre.eqMid),
        KAVEL_FIELD ("fxEqHigh", pre.eqHigh), KAVEL_FIELD ("fxEqLowHz", pre.eqLowHz), KAVEL_FIELD ("fxEqMidHz", pre.eqMidHz),
        KAVEL_FIELD ("fxEqHighHz", pre.eqHighHz), KAVEL_FIELD ("fxEqLowQ", pre.eqLowQ), KAVEL_FIELD ("fxEqMidQ", pre.eqMidQ),
        KAVEL_FIELD ("fxEqHighQ", pre.eqHighQ),
        KAVEL_FIELD ("fxG0", pre.graphic[0]), KAVEL_FIELD ("fxG1", pre.graphic[1]), KAVEL_FIELD ("fxG2", pre.graphic[2]),
        KAVEL_FIELD ("fxG3", pre.graphic[3]), KAVEL_FIELD ("fxG4", pre.graphic[4]), KAVEL_FIELD ("fxG5", pre.graphic[5]),
        KAVEL_FIELD ("fxG6", pre.graphic[6]), KAVEL_FIELD ("fxG7", pre.graphic[7]), KAVEL_FIELD ("fxG8", pre.graphic[8]),
        KAVEL_FIELD ("fxG9", pre.graphic[9]), KAVEL_FIELD ("fxG10", pre.graphic[10]), KAVEL_FIELD ("fxG11", pre.graphic[11]),
        KAVEL_FIELD ("fxFilterRate", pre.filterRate), KAVEL_FIELD ("fxFilterDepth", pre.filterDepth),
        KAVEL_FIELD ("fxFilterMix", pre.filterMix), KAVEL_FIELD ("fxFilterQ", pre.filterQ), KAVEL_FIELD ("fxFilterHz", pre.filterHz),
        KAVEL_FIELD ("fxDrive", pre.drive), KAVEL_FIELD ("fxDriveBias", pre.driveBias), KAVEL_FIELD ("fxDriveMix", pre.driveMix),
        KAVEL_FIELD ("fxDriveOut", pre.driveOut), KAVEL_FIELD ("fxDriveTone", pre.driveTone),
        KAVEL_FIELD ("fxColourDrive", pre.colourDrive), KAVEL_FIELD ("fxColourMix", pre.colourMix), KAVEL_FIELD ("fxWow", pre.wow),
        KAVEL_FIELD ("fxFlutter", pre.flutter), KAVEL_FIELD ("fxColourTone", pre.colourTone),
        KAVEL_FIELD ("width", chorusWidth), KAVEL_FIELD ("chorus", chorusMix),
        KAVEL_FIELD ("fxModOn", post.modOn), KAVEL_FIELD ("fxModMode", post.modMode), KAVEL_FIELD ("fxModRate", post.modRate),
        KAVEL_FIELD ("fxModDepth", post.modDepth), KAVEL_FIELD ("fxModFeedback", post.modFeedback), KAVEL_FIELD ("fxModMix", post.modMix),
        KAVEL_FIELD ("fxDelayOn", post.delayOn), KAVEL_FIELD ("fxDelayMode", post.delayMode), KAVEL_FIELD ("delay", post.delayMix),
        KAVEL_FIELD ("fxDelaySync", post.delaySync), KAVEL_FIELD ("fxDelayBeat", post.delayBeat), KAVEL_FIELD ("fxDelayMs", post.delayMs),
        KAVEL_FIELD ("fxDelayFeedback", post.delayFeedback), KAVEL_FIELD ("fxDelayTone", post.delayTone),
        KAVEL_FIELD ("fxDelayDuck", post.delayDuck), KAVEL_FIELD ("fxEchoRate", post.echoRate), KAVEL_FIELD ("fxEchoDepth", post.echoDepth),
        KAVEL_FIELD ("fxVerbOn", post.verbOn), KAVEL_FIELD ("fxVerbMode", post.verbMode), KAVEL_FIELD ("reverb", post.reverbMix),
        KAVEL_FIELD ("fxVerbSize", post.verbSize), KAVEL_FIELD ("fxVerbDamp", post.verbDamp), KAVEL_FIELD ("fxVerbPre", post.verbPre),
        KAVEL_FIELD ("fxVerbWidth", post.verbWidth), KAVEL_FIELD ("fxVerbMod", post.verbMod), KAVEL_FIELD ("fxVerbDuck", post.verbDuck),
        KAVEL_FIELD ("fxShapeOn", shaper.on), KAVEL_FIELD ("fxShapeMode", shaper.preset), KAVEL_FIELD ("fxShapeSpeed", shaper.speed),
        KAVEL_FIELD ("fxShapeVolume", shaper.volume), KAVEL_FIELD ("fxShapeFilter", shaper.filter), KAVEL_FIELD ("fxShapePan", shaper.pan),
        KAVEL_FIELD ("fxShapeWidth", shaper.width), KAVEL_FIELD ("fxShapeDrive", shaper.drive), KAVEL_FIELD ("fxShapeTime", shaper.time),
        KAVEL_FIELD ("fxShapeMix", shaper.mix),
        KAVEL_FIELD ("fxAmbientOn", ambient.on), KAVEL_FIELD ("fxAmbientMode", ambient.model), KAVEL_FIELD ("fxAmbientSpace", ambient.space),
        KAVEL_FIELD ("fxAmbientMotion", ambient.motion), KAVEL_FIELD ("fxAmbientWarmth", ambient.warmth),
        KAVEL_FIELD ("fxAmbientShimmer", ambient.shimmer), KAVEL_FIELD ("fxAmbientWidth", ambient.width), KAVEL_FIELD ("fxAmbientMix", ambient.mix),
    };
#undef KAVEL_FIELD
    // The effect rack's own parameters and the four main ones the chain reads.
    ASSERT_EQ (fields.size(), (size_t) fxParamCount + 4u);

    // Before the first block the settings hold every parameter's default.
    const ChainSettings untouched;
    for (const auto& [id, field] : fields)
    {
        const juce::String name (id);
        float expected = 0.0f;
        // Parameters missing from the effect defaults, such as the main ones, take their default
        // from the instrument's own table instead.
        if (fxDefaults().count (name) > 0)
            expected = fxDefaults().at (name);
        else
            for (const auto& info : paramTable)
                if (name == info.id)
                    expected = info.defaultValue;
        // These fields are on or off, so the expected value becomes exactly 0 or 1 before it is
        // compared.
        if (name.endsWith ("On") || name == "fxDelaySync")
            expected = expected > 0.5f ? 1.0f : 0.0f;
        EXPECT_EQ (field (untouched), expected) << id << " before the first block";
    }

    test::CoreInstrument synth;
    int k = 0;
    for (const auto& category : effectCatalogue())
        for (const auto& control : category.controls)
        {
            // Steps by the golden ratio and keeps the fraction, which spreads the positions
            // without repeating. They stay between 0.05 and 0.95 of each range: the first control
            // lands at about 0.61, the second at 0.26. A field reading a neighbour's parameter
            // then gets a visibly different number.
            const double fraction = 0.05 + 0.9 * std::fmod (0.6180339887 * ++k, 1.0);
            test::setRaw (synth, control.id, (float) (control.minimum + fraction * (control.maximum - control.minimum)));
        }
    test::setRaw (synth, "width", 0.37f);

    for (int pattern = 0; pattern < 4; ++pattern)
    {
        int c = 0;
        for (const auto& category : effectCatalogue())
        {
            // Pattern p switches a category on when bit p of its index is set. Category 5, binary
            // 0101, reads on, off, on, off over the four patterns, so up to 16 categories each get
            // a sequence of their own.
            test::setRaw (synth, category.onId, ((c >> pattern) & 1) != 0 ? 1.0f : 0.0f);
            // The model number shifts with the pattern too, wrapped so that it stays a valid index
            // for categories with few models.
            test::setRaw (synth, category.modeId, (float) ((c + pattern) % category.models.size()));
            ++c;
        }

        ChainSettings settings;
        readChainSettings (settings, synth.values());
        for (const auto& [id, field] : fields)
        {
            const juce::String name (id);
            // The expected value is read back from the instrument, so it is what the parameter
            // really holds, after any conversion on the way in.
            const float raw = test::raw (synth, name);
            // Switches and the delay's sync count as on above 0.5. Sync needs this because the
            // loop over controls may have left it at a fraction. Model numbers drop their
            // fraction, and the rest must arrive unchanged.
            const float expected = name.endsWith ("On") || name == "fxDelaySync" ? (raw > 0.5f ? 1.0f : 0.0f)
                                 : name.endsWith ("Mode")                       ? (float) (int) raw
                                                                                : raw;
            EXPECT_EQ (field (settings), expected) << id << ", pattern " << pattern;
        }
    }
}

TEST (PreChain, TheInstrumentRunsItOnEveryBlock)
{
    // The same note with drive switched on must come out differently, and the same twice.
    const auto play = [] (bool drive)
    {
        // Each call builds its own instrument and sets the parameters before preparing it, so
        // nothing carries over from an earlier render.
        test::CoreInstrument synth;
        test::setRaw (synth, "fxDriveOn", drive ? 1.0f : 0.0f);
        test::setRaw (synth, "fxDriveMode", 6.0f);
        test::setRaw (synth, "fxDriveMix", 1.0f);
        synth.prepareToPlay (rate, 256);
        return test::render (synth, 4800, 256, { test::on (0, 60) });
    };
    const auto plain = play (false), driven = play (true);
    EXPECT_GT (maxDifference (plain, driven), 0.01f);
    // A third, fresh render must match the driven one bit for bit, which shows that the difference
    // above comes from the switch and not from chance.
    EXPECT_TRUE (identical (driven, play (true)));
}

TEST (PreChain, RenderToolCanSetEveryEffectParameter)
{
    // Each switch, model and control, at the top of its range, as `kavel-render --set` applies it.
    auto instrument = tools::createInstrument();
    // One instrument takes the settings of all categories in turn, so they build up rather than
    // each starting from the defaults.
    for (const auto& category : effectCatalogue())
    {
        // Model numbers start at 0, so the highest one is the count less one.
        std::vector<juce::String> assignments { juce::String (category.onId) + "=1",
                                                juce::String (category.modeId) + "=" + juce::String (category.models.size() - 1) };
        for (const auto& control : category.controls)
            assignments.push_back (juce::String (control.id) + "=" + juce::String (control.maximum));
        for (const auto& assignment : assignments)
        {
            juce::String error;
            EXPECT_TRUE (tools::applyAssignment (*instrument, assignment, error)) << assignment << ": " << error;
        }
    }
}

// The wow and flutter, head bump, saturation, tone filter, mix and DC blocker are rebuilt here in
// their plainest form and in that order. Two seconds of signal give small errors in the stage's
// phasors time to add up and show. They cover 0.7 of a wow turn and about 16 flutter turns.
TEST (Colour, TapeModelsMatchAPlainPerSampleReference)
{
    // The stage turns phasors for the wow and flutter; this reference calls sin every sample.
    struct Machine
    {
        int model;
        double wobble, driveScale, toneScale, bump;
    };
    const Machine machines[] { { 0, 1.0, 1.0, 1.0, 0.0 }, { 3, 1.0, 1.35, 0.85, 0.25 }, { 6, 2.5, 2.1, 0.45, 0.4 } };
    const int length = 96000;
    const auto input = noise (length, 0.4f, 0.0f, 13);

    for (const auto& m : machines)
    {
        PreRig rig;
        rig.values = { { "fxColourOn", 1.0f }, { "fxColourMode", (float) m.model }, { "fxColourMix", 0.75f },
                       { "fxColourDrive", 6.0f }, { "fxColourTone", 7000.0f }, { "fxWow", 0.8f }, { "fxFlutter", 0.6f } };
        const auto out = rig.run (input);

        const double S = dbToGain (6.0), kC = 1.0 - std::exp (-2.0 * pi * 7000.0 / rate);
        const double kB = 1.0 - std::exp (-565.4867 / rate), R = std::exp (-94.24778 / rate);
        // The line must be longer than the largest delay, plus the room the reader needs. Model 6
        // reaches at most (0.0019 · 2.5 + 0.006) · 48000 = 516 samples, against 9604 here.
        juce::AudioBuffer<float> line (2, (int) (0.2 * rate) + 4);
        line.clear();
        double theta = 0.0, tone[2] {}, bump[2] {}, dcIn[2] {}, dcOut[2] {};
        double worst = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const int write = n % line.getNumSamples();
            for (int c = 0; c < 2; ++c)
            {
                const double x = input.getSample (c, n);
                // The input is stored before the delayed read, so delays are counted from the
                // current sample.
                line.setSample (c, write, (float) x);
                double y;
                if (m.model == 0)
                {
                    // Model 0 has no head bump and no scaling of drive or tone, which is why it
                    // gets a branch of its own.
                    const double v = chain::read (line, c, write, (0.002 * 0.8 * std::sin (theta) + 0.006 + 0.0005 * 0.6 * std::sin (23 * theta)) * rate);
                    tone[c] += (std::tanh (v * S) / std::sqrt (S) - tone[c]) * kC;
                }
                else
                {
                    const double v = chain::read (line, c, write, ((0.002 * 0.8 * std::sin (theta) + 0.0005 * 0.6 * std::sin (23 * theta)) * m.wobble + 0.006) * rate);
                    // A one-pole low-pass of the delayed signal. Part of it is added back before
                    // the saturation, which lifts the lows.
                    bump[c] += (v - bump[c]) * kB;
                    const double h = m.driveScale * S;
                    // Dividing by √h makes up for the louder drive. Holding h to at least 1 there
                    // keeps a low drive from being boosted instead. Model 3 at 6 dB has h = 1.35 ·
                    // 1.995, about 2.69.
                    double shaped = std::tanh ((v + m.bump * bump[c]) * h) / std::sqrt (std::max (h, 1.0));
                    if (m.model == 6)
                        shaped = std::round (shaped * 2048.0) / 2048.0;
                    tone[c] += (shaped - tone[c]) * std::clamp (kC * m.toneScale, 0.001, 1.0);
                }
                y = x + (tone[c] - x) * 0.75;
                // The DC blocker works on the mixed signal, dry part included, so it has to come
                // after the mix.
                const double blocked = y - dcIn[c] + R * dcOut[c];
                dcIn[c] = y;
                dcOut[c] = blocked;
                worst = std::max (worst, std::abs (blocked - out.getSample (c, n)));
            }
            // The angle moves once per sample, after both channels have used it, so left and right
            // share the same wobble.
            theta += 2.199114857512855 / rate;
            if (theta > 2.0 * pi)
                theta -= 2.0 * pi;
        }
        // Lo-Fi 388's quantiser can land a rounding error on the other side of a step.
        EXPECT_LT (worst, m.model == 6 ? 1.0 / 2048.0 : 1.0e-5) << "model " << m.model;
    }
}
