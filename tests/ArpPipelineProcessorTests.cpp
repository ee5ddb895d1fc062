#include <gtest/gtest.h>

#include "SynthTestSupport.h"

using namespace test;

namespace
{
struct FixedTempo : juce::AudioPlayHead
{
    double bpm;
    explicit FixedTempo (double b) : bpm (b) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

// Sample positions (at 16-sample resolution) where a new voice starts.
std::vector<int> noteStarts (InstrumentProcessor& synth, int numSamples, const std::vector<Event>& events)
{
    std::vector<int> starts;
    for (int start = 0; start < numSamples; start += 16)
    {
        const auto before = synth.layer.voiceContext.noteCounter;
        std::vector<Event> blockEvents;
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + 16)
                blockEvents.push_back ({ e.sample - start, e.message });
        render (synth, 16, 16, blockEvents);
        if (synth.layer.voiceContext.noteCounter != before)
            starts.push_back (start);
    }
    return starts;
}
} // namespace

// The adapter reads the tempo from the host's play head (120 without one) and the arpeggiator
// steps at it.
TEST (ArpPipelineProcessor, HeldChordPlaysStepsAtThePlayHeadsTempoOr120)
{
    struct Case
    {
        double hostBpm; // 0: no play head
        int samplesPerStep;
    };
    for (const auto& c : { Case { 0.0, 6000 }, Case { 60.0, 12000 }, Case { 150.0, 4800 } })
    {
        SCOPED_TRACE (c.hostBpm);
        InstrumentProcessor synth;
        FixedTempo playHead (c.hostBpm);
        if (c.hostBpm > 0.0)
            synth.setPlayHead (&playHead);
        setRaw (synth, "arp", 1.0f);
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "arpMode", 1.0f); // Up
        synth.prepareToPlay (48000.0, 16);

        const auto starts = noteStarts (synth, 3 * c.samplesPerStep + 32, { on (0, 67), on (0, 60), on (0, 64) });
        ASSERT_EQ (starts.size(), 4u);
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ (starts[i], (int) i * c.samplesPerStep);
        synth.setPlayHead (nullptr);
    }
}
