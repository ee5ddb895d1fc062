/*
 * Compares InstrumentProcessor with code that does the same work without it, by exact float
 * equality. The first test sends one list of MIDI events, cut into equal blocks, through the
 * plug-in and through tools::InstrumentPlayer and counts the samples that differ. The other two
 * compare values instead of sound: one walks the plug-in's parameters and holds ParameterRanges
 * against them, the next writes factory sounds into a ValueTable and compares it slot by slot with
 * playedValues. For a render, both sides take the program first, then the settings, then the MPE
 * switch, then preparation.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "../tools/InstrumentPlayer.h"
#include "core/ParameterRanges.h"
#include "plugin/PlayedValues.h"
#include "presets/SoundValues.h"

#include <cmath>
#include <functional>

// The plug-in is an adapter around the core instrument, and the command-line tools play the
// core without it: both must land on the same values and the same samples.
using namespace test;

namespace
{
using Settings = std::vector<std::pair<juce::String, float>>;

juce::MidiMessage noteTuning (int key, double semitones)
{
    // A real-time single-note change of the MIDI Tuning Standard carries the pitch as a whole
    // semitone and a 14-bit fraction of one. 64.5 gives whole 64 and fraction 8192, which goes out
    // as the two 7-bit bytes 64 and 0.
    const int whole = (int) std::floor (semitones);
    const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
    const juce::uint8 data[] { 0x7f, 0x7f, 0x08, 0x07, 0x00, 0x00, 0x01, (juce::uint8) key,
                               (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) };
    // JUCE puts the 0xf0 and 0xf7 around the message, so the array holds neither.
    return juce::MidiMessage::createSysExMessage (data, (int) sizeof (data));
}

struct Case
{
    const char* name;
    int program;
    // Applied after the program is chosen, so that these win over what the sound itself brings.
    Settings settings;
    std::vector<Event> events;
};

using Play = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

juce::AudioBuffer<float> renderWith (const Play& play, const std::vector<Event>& events, int length, int blockSize)
{
    juce::AudioBuffer<float> out (2, length), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block is shorter when blockSize does not divide the length: 1000 samples in
        // blocks of 480 come as 480, 480 and 40.
        const int n = juce::jmin (blockSize, length - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        midi.clear();
        // The whole list is searched for each block, so events may stand in any time order, and an
        // event at or past the length is not played. Positions become relative to the block:
        // sample 900 falls in the block starting at 480, at offset 420. Events on the same sample
        // keep their list order, which the bank select before the program change needs.
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        play (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

std::vector<Event> phrase()
{
    return { on (0, 48), on (0, 55, 0.6f), on (900, 64), off (7000, 64), on (7200, 67, 0.9f), off (16000, 48),
             off (16000, 55), off (20000, 67) };
}
} // namespace

TEST (InstrumentAdapter, ThePlugInPlaysWhatTheHeadlessInstrumentPlays)
{
    auto withPhrase = [] (std::vector<Event> more)
    {
        auto events = phrase();
        events.insert (events.end(), more.begin(), more.end());
        return events;
    };
    // In the phrase, note 64 is held from sample 900 to 7000, so the events added between 3000 and
    // 6000 arrive while it sounds. The MPE case puts its notes on channels 2 and 3, one wheel or
    // controller move for each.
    const Case cases[] = {
        { "factory sound 0", 0, {}, phrase() },
        { "a string sound with glide, mono", 37, { { "playMode", 1.0f }, { "portamento", 120.0f } }, phrase() },
        { "four layers with effects", 210,
          { { "stack1On", 1.0f }, { "stack2On", 1.0f }, { "stack3On", 1.0f }, { "stack2Tune", 7.0f }, { "stack3Cut", 900.0f },
            { "fxDelayOn", 1.0f }, { "fxVerbOn", 1.0f }, { "fxModOn", 1.0f }, { "fxColourOn", 1.0f } },
          phrase() },
        { "arpeggiator", 5, { { "arp", 1.0f }, { "arpMode", 2.0f }, { "arpOctaves", 2.0f } }, phrase() },
        { "bank select and program change mid-phrase", 0, {},
          withPhrase ({ { 6000, juce::MidiMessage::controllerEvent (1, 0, 1) }, { 6000, juce::MidiMessage::programChange (1, 100) } }) },
        { "a real-time tuning change and bends", 12, {},
          withPhrase ({ { 3000, noteTuning (64, 64.5) }, { 4000, juce::MidiMessage::pitchWheel (1, 12000) },
                        { 5000, juce::MidiMessage::controllerEvent (1, 1, 90) } }) },
        { "MPE switched on", 60, {},
          { on (0, 60, 0.7f, 2), on (100, 64, 0.7f, 3), { 2000, juce::MidiMessage::pitchWheel (2, 10000) },
            { 2500, juce::MidiMessage::controllerEvent (3, 74, 100) }, off (12000, 60, 2), off (12000, 64, 3) } },
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 480, length = 28800;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case's name decides this: a case renamed so that it no longer begins with "MPE"
        // would run with MPE off on both sides and still compare equal.
        const bool mpe = juce::String (c.name).startsWith ("MPE");

        std::unique_ptr<InstrumentProcessor> synth (dynamic_cast<InstrumentProcessor*> (createPluginFilter()));
        synth->setCurrentProgram (c.program);
        for (const auto& [id, value] : c.settings)
            setRaw (*synth, id, value);
        synth->mpe->setSwitchedOn (mpe);
        synth->prepareToPlay (rate, blockSize);
        const auto fromPlugIn = renderWith ([&] (auto& block, auto& midi) { synth->processBlock (block, midi); }, c.events, length, blockSize);

        tools::InstrumentPlayer player;
        player.chooseProgram (c.program);
        for (const auto& [id, value] : c.settings)
        {
            juce::String error;
            ASSERT_TRUE (player.setParameter (id, value, error)) << error;
        }
        player.instrument.mpe.setSwitchedOn (mpe);
        player.prepare (rate, blockSize);
        const auto fromCore = renderWith ([&] (auto& block, auto& midi) { player.process (block, midi); }, c.events, length, blockSize);

        // Two silent renders would match sample for sample, so the core has to be heard before the
        // comparison means anything.
        EXPECT_GT (peak (fromCore), 0.001f);
        int differing = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                differing += fromCore.getSample (ch, i) != fromPlugIn.getSample (ch, i) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

TEST (InstrumentAdapter, ValuesSetWithoutTheParameterTreeLandWhereTheParametersHoldThem)
{
    InstrumentProcessor synth; // parameters at their defaults: no sound chosen yet
    auto& parameters = synth.getParameters();
    int checked = 0;
    for (auto* each : parameters)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        if (parameter == nullptr)
            continue;
        // A negative slot marks a parameter that playedValues does not hold; it is passed over and
        // not counted.
        const int slot = PlayedValues::slotOf (parameter->paramID);
        if (slot < 0)
            continue;
        SCOPED_TRACE (parameter->paramID.toStdString());
        ++checked;
        EXPECT_EQ (ParameterRanges::initial (slot), synth.playedValues->value (slot));
        const auto& mine = ParameterRanges::range (slot);
        const auto& theirs = parameter->getNormalisableRange();
        EXPECT_EQ (mine.start, theirs.start);
        EXPECT_EQ (mine.end, theirs.end);

        // Ends, the middle and values between steps, as a tool's --set or a stored sound gives them.
        const float span = theirs.end - theirs.start;
        for (float at : { 0.0f, 1.0f, 0.5f, 0.1f, 1.0f / 3.0f, 0.7071f, 0.49f, 0.51f, 0.999f })
        {
            // A position in the range becomes a raw value: in a range from 20 to 220, 0.5 gives
            // 120.
            const float raw = theirs.start + at * span;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
            // Both sides start from the same raw value, one through the host's route and one
            // through ParameterRanges alone, and must end on the same float, rounding included.
            EXPECT_EQ (ParameterRanges::held (slot, ParameterRanges::normalise (slot, raw)), synth.playedValues->value (slot)) << raw;
        }
    }
    // Catches a slot that no parameter leads to, which the loop by itself would pass in silence.
    EXPECT_EQ (checked, PlayedValues::slotCount);
}

TEST (InstrumentAdapter, ChoosingASoundWithoutTheParameterTreeWritesWhatThePlugInPlays)
{
    InstrumentProcessor synth;
    ValueTable table;
    for (int s = 0; s < ValueTable::slotCount; ++s)
        table.set (s, ParameterRanges::initial (s));
    // Every seventh sound is tried: 0, 7, 14 and so on. Neither the table nor the processor is
    // reset in between, so a value that one sound leaves alone must carry over alike on both
    // sides.
    for (int sound = 0; sound < InstrumentProcessor::factoryCount; sound += 7)
    {
        synth.patch (sound);
        writeSoundValues (synth.libraryPatch (sound), table);
        for (int s = 0; s < ValueTable::slotCount; ++s)
            ASSERT_EQ (table.value (s), synth.playedValues->value (s)) << "sound " << sound << ", slot " << s;
    }
}
