#include <gtest/gtest.h>

#include "JuceAssertions.h"
#include "SynthTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace test;

TEST (PipelineProcessor, BlockCounterCountsEveryBlockAndOutputIsCleared)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (44100.0, 256);
    const int before = synth.blockCounter.load();

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 7; ++b)
    {
        // Whatever the host leaves in the buffer must not leak into the output.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.9f, 256);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
        synth.processBlock (block, midi);
        EXPECT_TRUE (midi.isEmpty()) << "the instrument produces no MIDI";
        EXPECT_LT (peak (block), 1e-6f);
    }
    EXPECT_EQ (synth.blockCounter.load() - before, 7);
    EXPECT_EQ (synth.peakLevel.load(), 0.0f);
}

TEST (PipelineProcessor, ChorusKeepsThePreparedSizeWhenTheHostChangesItsBlockSize)
{
    // A host may announce a larger block size without preparing again; the chorus was sized
    // for 64 and must still be fed 64 at a time, giving what an unchanged host would hear.
    const auto play = [] (bool hostChangesSize)
    {
        InstrumentProcessor synth;
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "chorus", 0.8f);
        synth.prepareToPlay (48000.0, 64);
        if (hostChangesSize)
            synth.setRateAndBufferSizeDetails (48000.0, 8192);
        return render (synth, 3 * 8192, 8192, { on (0, 60), on (5000, 67), off (12000, 60) });
    };
    const auto changed = play (true), unchanged = play (false);
    EXPECT_GT (peak (unchanged), 0.01f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (changed.getReadPointer (c), unchanged.getReadPointer (c), sizeof (float) * 3 * 8192));
}

TEST (PipelineProcessor, UnknownParameterIdentifiersReadAsZero)
{
    // The effect stages look values up by name; a misspelt name must not crash the host.
    InstrumentProcessor synth;
    setRaw (synth, "cut", 1234.0f);
    EXPECT_EQ (synth.val ("cut"), 1234.0f);
    const test::ExpectJuceAssertions misspelt; // the read asserts, to catch it in development
    for (const char* id : { "cutt", "", "fxDelayMS", "stack4On", "arpStep16On" })
        EXPECT_EQ (synth.val (id), 0.0f) << id;
}
