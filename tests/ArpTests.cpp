/*
 * Drives the arpeggiator directly with timed MIDI and checks the sample position, pitch, channel
 * and velocity of what comes out. Many tests queue input at absolute positions in an ArpRun, which
 * cuts it into blocks, calls process for each one and turns the output back into absolute
 * positions. Small helpers then pick out the note-ons, note-offs or pitches. Other tests call
 * process themselves to reach block edges, the key limit and memory use. At 48 kHz and 120 bpm the
 * default step lasts 6000 samples and its gate 4800, which explains many of the expected numbers.
 */
#include "arp/KavelArp.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    struct TimedMessage
    {
        int position;
        juce::MidiMessage message;
    };

    // Keeps one arp together with the events queued for it. The arp carries its held keys and
    // timing from one call of run to the next, but the queue is read from its beginning each time,
    // so input must be cleared before a second run or the same events are sent again.
    struct ArpRun
    {
        KavelArp arp;
        KavelArpSettings settings;
        double sampleRate = 48000.0;
        double bpm = 120.0;
        std::vector<TimedMessage> input; // absolute sample positions, in order

        void press (int position, int note, int channel = 1, float velocity = 1.0f)
        {
            input.push_back ({ position, juce::MidiMessage::noteOn (channel, note, velocity) });
        }

        void release (int position, int note, int channel = 1)
        {
            input.push_back ({ position, juce::MidiMessage::noteOff (channel, note) });
        }

        // Runs totalSamples through the arp in blocks of the given sizes (cycled) and returns
        // the output with absolute sample positions.
        std::vector<TimedMessage> run (int totalSamples, std::vector<int> blockSizes = { 512 })
        {
            std::vector<TimedMessage> result;
            juce::MidiBuffer in, out;
            size_t nextInput = 0, nextSize = 0;

            for (int start = 0; start < totalSamples;)
            {
                // The last block is cut to what remains, so the run covers exactly totalSamples.
                const int size = std::min (blockSizes[nextSize++ % blockSizes.size()], totalSamples - start);
                in.clear();
                out.clear();

                // Stops at the first event past this block, so input must be sorted by position.
                // With 512-sample blocks an event at 600 waits for the second block and enters it
                // at offset 88.
                for (; nextInput < input.size() && input[nextInput].position < start + size; ++nextInput)
                    in.addEvent (input[nextInput].message, input[nextInput].position - start);

                arp.process (in, out, size, sampleRate, bpm, settings);

                for (const auto metadata : out)
                    result.push_back ({ start + metadata.samplePosition, metadata.getMessage() });

                start += size;
            }

            return result;
        }
    };

    std::vector<int> noteOnPositions (const std::vector<TimedMessage>& events)
    {
        std::vector<int> positions;
        for (const auto& e : events)
            if (e.message.isNoteOn())
                positions.push_back (e.position);
        return positions;
    }

    // JUCE counts a note-on with velocity 0 as a note-off, so such a message would appear here and
    // not among the note-ons.
    std::vector<int> noteOffPositions (const std::vector<TimedMessage>& events)
    {
        std::vector<int> positions;
        for (const auto& e : events)
            if (e.message.isNoteOff())
                positions.push_back (e.position);
        return positions;
    }

    std::vector<int> playedNotes (const std::vector<TimedMessage>& events)
    {
        std::vector<int> notes;
        for (const auto& e : events)
            if (e.message.isNoteOn())
                notes.push_back (e.message.getNoteNumber());
        return notes;
    }

    constexpr int C4 = 60, E4 = 64, G4 = 67;
}

TEST (ArpEngine, StepAndGateLengthFollowTempoAndRate)
{
    // A quarter note at 120 bpm is 24000 samples, so a sixteenth is 6000 and an eighth triplet
    // 24000 / 3 = 8000. A tempo of 5 is raised to 20, where a quarter is 144000 samples and a
    // sixteenth 36000.
    struct Case { double bpm; int rate; float gate; int step; int gateLength; };
    const Case cases[] {
        { 120.0, 2, 80.0f, 6000, 4800 },   // 1/16
        { 120.0, 0, 50.0f, 24000, 12000 }, // 1/4
        { 120.0, 3, 80.0f, 3000, 2400 },   // 1/32
        { 120.0, 4, 80.0f, 8000, 6400 },   // 1/8 triplet
        { 120.0, 5, 80.0f, 4000, 3200 },   // 1/16 triplet
        { 5.0, 2, 80.0f, 36000, 28800 },   // tempo clamped to 20
        { 1000.0, 2, 80.0f, 2400, 1920 },  // tempo clamped to 300
        { 120.0, 9, 80.0f, 4000, 3200 },   // rate clamped to the last entry
        { 120.0, 2, 100.0f, 6000, 5700 },  // gate clamped to 95 %
        { 120.0, 2, 1.0f, 6000, 300 },     // gate clamped to 5 %
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bpm " + std::to_string (c.bpm) + " rate " + std::to_string (c.rate) + " gate " + std::to_string (c.gate));
        ArpRun run;
        run.bpm = c.bpm;
        run.settings.rate = c.rate;
        run.settings.gate = c.gate;
        run.press (0, C4);

        // The onset at 3 * step falls just past the end, which leaves three complete steps, each
        // with its note-on and note-off.
        const auto events = run.run (3 * c.step);
        EXPECT_EQ (noteOnPositions (events), (std::vector<int> { 0, c.step, 2 * c.step }));
        EXPECT_EQ (noteOffPositions (events), (std::vector<int> { c.gateLength, c.step + c.gateLength, 2 * c.step + c.gateLength }));
    }
}

TEST (ArpEngine, FractionalStepLengthsDoNotDrift)
{
    ArpRun run;
    run.sampleRate = 44100.0;
    run.bpm = 130.0;
    run.press (0, C4);

    const double step = 60.0 * 44100.0 / 130.0 / 4.0; // 5088.46... samples
    // 5089 is the step length rounded up, so 200 steps are sure to fit in the run.
    const auto positions = noteOnPositions (run.run (200 * 5089, { 441 }));
    ASSERT_GE (positions.size(), 200u);

    // A step sounds on the first whole sample at or after its ideal time: step 1 is due at 5088.46
    // and sounds at 5089, step 2 is due at 10176.92 and sounds at 10177. Cutting every step to
    // 5088 samples would put step 199 about 92 samples early.
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ (positions[(size_t) k], (int) std::ceil (k * step)) << "step " << k;
}

TEST (ArpEngine, SwingAlternatesLongAndShortSteps)
{
    // Swing lengthens the first step of a pair and shortens the second by the same amount, so each
    // pair still takes 12000 samples. At 60 % the steps are 6000 * 1.6 = 9600 and 2400. The gate
    // follows the swung length: 80 % of 2400 is 1920, so the second note ends at 9600 + 1920 =
    // 11520.
    struct Case { float swing; std::vector<int> noteOns; std::vector<int> noteOffs; };
    const Case cases[] {
        { 60.0f, { 0, 9600, 12000, 21600, 24000 }, { 7680, 11520, 19680, 23520 } },
        { 30.0f, { 0, 7800, 12000, 19800, 24000 }, { 6240, 11160, 18240, 23160 } },
        { 90.0f, { 0, 9600, 12000, 21600, 24000 }, { 7680, 11520, 19680, 23520 } }, // limited to 60 %
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("swing " + std::to_string (c.swing));
        ArpRun run;
        run.settings.swing = c.swing;
        run.press (0, C4);

        // The one extra sample lets the onset at 24000 in, but not its note-off.
        const auto events = run.run (24001);
        EXPECT_EQ (noteOnPositions (events), c.noteOns);
        EXPECT_EQ (noteOffPositions (events), c.noteOffs);
    }
}

TEST (ArpEngine, DirectionsAndOctavesOrderTheHeldNotes)
{
    // With several octaves the whole chord is played before it moves up by 12. Up/down does not
    // repeat its end notes, so three notes make a cycle of four steps: C4, E4, G4, E4. Counted
    // that way (2n - 2), a single note would give a cycle of zero steps; the one-note rows check
    // that it simply repeats.
    struct Case { const char* name; int mode; int octaves; std::vector<int> pressed; std::vector<int> expected; };
    const Case cases[] {
        { "played", 0, 1, { G4, C4, E4 }, { G4, C4, E4, G4, C4, E4, G4, C4 } },
        { "up", 1, 1, { G4, C4, E4 }, { C4, E4, G4, C4, E4, G4, C4, E4 } },
        { "down", 2, 1, { G4, C4, E4 }, { G4, E4, C4, G4, E4, C4, G4, E4 } },
        { "up/down", 3, 1, { G4, C4, E4 }, { C4, E4, G4, E4, C4, E4, G4, E4 } },
        { "up, two octaves", 1, 2, { E4, C4 }, { C4, E4, C4 + 12, E4 + 12, C4, E4, C4 + 12, E4 + 12 } },
        { "down, two octaves", 2, 2, { C4, E4 }, { E4 + 12, C4 + 12, E4, C4, E4 + 12, C4 + 12, E4, C4 } },
        { "played, three octaves", 0, 3, { E4, C4 }, { E4, C4, E4 + 12, C4 + 12, E4 + 24, C4 + 24, E4, C4 } },
        { "up/down, one note", 3, 1, { C4 }, { C4, C4, C4, C4, C4, C4, C4, C4 } },
        { "up/down, one note, two octaves", 3, 2, { C4 }, { C4, C4 + 12, C4, C4 + 12, C4, C4 + 12, C4, C4 + 12 } },
        { "octaves clamped to 3", 1, 7, { C4 }, { C4, C4 + 12, C4 + 24, C4, C4 + 12, C4 + 24, C4, C4 + 12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArpRun run;
        run.settings.mode = c.mode;
        run.settings.octaves = c.octaves;
        // All keys go down on sample 0 and are taken in before the first step picks its note: "up"
        // starts on C4 although G4 was pressed first.
        for (auto note : c.pressed)
            run.press (0, note);

        EXPECT_EQ (playedNotes (run.run (8 * 6000)), c.expected);
    }
}

TEST (ArpEngine, SortingKeepsPressOrderForEqualNotesOnDifferentChannels)
{
    ArpRun run;
    run.settings.mode = 1;
    // The two C4s are pressed on channel 3 and then 2, so ordering them by channel, or with a sort
    // that does not keep equal notes in place, could swap them.
    run.press (0, E4, 1);
    run.press (0, C4, 3);
    run.press (0, C4, 2);

    std::vector<std::pair<int, int>> played;
    for (const auto& e : run.run (3 * 6000))
        if (e.message.isNoteOn())
            played.push_back ({ e.message.getNoteNumber(), e.message.getChannel() });

    EXPECT_EQ (played, (std::vector<std::pair<int, int>> { { C4, 3 }, { C4, 2 }, { E4, 1 } }));
}

TEST (ArpEngine, InactiveStepsRestWhileTheSequenceAdvances)
{
    ArpRun run;
    run.settings.mode = 1;
    run.settings.length = 4;
    run.settings.stepOn[2] = false;
    run.settings.stepVelocity[5] = 0.0f; // beyond the length: never used
    run.press (0, C4);
    run.press (0, E4);
    run.press (0, G4);

    // Steps 2 and 6 both land on pattern index 2 and are silent, which removes the onsets at 12000
    // and 36000. The chord still moves on during a rest: the G4 due at step 2 is skipped, and step
    // 3 plays C4.
    const auto events = run.run (8 * 6000);
    EXPECT_EQ (noteOnPositions (events), (std::vector<int> { 0, 6000, 18000, 24000, 30000, 42000 }));
    EXPECT_EQ (playedNotes (events), (std::vector<int> { C4, E4, C4, E4, G4, E4 }));
}

TEST (ArpEngine, StepPitchIsAddedAndClampedToTheMidiRange)
{
    struct Case { int note; int pitch; int expected; };
    const Case cases[] { { 120, 24, 127 }, { 10, -24, 0 }, { C4, 7, G4 }, { C4, -12, C4 - 12 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + std::to_string (c.note) + " pitch " + std::to_string (c.pitch));
        ArpRun run;
        run.settings.stepPitch[0] = c.pitch;
        run.press (0, c.note);

        // Only step 0 has an offset, so the second note comes out at the pressed pitch.
        const auto events = run.run (2 * 6000);
        EXPECT_EQ (playedNotes (events), (std::vector<int> { c.expected, c.note }));
        // The note-off names the note that actually sounded.
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events[1].message.getNoteNumber(), c.expected);
        EXPECT_TRUE (events[1].message.isNoteOff());
    }
}

TEST (ArpEngine, StepVelocityScalesTheKeyVelocity)
{
    // The two velocities are multiplied and rounded to a MIDI byte: 50 % of 127 is 63.5, which
    // becomes 64. The last row would round to 0, which MIDI reads as a note-off, so the byte has a
    // floor of 1.
    struct Case { float stepVelocity; float keyVelocity; int expectedByte; };
    const Case cases[] {
        { 100.0f, 1.0f, 127 },
        { 50.0f, 1.0f, 64 },
        { 50.0f, 100.0f / 127.0f, 50 },
        { 0.1f, 1.0f / 127.0f, 1 }, // the quietest step still sounds instead of turning into a note-off
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("step velocity " + std::to_string (c.stepVelocity));
        ArpRun run;
        run.settings.stepVelocity[0] = c.stepVelocity;
        run.press (0, C4, 5, c.keyVelocity);

        // One sample is enough for the first note-on and too short for its note-off. The note goes
        // out on the key's own channel, here 5.
        const auto events = run.run (1);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_TRUE (events[0].message.isNoteOn());
        EXPECT_EQ (events[0].message.getVelocity(), c.expectedByte);
        EXPECT_EQ (events[0].message.getChannel(), 5);
    }
}

TEST (ArpEngine, ReleasingTheLastKeyEndsTheNoteAtOnceAndANewChordRestarts)
{
    ArpRun run;
    run.press (0, C4);
    run.press (0, E4);
    run.release (1000, C4); // E4 still held: the note keeps sounding
    run.release (1500, E4);
    run.press (3000, G4);   // a new chord starts immediately, not on the old grid

    // The first note would have lasted until 4800 but ends at 1500 with the last key. The new
    // chord sets its own grid from 3000: its gate closes at 3000 + 4800 = 7800 and the next step
    // comes at 9000, the last sample of this run.
    const auto events = run.run (9001);
    EXPECT_EQ (noteOnPositions (events), (std::vector<int> { 0, 3000, 9000 }));
    EXPECT_EQ (noteOffPositions (events), (std::vector<int> { 1500, 7800 }));
    EXPECT_EQ (playedNotes (events), (std::vector<int> { C4, G4, G4 }));
}

TEST (ArpEngine, NoteMessagesAreConsumedAndOthersPassThroughInPlace)
{
    ArpRun run;
    run.press (0, C4);
    run.input.push_back ({ 123, juce::MidiMessage::pitchWheel (1, 9000) });
    run.press (3000, E4);
    run.input.push_back ({ 3000, juce::MidiMessage::controllerEvent (2, 1, 77) });
    run.release (5000, E4);
    const juce::uint8 sysexData[] { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    run.input.push_back ({ 5500, juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData)) });

    // E4 is pressed and released between the steps at 0 and 6000, so it never sounds and neither
    // of its messages appears in the output. What remains is one arpeggiated note and the three
    // other messages. The 333-sample blocks put the note-on and its note-off in different calls.
    const auto events = run.run (6000, { 333 });
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (events[0].position, 0);
    EXPECT_TRUE (events[0].message.isNoteOn());
    EXPECT_EQ (events[1].position, 123);
    EXPECT_TRUE (events[1].message.isPitchWheel());
    EXPECT_EQ (events[1].message.getPitchWheelValue(), 9000);
    EXPECT_EQ (events[2].position, 3000);
    EXPECT_TRUE (events[2].message.isController());
    EXPECT_EQ (events[2].message.getChannel(), 2);
    EXPECT_EQ (events[3].position, 4800);
    EXPECT_TRUE (events[3].message.isNoteOff());
    EXPECT_EQ (events[4].position, 5500);
    ASSERT_TRUE (events[4].message.isSysEx());
    EXPECT_EQ (events[4].message.getSysExDataSize(), (int) sizeof (sysexData));
}

TEST (ArpEngine, EventsAtOrBeyondTheBlockEndAreNotTaken)
{
    KavelArp arp;
    KavelArpSettings settings;
    juce::MidiBuffer in, out;
    // Offset 511 is the last one inside a 512-sample block. The key at 512 must not be held, and
    // the controller at 700 must not be passed on either.
    in.addEvent (juce::MidiMessage::noteOn (1, C4, 1.0f), 511);
    in.addEvent (juce::MidiMessage::noteOn (1, E4, 1.0f), 512);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 1, 1), 700);

    arp.process (in, out, 512, 48000.0, 120.0, settings);

    EXPECT_EQ (arp.heldCount, 1);
    ASSERT_EQ (out.getNumEvents(), 1);
    const auto only = *out.cbegin();
    EXPECT_EQ (only.samplePosition, 511);
    EXPECT_EQ (only.getMessage().getNoteNumber(), C4);
}

TEST (ArpEngine, TimingDoesNotDependOnBlockSizes)
{
    // Swing, a rest, a seven-step pattern and a step length that is not a whole number (about
    // 4947.6 samples) are combined, so an error made at a block edge would shift later events. All
    // keys are up from 90000 until 95555, which also covers stopping and restarting.
    ArpRun reference;
    reference.sampleRate = 44100.0;
    reference.bpm = 133.7;
    reference.settings.swing = 23.0f;
    reference.settings.gate = 61.0f;
    reference.settings.mode = 3;
    reference.settings.octaves = 2;
    reference.settings.length = 7;
    reference.settings.stepOn[4] = false;
    reference.press (17, C4);
    reference.press (500, E4);
    reference.press (1023, G4);
    reference.input.push_back ({ 20000, juce::MidiMessage::controllerEvent (1, 64, 127) });
    reference.release (70001, E4);
    reference.release (90000, C4);
    reference.release (90000, G4);
    reference.press (95555, G4);

    // Copied before either run, because run changes the arp's state and both must start fresh.
    auto blocked = reference;
    const int total = 300000;
    const auto expected = reference.run (total, { total });
    const auto actual = blocked.run (total, { 1, 7, 129, 333, 1000, 17, 4096 });

    ASSERT_GT (noteOnPositions (expected).size(), 40u);
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].position, expected[i].position) << "event " << i;
        EXPECT_EQ (actual[i].message.getDescription(), expected[i].message.getDescription()) << "event " << i;
    }
}

TEST (ArpEngine, AllNotesOffAndAllSoundOffClearEverything)
{
    for (const auto& clear : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (1) })
    {
        SCOPED_TRACE (clear.getDescription().toStdString());
        ArpRun run;
        run.press (0, C4);
        run.press (0, E4);
        run.input.push_back ({ 7000, clear });
        run.release (8000, C4);
        run.release (9000, E4);

        const auto events = run.run (30000);
        // By 7000 the output holds C4's note-on and note-off and E4's note-on. The clearing
        // controller passes through first, and the note-off for E4 follows at the same position.
        // The key releases at 8000 and 9000 then find nothing held and add no events.
        ASSERT_EQ (events.size(), 5u);
        EXPECT_EQ (events[3].position, 7000);
        EXPECT_TRUE (events[3].message.isController());
        EXPECT_EQ (events[4].position, 7000);
        EXPECT_TRUE (events[4].message.isNoteOff());
        EXPECT_EQ (events[4].message.getNoteNumber(), E4);
        EXPECT_EQ (run.arp.heldCount, 0);
        EXPECT_EQ (run.arp.soundingNote, -1);
    }
}

TEST (ArpEngine, RepeatedAndExcessKeysAreIgnored)
{
    KavelArp arp;
    KavelArpSettings settings;
    juce::MidiBuffer in, out;
    out.ensureSize (4096);

    // A key is identified by note and channel together: the second C4 on channel 1 is a repeat,
    // while C4 on channel 2 takes a place of its own.
    in.addEvent (juce::MidiMessage::noteOn (1, C4, 1.0f), 0);
    in.addEvent (juce::MidiMessage::noteOn (1, C4, 0.5f), 1);
    in.addEvent (juce::MidiMessage::noteOn (2, C4, 1.0f), 2);
    arp.process (in, out, 16, 48000.0, 120.0, settings);
    EXPECT_EQ (arp.heldCount, 2);

    in.clear();
    // Two places are already taken, so only 126 of these keys fit: notes 0 to 125 fill places 2 to
    // 127. Later keys are dropped and do not push out older ones, so the last place keeps note 125
    // on channel 3.
    for (int note = 0; note < 128; ++note)
        in.addEvent (juce::MidiMessage::noteOn (3, note, 1.0f), 0);
    in.addEvent (juce::MidiMessage::noteOn (4, 0, 1.0f), 0);
    arp.process (in, out, 16, 48000.0, 120.0, settings);
    EXPECT_EQ (arp.heldCount, 128);
    EXPECT_EQ (arp.heldNotes[127].channel, 3);
    EXPECT_EQ (arp.heldNotes[127].note, 125);
}

TEST (ArpEngine, ProcessDoesNotAllocate)
{
    KavelArp arp;
    KavelArpSettings settings;
    settings.mode = 1;
    settings.octaves = 3;
    juce::MidiBuffer in, out;
    // Both buffers get their room before the counting starts, so that growth of their storage is
    // not blamed on process.
    out.ensureSize (8192);
    in.ensureSize (8192);

    for (int note = 0; note < 128; ++note)
        in.addEvent (juce::MidiMessage::noteOn (1 + note % 16, 127 - note, 1.0f), note);
    // JUCE keeps short messages inside MidiMessage but puts longer ones on the heap, so copying
    // this sysex into a MidiMessage on its way through would be counted.
    const juce::uint8 sysexData[32] {};
    in.addEvent (juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData)), 200);

    const auto before = allocationsSoFar();
    for (int block = 0; block < 40; ++block)
    {
        out.clear();
        arp.process (in, out, 512, 48000.0, 300.0, settings);
        // The chord goes in with the first block only. The other blocks play it at 300 bpm, where
        // a step lasts 2400 samples, so several steps begin while allocations are counted.
        in.clear();
    }
    EXPECT_EQ (allocationsSoFar(), before);
    EXPECT_EQ (arp.heldCount, 128);
}

TEST (ArpEngine, UnusableSampleRateTakesNoStepsAndRecovers)
{
    ArpRun run;
    run.sampleRate = 0.0;
    run.press (0, C4);
    run.input.push_back ({ 10, juce::MidiMessage::controllerEvent (1, 1, 5) });

    // Without a usable sample rate no step length can be worked out, yet the controller still
    // passes and the key is remembered.
    const auto events = run.run (1000);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].message.isController());

    run.sampleRate = 48000.0;
    run.input.clear();
    // No key is pressed again here: C4 is still held from the first run, and its first step starts
    // as soon as the rate is valid. Positions count from 0 again in each run.
    const auto later = run.run (6001);
    EXPECT_EQ (noteOnPositions (later), (std::vector<int> { 0, 6000 }));
}
