/*
 * Plays short blocks of MIDI through an InstrumentProcessor and checks which sound it ends up on
 * and which parameters its controllers move. The program change tests mostly compare against a
 * second instance given the same sound through patch(), so expected values come from the processor
 * itself rather than from constants. A block switches the sound at once, but the parameter objects
 * are written later by the message loop, so reported() has to run before everyValue() is compared
 * with a reference. Learned controllers differ: the tests read the moved parameter straight after
 * the block. The last tests carry bindings through saved state and edited XML.
 */
#include <gtest/gtest.h>

#include "plugin/MidiControl.h"
#include "core/MpeZones.h"
#include "BankTestSupport.h"
#include "MessageThread.h"
#include "SynthTestSupport.h"
#include "engine/BankLibrary.h"

#include <thread>

using namespace test;

namespace
{
constexpr double rate = 48000.0;
// Events meant for a single block need a sample position below 256. Longer renders are cut into
// blocks of this size, so the note at sample 3000 of a phrase falls in block 11, counting from 0.
constexpr int blockSize = 256;

// The sample comes first and the channel last, unlike JUCE's own factory, which takes the channel
// first. Channels count from 1 here.
Event cc (int sample, int controller, int value, int channel = 1)
{
    return { sample, juce::MidiMessage::controllerEvent (channel, controller, value) };
}

// The number is the raw MIDI value, 0 to 127, so it adds straight onto bank * 128 with no offset
// of one.
Event program (int sample, int number, int channel = 1)
{
    return { sample, juce::MidiMessage::programChange (channel, number) };
}

// This index is what MidiControl takes in learn() and bind() and what HostEar counts by, so one
// lookup serves both sides of a check.
int indexOf (InstrumentProcessor& synth, const juce::String& id)
{
    return synth.parameters.getParameter (id)->getParameterIndex();
}

// Values are normalised, 0 to 1, in the processor's parameter order. Two instances can therefore
// be compared element by element.
std::vector<float> everyValue (InstrumentProcessor& synth)
{
    std::vector<float> values;
    for (auto* p : synth.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Appends copies of factory sound 3 that differ in name and in parameters[2], so a test can tell
// which one was chosen. The lock is held for the whole append because the processor shares this
// list. A reference instance needs the same call before user sound numbers mean the same there.
void addUserSounds (InstrumentProcessor& synth, std::initializer_list<float> cuts)
{
    const juce::ScopedLock lock (synth.libraryLock);
    for (const float cut : cuts)
    {
        auto sound = InstrumentProcessor::factoryPatch (3);
        sound.name = "User " + juce::String (cut);
        sound.parameters[2] = cut;
        synth.librarySounds.push_back (sound);
    }
}

// Counts what the host is told, per parameter index.
struct HostEar : juce::AudioProcessorListener
{
    // Reading an index that was not counted yet inserts a zero. That makes changes[cut] usable for
    // "told nothing", but changes.empty() has to be asked before any such read.
    std::map<int, int> changes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// Holds the user library, as the editor does while it copies sounds, until freed.
struct BusyLibrary
{
    // The lock is taken on a thread of its own because a JUCE critical section is re-entrant: held
    // by the test's thread, it would not keep out a block rendered on that same thread. The
    // constructor waits for held, so the library is certainly locked once the object exists.
    explicit BusyLibrary (InstrumentProcessor& synth)
        : holder ([this, &synth]
                  {
                      const juce::ScopedLock lock (synth.libraryLock);
                      held.signal();
                      released.wait (-1);
                  })
    {
        held.wait (-1);
    }
    ~BusyLibrary() { free(); }
    // Signals first, then joins, so the lock has been released by the time this returns. The
    // joinable() test makes a second call harmless, which the destructor needs if free() was
    // already called by hand.
    void free()
    {
        released.signal();
        if (holder.joinable())
            holder.join();
    }
    // Both events are declared before the thread because members are built in this order, and the
    // thread uses them as soon as it starts.
    juce::WaitableEvent held, released;
    std::thread holder;
};

// One block of MIDI, nothing else.
void send (InstrumentProcessor& synth, std::initializer_list<Event> events)
{
    // An empty list still processes a block, which is how tests give the processor a chance to
    // pick up pending work.
    render (synth, blockSize, blockSize, events);
}

// The first two notes start inside the first block and the third about eleven blocks later, so a
// comparison covers notes begun both in the block that changes the sound and well after it. The
// last note ends at from + 22000, which leaves its release inside a 48000 sample render.
std::vector<Event> phrase (int from)
{
    return { on (from + 10, 60), on (from + 12, 64, 0.6f), on (from + 3000, 67), off (from + 20000, 60),
             off (from + 21000, 64), off (from + 22000, 67) };
}
} // namespace

// The sound number is bank MSB * 128 + program, here 1 * 128 + 122 = 250. The outputs must match
// sample for sample, so even a slightly late switch or a leftover of the old sound would show.
TEST (ProgramChange, BankSelectAndProgramChooseTheSoundExactlyAsTheEditorDoes)
{
    // Sound 250 = bank 1, program 122; the notes follow in the same block and later ones.
    InstrumentProcessor chosen, byMidi;
    for (auto* synth : { &chosen, &byMidi })
        synth->prepareToPlay (rate, blockSize);
    chosen.patch (250);

    auto midiEvents = phrase (0);
    // The bank is selected at sample 0 and the program sent at sample 1, ahead of the first note
    // at sample 10. A program change uses the bank already selected, so the order matters.
    midiEvents.insert (midiEvents.begin(), { cc (0, 0, 1), cc (0, 32, 0), program (1, 122) });
    const auto expected = render (chosen, 48000, blockSize, phrase (0));
    const auto actual = render (byMidi, 48000, blockSize, midiEvents);

    EXPECT_EQ (byMidi.getCurrentProgram(), 250);
    // The program number is already right before this, but the parameter objects are not compared
    // until the message loop has written the new sound into them.
    ASSERT_TRUE (reported (byMidi));
    EXPECT_EQ (everyValue (byMidi), everyValue (chosen));
    // Two silent buffers would also be equal, so the comparison counts only if something was
    // heard.
    ASSERT_GT (peak (expected), 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (ProgramChange, WhatIsChosenAndWhatIsIgnored)
{
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        int program; // expected current program; -1: nothing changed
    };
    // With 500 factory sounds and two user sounds the valid numbers are 0 to 501. Bank 3 starts at
    // 384, so program 115 gives 499, 116 gives 500, and 118 gives 502, one past the end. Bank 1
    // selected on channel 2 gives 128 + 5 = 133 there, while channel 1 still counts from bank 0.
    const Case cases[] = {
        { "bank select alone", { cc (0, 0, 2), cc (0, 32, 0) }, -1 },
        { "program alone is bank 0", { program (0, 17) }, 17 },
        { "last factory sound", { cc (0, 0, 3), program (0, 115) }, 499 },
        { "first user sound", { cc (0, 0, 3), program (0, 116) }, 500 },
        { "second user sound", { cc (0, 0, 3), program (0, 117) }, 501 },
        { "past the last sound", { cc (0, 0, 3), program (0, 118) }, -1 },
        { "far past it", { cc (0, 0, 127), cc (0, 32, 127), program (0, 127) }, -1 },
        { "a bank LSB other than 0 leaves the list", { cc (0, 0, 0), cc (0, 32, 1), program (0, 5) }, -1 },
        { "bank select is kept per channel", { cc (0, 0, 1, 2), program (0, 5, 1) }, 5 },
        { "on its own channel it counts", { cc (0, 0, 1, 2), program (0, 5, 2) }, 133 },
        { "the last program change of a block wins", { program (0, 9), program (100, 12) }, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh instance, since a bank selected in one case would otherwise carry
        // over into the next.
        InstrumentProcessor synth;
        addUserSounds (synth, { 1234.0f, 2345.0f });
        synth.prepareToPlay (rate, blockSize);
        synth.patch (42);
        setRaw (synth, "cut", 777.0f); // an edit a program change would undo
        // Taken after the edit, so an ignored message must leave the edited cut alone as well as
        // the program number. Reloading sound 42 would pass the number check and fail this one.
        const auto before = everyValue (synth);

        render (synth, blockSize, blockSize, c.events);
        ASSERT_TRUE (reported (synth));

        if (c.program < 0)
        {
            EXPECT_EQ (synth.getCurrentProgram(), 42);
            EXPECT_EQ (everyValue (synth), before);
            continue;
        }
        EXPECT_EQ (synth.getCurrentProgram(), c.program);
        InstrumentProcessor reference;
        // Without the same two user sounds, 500 and 501 would not name the same sounds in the
        // reference.
        addUserSounds (reference, { 1234.0f, 2345.0f });
        reference.patch (c.program);
        EXPECT_EQ (everyValue (synth), everyValue (reference));
    }
}

TEST (ProgramChange, CutsSoundingNotesAndTheHostHearsTheNewValues)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    HostEar ear;
    synth.addListener (&ear);
    // No note-offs are sent, so both notes are still held when the program change arrives.
    render (synth, blockSize * 4, blockSize, { on (0, 60), on (0, 64) });
    ASSERT_GT (synth.activeVoiceCount(), 0);

    send (synth, { cc (0, 0, 0), program (0, 60) });
    EXPECT_EQ (synth.getCurrentProgram(), 60);
    // Checked straight after the one block that carried the change: the voices must be gone by its
    // end, not merely released and fading.
    EXPECT_EQ (synth.activeVoiceCount(), 0);
    ASSERT_TRUE (reported (synth));
    int told = 0;
    for (const auto& [index, count] : ear.changes)
        told += count;
    EXPECT_GT (told, 10);
    // The processor keeps a plain pointer to its listener, and ear is destroyed before synth
    // because it was declared after it.
    synth.removeListener (&ear);
}

// A user sound whose library is busy waits for a later block; a sound chosen after it, in
// the same block or the next, wins over it, as it would had the library been free.
TEST (ProgramChange, TheNewestChangeWinsOverAUserSoundWaitingForTheLibrary)
{
    struct Case
    {
        const char* what;
        std::vector<Event> busy, busyAgain; // two blocks while the library is held
        int program;
    };
    // The selected bank outlives its block: in "another user sound" the second block sends just
    // program 117, and bank 3 from the first block makes it 384 + 117 = 501. Where a factory sound
    // comes second, bank 0 has to be selected again first.
    const Case cases[] = {
        { "alone, it plays once the library is free", { cc (0, 0, 3), program (0, 116) }, {}, 500 },
        { "a factory sound later in the block", { cc (0, 0, 3), program (0, 116), cc (1, 0, 0), program (2, 9) }, {}, 9 },
        { "a factory sound in the next block", { cc (0, 0, 3), program (0, 116) }, { cc (0, 0, 0), program (0, 9) }, 9 },
        { "another user sound", { cc (0, 0, 3), program (0, 116) }, { program (0, 117) }, 501 },
        { "after a factory sound", { program (0, 9), cc (1, 0, 3), program (2, 116) }, {}, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        InstrumentProcessor synth;
        addUserSounds (synth, { 1234.0f, 2345.0f });
        synth.prepareToPlay (rate, blockSize);
        synth.patch (42);
        {
            // The inner scope decides when the library is freed. Both blocks run while it is held,
            // and the destructor lets go before the empty blocks below.
            BusyLibrary library (synth);
            render (synth, blockSize, blockSize, c.busy);
            render (synth, blockSize, blockSize, c.busyAgain);
        }
        // Freeing the lock changes no sound by itself; a waiting choice is taken up by a later
        // block, so blocks have to run before the program is checked.
        send (synth, {});
        send (synth, {});
        EXPECT_EQ (synth.getCurrentProgram(), c.program);

        ASSERT_TRUE (reported (synth));
        InstrumentProcessor reference;
        addUserSounds (reference, { 1234.0f, 2345.0f });
        reference.patch (c.program);
        EXPECT_EQ (everyValue (synth), everyValue (reference));
        // val() follows a new sound even before the parameter objects are written, so it is
        // compared separately from everyValue().
        EXPECT_EQ (synth.val ("cut"), reference.val ("cut"));
    }
}

// The block that carries a program change plays the new sound and tells the host nothing; the
// message thread writes the sound into the parameters right after. Meanwhile a state saved
// holds the sound played, and a value the host moves keeps the host's value.
TEST (ProgramChange, TheSoundReachesTheParametersFromTheMessageThread)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    synth.patch (42);
    HostEar ear;
    synth.addListener (&ear);
    InstrumentProcessor reference;
    reference.patch (250);

    send (synth, { cc (0, 0, 1), program (0, 122) });
    EXPECT_EQ (synth.getCurrentProgram(), 250);
    // send() does not run the message loop, so any count here would mean the block itself had told
    // the host.
    EXPECT_TRUE (ear.changes.empty());
    for (int i = 0; i < paramCount; ++i)
        EXPECT_EQ (synth.val (paramTable[i].id), reference.val (paramTable[i].id)) << paramTable[i].id;

    juce::MemoryBlock saved;
    // Saved before the message loop has run, while the parameter objects still await the new
    // sound. A state built from those alone would reopen with the values of sound 42.
    synth.getStateInformation (saved);
    InstrumentProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.getCurrentProgram(), 250);
    for (auto* p : synth.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*p).paramID;
        EXPECT_FLOAT_EQ (reopened.val (id.toRawUTF8()), reference.val (id.toRawUTF8())) << id;
    }

    // Has to fall between the block and reported(): earlier, the program change would replace the
    // value; later, the pending write would already be done and there would be nothing to protect.
    setRaw (synth, "detune", 3.0f); // automation before the message thread caught up
    ASSERT_TRUE (reported (synth));
    int told = 0;
    for (const auto& [index, count] : ear.changes)
        told += count;
    EXPECT_GT (told, 100);
    for (int i = 0; i < synth.getParameters().size(); ++i)
        if (i != indexOf (synth, "detune"))
            EXPECT_EQ (synth.getParameters()[i]->getValue(), reference.getParameters()[i]->getValue()) << synth.getParameters()[i]->getName (64);
    EXPECT_EQ (synth.val ("detune"), 3.0f);
    // Both views must agree on the host's value: the one the sound is played from and the
    // parameter itself.
    EXPECT_EQ (raw (synth, "detune"), 3.0f);
    synth.removeListener (&ear);
}

TEST (MidiLearn, ALearnedControllerMovesItsParameterUntilForgotten)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    auto& control = *synth.midiControl;
    HostEar ear;
    synth.addListener (&ear);
    const int cut = indexOf (synth, "cut");
    const float cutBefore = synth.parameters.getParameter ("cut")->getValue();

    // Learning stays armed until a suitable controller arrives, however many others pass first.
    // The binding is then made within that block.
    control.learn (cut);
    EXPECT_EQ (control.learning(), cut);
    // Controllers the instrument plays itself are passed over while learning.
    send (synth, { cc (0, 1, 90), cc (1, 64, 127), cc (2, 0, 1), cc (3, 32, 0), cc (4, 123, 0), cc (5, 121, 0) });
    EXPECT_EQ (control.learning(), cut);
    EXPECT_EQ (control.controllerFor (cut), MidiControl::none);

    send (synth, { cc (0, 74, 100) });
    EXPECT_EQ (control.learning(), MidiControl::none);
    EXPECT_EQ (control.controllerFor (cut), 74);
    EXPECT_EQ (synth.parameters.getParameter ("cut")->getValue(), cutBefore); // learning moves nothing

    // The value maps to value / 127, so 64 gives about 0.504. The channel is derived from it too:
    // 0 and 64 go out on channel 1, and 127 on channel 16, since 127 % 16 is 15.
    for (const int value : { 0, 127, 64 })
    {
        ear.changes.clear();
        send (synth, { cc (0, 74, value, 1 + value % 16) }); // any channel
        EXPECT_NEAR (synth.parameters.getParameter ("cut")->getValue(), value / 127.0f, 1.0e-6f) << value;
        EXPECT_EQ (ear.changes[cut], 1) << value;
    }
    // A controller at rest tells the host nothing new.
    ear.changes.clear();
    send (synth, { cc (0, 74, 64) });
    EXPECT_EQ (ear.changes[cut], 0);

    // Learning the same controller for another parameter moves the binding there.
    const int reso = indexOf (synth, "tone");
    control.learn (reso);
    send (synth, { cc (0, 74, 10) });
    EXPECT_EQ (control.controllerFor (reso), 74);
    EXPECT_EQ (control.controllerFor (cut), MidiControl::none);

    control.forget (reso);
    // Read after the rebinding and before the last message, so the 127 sent next would move it if
    // the binding were still there.
    const float held = synth.parameters.getParameter ("tone")->getValue();
    send (synth, { cc (0, 74, 127) });
    EXPECT_EQ (synth.parameters.getParameter ("tone")->getValue(), held);
    EXPECT_EQ (control.parameterFor (74), MidiControl::none);
    synth.removeListener (&ear);
}

// An MPE controller sends slide (CC 74) on every note and sets its zones with parameter
// numbers: while MPE is on those keep their meaning, so they neither bind nor move a binding.
TEST (MidiLearn, WithMpeOnSlideAndZoneMessagesAreNotLearnedOrFollowed)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    auto& control = *synth.midiControl;
    const int cut = indexOf (synth, "cut");
    control.bind (74, cut);
    synth.mpe->setSwitchedOn (true);
    const float cutBefore = synth.parameters.getParameter ("cut")->getValue();

    control.learn (indexOf (synth, "tone"));
    // Slide goes out on channel 2, a member channel of a lower zone. The other four spell out RPN
    // 6 with a data entry of 15, the MPE zone set-up. Learning must still be armed afterwards, and
    // cut must not have followed its existing binding to 74.
    send (synth, { cc (0, 74, 5, 2), cc (1, 101, 0), cc (2, 100, 6), cc (3, 6, 15), cc (4, 38, 0) });
    EXPECT_EQ (synth.parameters.getParameter ("cut")->getValue(), cutBefore);
    EXPECT_EQ (control.learning(), indexOf (synth, "tone"));
    // An ordinary controller can still be learned while MPE is on.
    send (synth, { cc (0, 20, 30) });
    EXPECT_EQ (control.controllerFor (indexOf (synth, "tone")), 20);

    // Off again, the binding plays as before.
    synth.mpe->setSwitchedOn (false);
    send (synth, {});
    send (synth, { cc (0, 74, 127) });
    EXPECT_EQ (synth.parameters.getParameter ("cut")->getValue(), 1.0f);
}

// Data entry and the parameter numbers carry RPN messages, an MPE controller's zone set-up
// among them, whether MPE is on or not: they are never learned, so the zones hear them.
TEST (MidiLearn, DataEntryAndParameterNumbersAreNeverLearned)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    auto& control = *synth.midiControl;
    const int cut = indexOf (synth, "cut");
    // The point is that these numbers are refused even with MPE off, so the test would prove
    // nothing if it were on by default.
    ASSERT_FALSE (synth.mpe->switchedOn());

    control.learn (cut);
    send (synth, { cc (0, 101, 0), cc (1, 100, 6), cc (2, 6, 15), cc (3, 38, 0) }); // a lower zone of 15
    EXPECT_EQ (control.learning(), cut);
    for (const int number : { 6, 38, 100, 101 })
        EXPECT_EQ (control.parameterFor (number), MidiControl::none) << number;
    // The messages must also arrive where they belong: the lower zone takes all 15 member
    // channels, although MPE is off and learning was armed.
    EXPECT_EQ (synth.mpe->zone (MpeZones::lower).members, 15);

    send (synth, { cc (0, 21, 5) });
    EXPECT_EQ (control.controllerFor (cut), 21);
}

// The controller's 0 to 1 position is spread over the range and rounded to a step. For playMode,
// whose top step is 2, 127 gives 2 and 64 gives 0.504 * 2 = 1.008, so 1. For the arp switch, 10
// gives about 0.08 and so 0.
TEST (MidiLearn, DiscreteParametersTakeTheStepTheControllerPointsAt)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    auto& control = *synth.midiControl;
    control.bind (20, indexOf (synth, "playMode"));
    control.bind (21, indexOf (synth, "arp"));
    control.bind (22, indexOf (synth, "polyphony"));

    send (synth, { cc (0, 20, 127), cc (0, 21, 127), cc (0, 22, 0) });
    EXPECT_EQ (raw (synth, "playMode"), 2.0f);
    EXPECT_EQ (raw (synth, "arp"), 1.0f);
    // The lowest step is looked up rather than written as 0, because a range need not start at
    // zero.
    EXPECT_EQ (raw (synth, "polyphony"), synth.parameters.getParameter ("polyphony")->getNormalisableRange().start);
    send (synth, { cc (0, 20, 64), cc (0, 21, 10) });
    EXPECT_EQ (raw (synth, "playMode"), 1.0f);
    EXPECT_EQ (raw (synth, "arp"), 0.0f);
}

TEST (MidiLearn, FourteenBitPairsActAsOneFineController)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (rate, blockSize);
    auto& control = *synth.midiControl;
    const int cut = indexOf (synth, "cut");
    auto* parameter = synth.parameters.getParameter ("cut");

    control.learn (cut);
    // The fine half of a controller below 32 is sent 32 numbers higher, so 39 belongs to 7. It
    // must not be bound separately, or the two halves would act as rival knobs.
    send (synth, { cc (0, 7, 64), cc (0, 39, 0) }); // a 14-bit controller is learned by its pair
    ASSERT_EQ (control.controllerFor (cut), 7);
    EXPECT_EQ (control.parameterFor (39), MidiControl::none);

    struct Step
    {
        std::vector<Event> events;
        float expected;
    };
    // The value is (coarse * 128 + fine) / 16383, so 64 and 127 give 8192 + 127 = 8319. The steps
    // build on each other: the fifth follows a fine value of 1 and must give 12800, not 12801, and
    // the last adds 5 to the coarse 100 still held, giving 12805.
    const Step steps[] = {
        { { cc (0, 7, 64), cc (0, 39, 0) }, 8192.0f / 16383.0f },
        { { cc (0, 7, 64), cc (0, 39, 127) }, 8319.0f / 16383.0f },
        { { cc (0, 7, 127), cc (0, 39, 127) }, 1.0f },
        { { cc (0, 7, 0), cc (0, 39, 1) }, 1.0f / 16383.0f },
        { { cc (0, 7, 100) }, 12800.0f / 16383.0f }, // the coarse half alone clears the fine one
        { { cc (0, 39, 5) }, 12805.0f / 16383.0f },
    };
    for (const auto& step : steps)
    {
        render (synth, blockSize, blockSize, step.events);
        EXPECT_NEAR (parameter->getValue(), step.expected, 1.0e-6f) << step.expected * 16383.0f;
    }
    EXPECT_TRUE (control.highResolution (7));
    EXPECT_EQ (MidiControl::describe (7, true), "CC 7/39 (14-bit)");

    // A controller that never sent its fine half stays a 7-bit one.
    control.bind (10, indexOf (synth, "detune"));
    // As a 7-bit controller 127 reaches the very top. Treated as a coarse half with a fine half of
    // 0 it would stop at 16256 / 16383, about 0.992.
    send (synth, { cc (0, 10, 127) });
    EXPECT_FLOAT_EQ (synth.parameters.getParameter ("detune")->getValue(), 1.0f);
    EXPECT_FALSE (control.highResolution (10));
}

TEST (MidiLearn, ALearnedControllerReachesOnlyItsParameterNotTheRecordedInstruments)
{
    // The recorded instruments read CC 7, 10 and 11 (and 39, the fine half of 7) as channel
    // volume, pan and expression. Bound to Volume, such a knob must sound exactly like the
    // host setting Volume to the same value.
    BankLibrary::waitUntilLoaded (60000); // so nothing arrives from the machine's banks mid-test
    // Puts an instance on the same small sine banks and settings each time, before
    // prepareToPlay(), so that the two instances of a case can differ only in how Volume is set.
    const auto classic = [] (InstrumentProcessor& synth)
    {
        useSineBanks (synth, { { sf2test::releaseVolEnv, sf2test::timecents (0.2) } });
        setRaw (synth, "engine", 8.0f);
        setRaw (synth, "sampleProgram", -1.0f);
        setRaw (synth, "wave", 0.0f);
        synth.prepareToPlay (rate, blockSize);
    };
    // The notes begin in the third block, while the controllers are sent at the very start, so the
    // new value has already arrived when the first note sounds.
    const std::vector<Event> notes = { on (blockSize * 2 + 5, 60), on (blockSize * 2 + 7, 67, 0.5f),
                                       off (blockSize * 40, 60), off (blockSize * 40, 67) };
    const int length = blockSize * 48;

    struct Case
    {
        const char* what;
        int controller;
        std::vector<Event> sent;
    };
    const Case cases[] = {
        { "volume", 7, { cc (0, 7, 20) } },
        { "volume, 14-bit", 7, { cc (0, 7, 20), cc (1, 39, 90) } },
        { "pan", 10, { cc (0, 10, 5) } },
        { "expression", 11, { cc (0, 11, 30) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        InstrumentProcessor learned, hosted;
        classic (learned);
        classic (hosted);
        learned.midiControl->bind (c.controller, indexOf (learned, "gain"));

        auto events = notes;
        events.insert (events.end(), c.sent.begin(), c.sent.end());
        const auto byController = render (learned, length, blockSize, events);
        const float gain = learned.parameters.getParameter ("gain")->getValue();
        ASSERT_NE (gain, hosted.parameters.getParameter ("gain")->getValue()); // the knob did move Volume
        // The host is given the value the controller actually produced, read back after the
        // render, so the test need not repeat the 7-bit or 14-bit arithmetic.
        hosted.parameters.getParameter ("gain")->setValueNotifyingHost (gain);
        const auto byHost = render (hosted, length, blockSize, notes);

        ASSERT_GT (peak (byHost), 0.01f);
        // Stops at the first unequal sample and reports its position, so a failure gives one
        // number instead of thousands of messages. -1 means the buffers are identical; the second
        // channel is searched only if the first one matched.
        int firstDifference = -1;
        for (int ch = 0; ch < 2 && firstDifference < 0; ++ch)
            for (int i = 0; i < length && firstDifference < 0; ++i)
                if (byController.getSample (ch, i) != byHost.getSample (ch, i))
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1);
    }

    // Unbound, the same controller still plays the instrument's channel volume.
    InstrumentProcessor plain, quiet;
    classic (plain);
    classic (quiet);
    auto events = notes;
    events.push_back (cc (0, 7, 20));
    // The counterpart to the cases above: it shows that these banks do respond to CC 7, so their
    // equality is not just the controller being ignored everywhere.
    EXPECT_LT (peak (render (quiet, length, blockSize, events)), 0.5f * peak (render (plain, length, blockSize, notes)));
}

TEST (MidiLearn, BindingsTravelWithTheStateAndAStateWithoutThemClearsThem)
{
    InstrumentProcessor a;
    a.midiControl->bind (74, indexOf (a, "cut"));
    a.midiControl->bind (7, indexOf (a, "gain"));
    juce::MemoryBlock saved;
    a.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("MidiLearn"), nullptr);

    InstrumentProcessor b;
    // A binding the saved state does not have, so loading must replace the whole set rather than
    // add to it.
    b.midiControl->bind (20, indexOf (b, "detune"));
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.midiControl->controllerFor (indexOf (b, "cut")), 74);
    EXPECT_EQ (b.midiControl->controllerFor (indexOf (b, "gain")), 7);
    EXPECT_EQ (b.midiControl->parameterFor (20), MidiControl::none);
    // The live tree carries no copy of them.
    EXPECT_FALSE (b.parameters.state.getChildWithName ("MidiLearn").isValid());

    // Saved again, they come out the same.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    const auto againXml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (againXml->getChildByName ("MidiLearn"), nullptr);
    // With false, attribute order counts as well, so saving a loaded state has to write the
    // bindings in the same form.
    EXPECT_TRUE (againXml->getChildByName ("MidiLearn")->isEquivalentTo (xml->getChildByName ("MidiLearn"), false));

    // A state without bindings writes none and takes the ones there were away.
    InstrumentProcessor plain;
    juce::MemoryBlock plainState;
    plain.getStateInformation (plainState);
    const auto plainXml = juce::AudioProcessor::getXmlFromBinary (plainState.getData(), (int) plainState.getSize());
    EXPECT_EQ (plainXml->getChildByName ("MidiLearn"), nullptr);
    // Every controller is checked afterwards, because b still holds the two bindings loaded
    // before.
    b.setStateInformation (plainState.getData(), (int) plainState.getSize());
    for (int c = 0; c < MidiControl::controllerCount; ++c)
        EXPECT_EQ (b.midiControl->parameterFor (c), MidiControl::none) << c;
}

TEST (MidiLearn, UnusableBindingsInAStateAreLeftOut)
{
    InstrumentProcessor source;
    juce::MemoryBlock block;
    // Starts from a genuine state and adds to it, so everything around the bindings is valid. An
    // instance without bindings writes no MidiLearn element, so the one created below is the only
    // one.
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    auto* learned = xml->createNewChildElement ("MidiLearn");
    // The malformed numbers must be refused as a whole: a lenient conversion would turn "7.5" into
    // 7, and "abc" or an empty text into 0. Both gain entries are valid by themselves, but the
    // later one takes the parameter, leaving 22 bound and 21 free.
    const std::pair<const char*, const char*> entries[] = {
        { "74", "cut" },     // kept
        { "75", "noSuch" },  // unknown parameter
        { "1", "detune" },   // the mod wheel
        { "64", "detune" },  // sustain
        { "6", "detune" },   // data entry
        { "101", "tone" },   // a parameter number
        { "200", "detune" }, // no such controller
        { "-3", "detune" },  { "7.5", "detune" }, { "abc", "detune" }, { "", "detune" },
        { "21", "gain" }, { "22", "gain" }, // one controller per parameter: the later one
    };
    for (const auto& [controller, parameter] : entries)
    {
        auto* binding = learned->createNewChildElement ("Binding");
        binding->setAttribute ("controller", controller);
        binding->setAttribute ("parameter", parameter);
    }
    // A child with another name is not a binding, even though its controller number would be
    // acceptable.
    learned->createNewChildElement ("Something")->setAttribute ("controller", "30");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    InstrumentProcessor synth;
    synth.setStateInformation (edited.getData(), (int) edited.getSize());
    // Collects whatever is bound over the full controller range, so an entry that should have been
    // refused shows up as an extra pair instead of passing unnoticed.
    std::map<int, int> bound;
    for (int c = 0; c < MidiControl::controllerCount; ++c)
        if (synth.midiControl->parameterFor (c) != MidiControl::none)
            bound[c] = synth.midiControl->parameterFor (c);
    EXPECT_EQ (bound, (std::map<int, int> { { 74, indexOf (synth, "cut") }, { 22, indexOf (synth, "gain") } }));
}
