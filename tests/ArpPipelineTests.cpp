/*
 * Plays chords through the whole instrument and reads the arpeggiator's work from the synth's
 * voices instead of from MIDI output. One test times the steps by watching a counter that changes
 * when a voice starts; the other looks at which voice has its key down halfway through a step.
 * Parameters and the host tempo are set before prepareToPlay, then audio is rendered in small
 * blocks.
 */
#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "engine/Voice.h"

using namespace test;

namespace
{
// Sample positions (at 16-sample resolution) where a new voice starts.
std::vector<int> noteStarts (CoreInstrument& synth, int numSamples, const std::vector<Event>& events)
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

TEST (ArpPipeline, HeldChordPlaysStepsAtTheHostTempoOr120)
{
    struct Case
    {
        double hostBpm; // 0: the host tells no tempo
        int samplesPerStep;
    };
    for (const auto& c : { Case { 0.0, 6000 }, Case { 60.0, 12000 }, Case { 150.0, 4800 } })
    {
        SCOPED_TRACE (c.hostBpm);
        CoreInstrument synth;
        if (c.hostBpm > 0.0)
        {
            HostFacts host;
            host.bpm = c.hostBpm;
            synth.setHostFacts (host);
        }
        setRaw (synth, "arp", 1.0f);
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "arpMode", 1.0f); // Up
        synth.prepareToPlay (48000.0, 16);

        // The run ends 32 samples after the fourth step begins, so exactly four starts fit. Each
        // step length is a multiple of 16 (6000 = 375 * 16), so the block positions can be
        // compared exactly.
        const auto starts = noteStarts (synth, 3 * c.samplesPerStep + 32, { on (0, 67), on (0, 60), on (0, 64) });
        ASSERT_EQ (starts.size(), 4u);
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ (starts[i], (int) i * c.samplesPerStep);
    }
}

TEST (ArpPipeline, StepsPlayTheSortedChordOneNoteAtATime)
{
    CoreInstrument synth;
    setRaw (synth, "arp", 1.0f);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "arpMode", 2.0f); // Down
    setRaw (synth, "arpGate", 50.0f);
    synth.prepareToPlay (48000.0, 500);

    std::vector<int> notes;
    for (int step = 0; step < 4; ++step)
    {
        // With 6000 samples per step, a 50 % gate closes at sample 3000, so this first half ends
        // with the note still held. A voice in its release is still active, hence the isKeyDown
        // check below.
        render (synth, 3000, 500, step == 0 ? std::vector<Event> { on (0, 60), on (0, 67), on (0, 64) } : std::vector<Event> {});
        const auto before = notes.size();
        for (int v = 0; v < synth.layer.synthesiser.getNumVoices(); ++v)
            if (auto* voice = synth.layer.synthesiser.getVoice (v); voice->isVoiceActive() && voice->isKeyDown())
                notes.push_back (voice->getCurrentlyPlayingNote());
        ASSERT_EQ (notes.size(), before + 1) << "one arpeggiated note is held per step";
        render (synth, 3000, 500);
    }
    EXPECT_EQ (notes, (std::vector<int> { 67, 64, 60, 67 }));
}
