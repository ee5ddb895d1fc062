/*
 * Runs the whole instrument offline and checks the end of its signal path: the DC blocker, the
 * smoothed master gain, the tanh clip and the peak meter. Further tests check that rendering is
 * repeatable, copes with block sizes other than the prepared one and is not disturbed by SysEx.
 * Each test sets raw parameter values on a fresh synth, usually before prepareToPlay so that they
 * hold from the first sample, then renders and inspects the samples or the stage's state.
 */
#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "fx/MasterStages.h"

#include <algorithm>
#include <cmath>

using namespace test;

TEST (Pipeline, DcBlockerRemovesOffsetAndPassesAudio)
{
    CoreInstrument synth;
    synth.prepareToPlay (48000.0, 512);
    // The corner is 15 Hz, so at 48 kHz the coefficient is exp(-0.0019635), about 0.99804.
    EXPECT_NEAR (synth.masterChain.stages().dcBlocker.coefficient, std::exp (-2.0 * juce::MathConstants<double>::pi * 15.0 / 48000.0), 1e-7);

    // Steady-state gain of a sine through the blocker, measured after the start-up transient.
    const auto gainAt = [&] (double hz)
    {
        std::vector<float> signal (96000);
        for (size_t n = 0; n < signal.size(); ++n)
            signal[n] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / 48000.0);
        float x1 = 0.0f, y1 = 0.0f;
        // Process in uneven pieces: the memories must carry across calls.
        for (size_t start = 0; start < signal.size(); start += 333)
            blockDc (signal.data() + start, (int) std::min<size_t> (333, signal.size() - start), synth.masterChain.stages().dcBlocker.coefficient, x1, y1);
        float peak = 0.0f;
        // The signal lasts two seconds and only the second one is measured. The input sine has
        // amplitude 1, so the peak found is the gain itself.
        for (size_t n = 48000; n < signal.size(); ++n)
            peak = std::max (peak, std::abs (signal[n]));
        return peak;
    };

    // A first-order high-pass passes 1/sqrt(2), about 0.707, at its corner. At 1 Hz, a fifteenth
    // of the corner, about 0.067 is left, which is under the limit of 0.1.
    EXPECT_NEAR (gainAt (15.0), std::sqrt (0.5), 0.02);
    EXPECT_NEAR (gainAt (1000.0), 1.0, 0.001);
    EXPECT_LT (gainAt (1.0), 0.1);

    std::vector<float> offset (48000, 0.5f);
    float x1 = 0.0f, y1 = 0.0f;
    blockDc (offset.data(), (int) offset.size(), synth.masterChain.stages().dcBlocker.coefficient, x1, y1);
    // With both memories at zero the first sample passes unchanged. The offset then decays with a
    // time constant of about 509 samples, so after a second practically nothing remains.
    EXPECT_NEAR (offset.front(), 0.5f, 1e-6);
    EXPECT_LT (std::abs (offset.back()), 1e-3f);
}

TEST (Pipeline, MasterGainRampsOver25Milliseconds)
{
    CoreInstrument synth;
    synth.prepareToPlay (48000.0, 480);
    // Preparing sets the gain straight to the default, without a ramp. The change below comes
    // after preparing and therefore has to glide.
    EXPECT_FLOAT_EQ (synth.masterChain.stages().output.gain.getCurrentValue(), 0.65f);

    setRaw (synth, "gain", 0.25f);
    render (synth, 480, 480);
    // 1200 samples of ramp: 480 done, 40 % of the way.
    EXPECT_NEAR (synth.masterChain.stages().output.gain.getCurrentValue(), 0.65f - 0.4f * 0.4f, 1e-4);
    // 480 + 720 = 1200 samples is the exact length of the ramp, so the target must be reached now
    // and smoothing must have ended.
    render (synth, 720, 480);
    EXPECT_NEAR (synth.masterChain.stages().output.gain.getCurrentValue(), 0.25f, 1e-6);
    EXPECT_FALSE (synth.masterChain.stages().output.gain.isSmoothing());
}

TEST (Pipeline, MasterStageIsTanhOfGainTimesTheMixAndTheMeterReadsIt)
{
    // The same loud chord at two steady volumes: out = tanh (gain * mix) for both, so
    // atanh of the full-volume output is twice that of the half-volume one, sample by sample.
    const auto play = [] (float gain, std::vector<float>& meter)
    {
        CoreInstrument synth;
        // Set before preparing, so the gain is steady from the first sample. A ramp would break
        // the fixed ratio between the two renders.
        setRaw (synth, "gain", gain);
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "stack0Level", 2.0f);
        synth.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> block (2, 512), out (2, 40 * 512);
        juce::MidiBuffer midi;
        // Twenty-four notes at full velocity, with the layer at its highest level, drive the mix
        // far enough into the tanh.
        for (int note = 40; note < 64; ++note)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
        for (int b = 0; b < 40; ++b)
        {
            synth.processBlock (block, midi);
            // Without this the next block would start the whole chord again.
            midi.clear();
            meter.push_back (synth.instrument.lastPeak());
            EXPECT_FLOAT_EQ (meter.back(), peak (block)) << "block " << b;
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, b * 512, block, c, 0, 512);
        }
        return out;
    };
    std::vector<float> fullMeter, halfMeter;
    const auto full = play (1.0f, fullMeter);
    const auto half = play (0.5f, halfMeter);

    int compared = 0;
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < full.getNumSamples(); ++i)
        {
            // If the mix is 1 at some sample, a is tanh (1) = 0.7616 and b is tanh (0.5) = 0.4621.
            // Their atanh values are 1 and 0.5, so the difference taken below is zero.
            const double a = full.getSample (c, i), b = half.getSample (c, i);
            if (std::abs (a) > 0.995 || std::abs (b) < 1.0e-3)
                continue; // where atanh loses its precision
            worst = std::max (worst, std::abs (std::atanh (a) - 2.0 * std::atanh (b)) / std::abs (std::atanh (a)));
            ++compared;
        }
    // Guards against a pass with hardly any samples left after the skips; 40960 are looked at in
    // total.
    EXPECT_GT (compared, 10000);
    EXPECT_LT (worst, 1.0e-3);
    EXPECT_GT (*std::max_element (fullMeter.begin(), fullMeter.end()), 0.9f); // the clip is reached
}

TEST (Pipeline, SameInputRendersBitIdentically)
{
    // Mono mode, portamento and a second layer are switched on so that glide and layer state are
    // part of the comparison. Each call builds a new synth, so both start from the same state.
    const auto renderOnce = []
    {
        CoreInstrument synth;
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "playMode", 1.0f);
        setRaw (synth, "portamento", 120.0f);
        setRaw (synth, "stack2On", 1.0f);
        synth.prepareToPlay (48000.0, 300);
        return render (synth, 24000, 300, { on (10, 60), on (5000, 67), off (9000, 67), off (15000, 60) });
    };
    const auto a = renderOnce();
    const auto b = renderOnce();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * 24000));
    // Two silent renders would also be identical, so the output must be audible.
    EXPECT_GT (peak (a), 0.01f);
}

TEST (Pipeline, BlocksLongerOrShorterThanPreparedAreRenderedSafely)
{
    // Some hosts send other block sizes than they announced; the output must stay sound.
    CoreInstrument synth;
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "chorus", 0.8f);
    setRaw (synth, "stack1On", 1.0f);
    synth.prepareToPlay (48000.0, 128);
    // The same synth goes through all the sizes, so voices and effect tails carry over from one to
    // the next. The size is passed both as length and as block size, which makes each render a
    // single block.
    for (int size : { 1000, 20000, 1, 128, 333 })
    {
        SCOPED_TRACE (size);
        const auto out = render (synth, size, size, { on (0, 60), on (size / 2, 64) });
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < size; ++n)
                ASSERT_TRUE (std::isfinite (out.getSample (c, n)));
        EXPECT_FLOAT_EQ (synth.instrument.lastPeak(), peak (out)); // one block: the meter reads it
    }
    EXPECT_GT (synth.instrument.lastPeak(), 0.0f);
}

TEST (Pipeline, SysExAmongTheNotesChangesNothingAudible)
{
    // Long SysEx travels as raw bytes next to the notes; layers transpose only the notes,
    // with the arpeggiator off and on.
    static const juce::uint8 gsReset[] = { 0xf0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7f, 0x00, 0x41, 0xf7 };
    for (float arp : { 0.0f, 1.0f })
    {
        // The +7 and -12 transpositions give both extra layers a reason to rewrite note numbers,
        // which must leave the SysEx bytes alone.
        SCOPED_TRACE (arp);
        const auto play = [arp] (bool withSysEx)
        {
            CoreInstrument synth;
            setRaw (synth, "octave", 0.0f);
            setRaw (synth, "arp", arp);
            setRaw (synth, "stack1On", 1.0f);
            setRaw (synth, "stack1Tune", 7.0f);
            setRaw (synth, "stack2On", 1.0f);
            setRaw (synth, "stack2Tune", -12.0f);
            synth.prepareToPlay (48000.0, 256);
            std::vector<Event> events { on (10, 60), on (300, 64), off (9000, 60), on (9001, 72), off (15000, 64) };
            // createSysExMessage adds the 0xf0 and 0xf7 itself, so the array is passed without its
            // first and last byte, 9 of 11. Note positions are used only with the arpeggiator off;
            // the later positions are block starts, such as 2560 = 10 * 256.
            if (withSysEx && arp < 0.5f)
                for (int at : { 10, 300, 9000, 15000 })
                    events.push_back ({ at, juce::MidiMessage::createSysExMessage (gsReset + 1, (int) sizeof (gsReset) - 2) });
            // Every event splits the render, so the SysEx goes where notes or blocks already do.
            if (withSysEx)
                for (int at : { 0, 2560, 12800 })
                    events.push_back ({ at, juce::MidiMessage::createSysExMessage (gsReset + 1, (int) sizeof (gsReset) - 2) });
            return render (synth, 24000, 256, events);
        };
        const auto plain = play (false), mixed = play (true);
        EXPECT_GT (peak (plain), 0.01f);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (0, std::memcmp (plain.getReadPointer (c), mixed.getReadPointer (c), sizeof (float) * 24000));
    }
}

