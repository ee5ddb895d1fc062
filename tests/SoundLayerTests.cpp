/*
 * Compares two renderings of the same notes: one through a whole CoreInstrument, the other through
 * a bare SoundLayer that is given the instrument's settings, banks and program number. Each case
 * sets up a fresh instrument, and renderBlocks then drives both sides with identical block sizes
 * and event offsets. The samples must match bit for bit, so any difference in state, order of
 * calls or arithmetic fails the case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "core/SoundLayer.h"
#include "engine/BankLibrary.h"

using namespace test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 333; // uneven, so glide steps and events fall across block edges

using Render = std::function<void (juce::AudioBuffer<float>&, const juce::MidiBuffer&)>;

// Each event reaches the callback in the block that contains it, with its offset from that block's
// start: sample 700 falls in the block starting at 666, at offset 34. Events at or after
// numSamples are never sent.
juce::AudioBuffer<float> renderBlocks (const Render& renderBlock, const std::vector<Event>& events, int numSamples)
{
    juce::AudioBuffer<float> out (2, numSamples), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        // The last block is usually shorter: 14000 frames make 42 full blocks and one of 14. The
        // final argument keeps the memory already allocated.
        block.setSize (2, n, false, false, true);
        block.clear();
        midi.clear();
        // The whole list is scanned for every block, so events need not be sorted by time.
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        renderBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

Event controller (int sample, int number, int value) { return { sample, juce::MidiMessage::controllerEvent (1, number, value) }; }
// The value is the 14-bit wheel position from 0 to 16383 with its centre at 8192, so 12000 bends
// up and 2000 bends down.
Event bend (int sample, int value) { return { sample, juce::MidiMessage::pitchWheel (1, value) }; }
} // namespace

// A layer is a plain object: given only the block's settings, the MIDI and the banks, it plays
// exactly what the instrument's first layer plays with the same parameter values.
TEST (SoundLayer, PlaysAloneWhatTheProcessorsFirstLayerPlays)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
        std::vector<Event> events;
        bool banks = false;
    };
    const std::vector<Case> cases {
        { "mono glide",
          { { "engine", 1.0f }, { "playMode", 1.0f }, { "portamento", 120.0f } },
          { on (0, 60), on (4000, 67), bend (5000, 12000), off (9000, 67), off (12000, 60) } },
        { "legato with the pedal",
          { { "engine", 3.0f }, { "playMode", 2.0f }, { "portamento", 40.0f } },
          { on (0, 55), controller (1000, 64, 127), on (2000, 62), off (2500, 62), off (3000, 55), on (6000, 50),
            controller (8000, 64, 0), off (10000, 50) } },
        { "poly over its voice limit",
          { { "engine", 0.0f }, { "polyphony", 2.0f }, { "performanceMod", 0.6f } },
          { on (0, 60), on (700, 64), on (1400, 67), off (8000, 60), off (8000, 64), off (8000, 67) } },
        { "bank notes",
          { { "engine", 8.0f }, { "sampleProgram", 0.0f }, { "customEnvelope", 1.0f }, { "cut", 3000.0f } },
          { on (0, 60), on (900, 72), bend (3000, 2000), controller (4000, 1, 100), off (7000, 60), off (9000, 72) },
          true },
    };

    if (std::any_of (cases.begin(), cases.end(), [] (const Case& c) { return c.banks; }))
        BankLibrary::waitUntilLoaded (60000); // so nothing arrives from the machine's banks mid-test

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CoreInstrument synth;
        // Set ahead of the case's own values, so a case could still override it.
        setRaw (synth, "octave", 0.0f);
        for (const auto& [id, value] : c.values)
            setRaw (synth, id, value);
        // Has to happen before the banks are handed to the lone layer below.
        if (c.banks)
            useSineBanks (synth);
        synth.prepareToPlay (rate, blockSize);

        SoundLayer alone;
        alone.receiveBanks (synth.layer.banks, true); // its own handles of the same banks
        alone.prepare (rate);
        // Read once for the whole render, which holds because no parameter changes after this
        // point.
        const auto settings = readLayerSettings (synth.values().main);
        const int program = synth.getCurrentProgram();

        constexpr int length = 14000;
        const auto fromProcessor = renderBlocks ([&] (auto& block, auto& midi) { synth.renderVoicedInstrument (block, midi); },
                                                 c.events, length);
        const auto fromLayer = renderBlocks ([&] (auto& block, auto& midi)
        {
            // Settings go in ahead of every block, not just once before the first.
            alone.setSettings (settings);
            alone.render (block, midi, program, false);
        }, c.events, length);

        // Two silent renders would also compare as equal, so the case must first prove that it
        // makes sound.
        ASSERT_GT (peak (fromProcessor), 0.01f);
        // Comparing bytes allows no tolerance at all; even 0.0 and -0.0 count as different.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (fromProcessor.getReadPointer (ch), fromLayer.getReadPointer (ch), sizeof (float) * length))
                << "channel " << ch;
    }
}
