#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "engine/Voice.h"

// The Plucked Strings lines are the engine's (StringLinePool, one per layer), not every voice's
// (and the Organ and Vocal Texture cycle tables theirs, HarmonicCyclePool):
// a voice is small, and an instance playing another engine never makes a page of them resident,
// on any of its four layers. Switched to Plucked Strings (as automation or a program
// change does, on the audio thread), the same layer plays its strings in the pages it already
// holds.
TEST (InstanceMemory, ALightSoundLeavesThePluckedStringLinesUntouched)
{
    static_assert (sizeof (Voice) < 8 * 1024, "a voice carries neither string lines nor a cycle table");

    test::CoreInstrument synth;
    ASSERT_NE (juce::roundToInt (test::raw (synth, "engine")), (int) Engine::pluckedStrings); // at the defaults
    synth.prepareToPlay (48000.0, 512);
    std::vector<test::Event> chord;
    for (int note : { 48, 52, 55, 60, 64, 67, 72, 76 })
        chord.push_back (test::on (0, note));
    const auto light = test::render (synth, 48000, 512, chord);
    EXPECT_GT (light.getMagnitude (0, light.getNumSamples()), 0.0f);

    const auto residentLines = [&]
    {
        std::size_t bytes = 0;
        for (auto& layer : synth.stack.layers)
            bytes += layer.stringLines.residentBytes();
        return bytes;
    };
    EXPECT_EQ (residentLines(), 0u);
    // Nor, unless it is Organ or Vocal Texture, a page of the cycle tables.
    if (const int engine = juce::roundToInt (test::raw (synth, "engine")); engine != Engine::organ && engine != Engine::vocalTexture)
    {
        for (auto& layer : synth.stack.layers)
        {
            EXPECT_EQ (layer.cycleTables.residentBytes(), 0u);
        }
    }
    for (auto& layer : synth.stack.layers)
        EXPECT_EQ (layer.stringLines.bytes(), (std::size_t) synthesisVoiceCount * 4 * 16384 * sizeof (float));

    test::setRaw (synth, "engine", (float) Engine::pluckedStrings);
    std::vector<test::Event> strings;
    for (int note : { 36, 43, 48, 55 })
        strings.push_back (test::on (0, note));
    const auto plucked = test::render (synth, 24000, 512, strings);
    EXPECT_GT (plucked.getMagnitude (0, plucked.getNumSamples()), 0.0f);
    EXPECT_GT (synth.layer.stringLines.residentBytes(), 0u);
    EXPECT_EQ (synth.stack.layers[1].stringLines.residentBytes(), 0u);
}
