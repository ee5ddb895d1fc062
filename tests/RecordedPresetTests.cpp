/*
 * Exercises the finding, loading, playing, saving and restoring of recorded-preset choices, mostly
 * by ear: the banks written here hold sines transposed by their program number, so a measured
 * frequency names the preset that sounded. The bank library is reached through static calls and
 * shared by the tests, which is why presets have names of their own and list sizes are compared
 * with a count taken beforehand. Loading runs as jobs, so a test makes a choice, waits for the
 * jobs and only then renders and measures. Bank files go into a temporary folder that is removed
 * when the test ends.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BankTestSupport.h"
#include "SynthTestSupport.h"
#include "engine/BankLibrary.h"
#include "MessageThread.h"
#include "plugin/EditHistory.h"
#include "presets/LibraryFile.h"

using namespace test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

// A bank of looped sines, one preset per (program, name): program p sounds p semitones above the
// key, so what plays tells which preset it is.
std::vector<uint8_t> namedBank (const std::vector<std::pair<int, std::string>>& presets)
{
    sf2test::Writer w;
    // 440 goes into 44000 exactly 100 times, so a loop from 500 to 1500 spans ten whole cycles and
    // joins up without a click or a shift in pitch.
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    for (const auto& [program, name] : presets)
    {
        // One instrument per preset, all on sample 0; the coarse tuning carries the program
        // number, so program 7 sounds seven semitones up. The SoundFont format wants sampleID as
        // the last generator of its zone, so new generators go in front of it.
        w.instruments.push_back ({ { { sf2test::sampleModes, 1 }, { sf2test::coarseTune, (int16_t) program },
                                     { sf2test::releaseVolEnv, sf2test::timecents (0.3) }, { sf2test::sampleID, 0 } } });
        // The instrument was pushed just above, so its index is the size minus one. Here too the
        // generator that names the instrument has to close the zone.
        w.presets.push_back ({ (uint16_t) program, 0, { { { sf2test::instrument, (int16_t) (w.instruments.size() - 1) } } }, name });
    }
    return w.build();
}

// What key 69 should sound at on a given program: program 0 gives 440 Hz, program 12 gives 880 Hz.
double hzOf (int program) { return 440.0 * std::pow (2.0, program / 12.0); }

// A scratch directory that lives as long as the object. The random suffix keeps runs apart, and
// the destructor deletes the directory with all that is in it, so no file path from here may be
// relied on after that.
struct Folder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavel-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }

    juce::File write (const juce::String& name, const std::vector<uint8_t>& bytes)
    {
        auto file = root.getChildFile (name);
        // The name may hold subfolders, as in "banks/bad.sf2"; they must exist before the bytes
        // can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
};

// Describes a file by the size and hash it has at the time of the call, in bank 0. Called before
// the file is moved or deleted, it gives a choice that still fits the old content, which the
// search tests depend on.
BankLibrary::PresetChoice choiceOf (const juce::File& file, int program, const juce::String& name)
{
    return { file.getFullPathName(), file.getSize(), BankLibrary::fileHash (file), 0, program, name };
}

// Layer 1 on Classic Sounds with the test sine banks in its slots.
struct Layer1 : testing::Test
{
    std::unique_ptr<InstrumentProcessor> synth = std::make_unique<InstrumentProcessor>();
    Folder folder;

    void SetUp() override
    {
        // The library's own load has to be over before the sine banks go into the slots and before
        // a test counts the listed presets, or the count could change under it.
        BankLibrary::waitUntilLoaded (60000);
        setUp (*synth);
    }

    // Static, so a second or reopened processor can be given the same sound as the fixture's own;
    // pitches from two instances are comparable only then. With the octave at 0, key 69 on the
    // slot's own preset sounds at 440 Hz.
    static void setUp (InstrumentProcessor& s)
    {
        useSineBanks (s, { { sf2test::releaseVolEnv, sf2test::timecents (0.3) } });
        setRaw (s, "engine", 8.0f);
        setRaw (s, "octave", 0.0f);
        setRaw (s, "sampleProgram", 0.0f);
        setRaw (s, "cut", 18000.0f);
        setRaw (s, "width", 1.0f);
        s.prepareToPlay (sampleRate, blockSize);
    }

    // Layer 1 alone, block by block.
    static juce::AudioBuffer<float> play (InstrumentProcessor& s, const std::vector<Event>& events, int samples,
                                          const std::function<void (int block)>& between = {})
    {
        juce::AudioBuffer<float> out (2, samples), block (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0, b = 0; start < samples; start += blockSize, ++b)
        {
            if (between)
                between (b);
            // The last block is cut to what is left, so the result is exactly as long as asked:
            // 12000 samples make 46 blocks of 256 and one of 224.
            const int n = std::min (blockSize, samples - start);
            block.setSize (2, n, false, false, true);
            block.clear();
            midi.clear();
            // Event positions count from the start of this render, and each event lands in the one
            // block that holds it: sample 8000 falls in the block starting at 7936, at offset 64.
            for (const auto& e : events)
                if (e.sample >= start && e.sample < start + n)
                    midi.addEvent (e.message, e.sample - start);
            s.renderVoicedInstrument (block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, c, 0, n);
        }
        return out;
    }

    // Strikes key 69, releases it at sample 8000 and measures from sample 2000 on, past the onset.
    // The call moves the synth on by 12000 samples, so it is not a mere query.
    static double pitchOfA4 (InstrumentProcessor& s)
    {
        const auto out = play (s, { { 0, juce::MidiMessage::noteOn (1, 69, 0.8f) }, { 8000, juce::MidiMessage::noteOff (1, 69) } }, 12000);
        return frequencyOf (out, 0, 2000, sampleRate);
    }
};

// Signed error in hundredths of a semitone: 441 Hz against 440 is about +3.9. The tests allow 2,
// far below the 100 that part neighbouring programs, so a wrong program cannot pass for the right
// one.
double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }
} // namespace

// A saved choice is looked for where it was, then as the same file (by hash) in the search
// folders, then as a preset of the same name in a bank read already; else nothing plays it.
TEST (RecordedPresetSearch, FindsTheFileWhereItWasThenByHashThenByName)
{
    Folder folder;
    const auto original = folder.write ("banks/original.sf2", namedBank ({ { 3, "Zephyr Bell 3" }, { 5, "Zephyr Pad 7" } }));
    const auto search = folder.root.getChildFile ("search");
    search.createDirectory();
    BankLibrary::setSearchFolders ({ search });
    // The file exists but has no RIFF header, so it is found and then refused, unlike a file that
    // is missing.
    const auto bad = folder.write ("banks/bad.sf2", std::vector<uint8_t> (400, 0x5a));
    const auto gone = folder.root.getChildFile ("elsewhere/original.sf2");

    auto saved = choiceOf (original, 5, "Zephyr Pad 7");
    // A bank no one has read yet, saved, then gone from where it was.
    const auto away = folder.write ("banks/away.sf2", namedBank ({ { 5, "Zephyr Pad 7" }, { 6, "Zephyr Away" } }));
    auto moved = choiceOf (away, 5, "Zephyr Pad 7");
    // Held outside the search folder, so the moved bank stays out of reach until a case copies it
    // in.
    const auto held = folder.root.getChildFile ("held.sf2");
    away.moveFileTo (held);
    auto changed = saved;
    // The path is still right and only the hash differs, which is how a file overwritten since the
    // save looks.
    changed.hash = "0123456789abcdef";
    auto renamedElsewhere = saved;
    // Path, hash and size now all miss, which leaves the preset's name as the only way to a match.
    renamedElsewhere.path = gone.getFullPathName();
    renamedElsewhere.hash = "00000000000000ff";
    renamedElsewhere.size = 1234;
    auto unknown = renamedElsewhere;
    unknown.name = "No Such Sound";
    const BankLibrary::PresetChoice refused { bad.getFullPathName(), bad.getSize(), "", 0, 0, "" };

    // One row of the table: the choice to look for, whether the moved bank lies in the search
    // folder, and what must come back. The phrases are fragments that must each occur in the
    // message, not its whole text.
    struct Case
    {
        const char* what;
        BankLibrary::PresetChoice wanted;
        bool copyToSearch;
        juce::String playsFrom; // "" : nothing plays
        int program;
        juce::StringArray said;
    };
    // The order matters: the first case gets the original bank read, and the later matches by name
    // need a bank that has been read already.
    const Case cases[] = {
        { "where it was", saved, false, original.getFullPathName(), 5, { "Zephyr Pad 7 from original.sf2" } },
        { "preset gone from its place, same bank:program", [&] { auto c = saved; c.name = "Renamed"; return c; }(),
          false, original.getFullPathName(), 5, { "Zephyr Pad 7 from original.sf2" } },
        { "moved to a search folder", moved, true, search.getChildFile ("copy.sf2").getFullPathName(), 5,
          { "away.sf2 was not found", "the same file was found at" } },
        { "changed since", changed, false, original.getFullPathName(), 5, { "has changed since it was chosen", "same name" } },
        { "another file, a preset of the same name", renamedElsewhere, false, original.getFullPathName(), 5,
          { "was not found", "a preset of the same name" } },
        { "nothing of the kind", unknown, false, "", 0, { "was not found", "no bank has a preset named \"No Such Sound\"" } },
        { "a file that does not read", refused, false, "", 0, { "bad.sf2 was refused:" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case sets up the search folder for itself. The copy also holds a "Zephyr Pad 7", so
        // one left lying there could answer a later case in place of the original.
        if (c.copyToSearch)
            held.copyFileTo (search.getChildFile ("copy.sf2"));
        else
            search.getChildFile ("copy.sf2").deleteFile();
        const auto found = BankLibrary::find (c.wanted);
        for (const auto& phrase : c.said)
            EXPECT_TRUE (found.message.contains (phrase)) << found.message;
        if (c.playsFrom.isEmpty())
        {
            EXPECT_EQ (found.data, nullptr);
            continue;
        }
        ASSERT_NE (found.data, nullptr) << found.message;
        // The choice that comes back describes the file really used, not the one asked for: for
        // the moved bank that is the copy's path, and for the changed one the hash now on disk
        // instead of the saved one.
        EXPECT_EQ (found.choice.path, c.playsFrom);
        EXPECT_EQ (found.choice.program, c.program);
        EXPECT_EQ (found.choice.hash, BankLibrary::fileHash (juce::File (c.playsFrom)));
        EXPECT_EQ (found.choice.size, juce::File (c.playsFrom).getSize());
    }
}

TEST (RecordedPresetSearch, ContentHashIsTheSameWholeOrChunked)
{
    Folder folder;
    // 13 bytes more than a mebibyte, so reading in pieces of a power of two leaves an incomplete
    // last piece to be hashed too.
    std::vector<uint8_t> bytes ((1 << 20) + 13);
    // i * 7 alone would repeat every 256 bytes, and pieces taken in the wrong order could go
    // unnoticed; the i >> 9 term changes the pattern every 512 bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) (i * 7 + (i >> 9));
    const auto file = folder.write ("x.bin", bytes);
    EXPECT_EQ (BankLibrary::fileHash (file), BankLibrary::contentHash (bytes.data(), bytes.size()));
    EXPECT_EQ (BankLibrary::contentHash ("", 0), "cbf29ce484222325"); // FNV-1a's offset basis
    // One bit flipped in memory leaves the file as it was, so the two hashes must part.
    bytes[5] ^= 1;
    EXPECT_NE (BankLibrary::fileHash (file), BankLibrary::contentHash (bytes.data(), bytes.size()));
}

// A file opened is read once, whoever opens it; its presets join the list by bank:program name.
TEST_F (Layer1, OpenedBankJoinsTheListOnceAndAChoicePlaysIt)
{
    const auto file = folder.write ("opened.sf2", namedBank ({ { 2, "Glass Keys" }, { 7, "Dark Choir" } }));
    // Other tests may have put banks into the shared list, so the new entries are looked for from
    // this count on, not at fixed positions.
    const auto before = BankLibrary::presets().size();
    BankLibrary::openFile (file);
    BankLibrary::openFile (file);
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    const auto presets = synth->recordedPresets();
    ASSERT_EQ (presets.size(), before + 2);
    EXPECT_EQ (presets[before].label(), "000:002 Glass Keys");
    EXPECT_EQ (presets[before + 1].label(), "000:007 Dark Choir");
    EXPECT_EQ (BankLibrary::openStatus().state, BankLibrary::SlotStatus::playing);

    // Opening a bank only lists its presets; until one is chosen, the layer must sound as before.
    EXPECT_NEAR (cents (pitchOfA4 (*synth), 440.0), 0.0, 2.0); // slot C's own preset
    synth->chooseRecordedPreset (0, presets[before + 1]);
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    EXPECT_NEAR (cents (pitchOfA4 (*synth), hzOf (7)), 0.0, 2.0);
    EXPECT_EQ (synth->recordedPreset (0).playing.label(), "000:007 Dark Choir");
    EXPECT_EQ (synth->recordedPreset (0).playing.hash, BankLibrary::fileHash (file));

    // A second instance shares the bank: the list does not grow.
    InstrumentProcessor other;
    setUp (other);
    other.chooseRecordedPreset (0, presets[before]);
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    EXPECT_EQ (BankLibrary::presets().size(), before + 2);
    EXPECT_NEAR (cents (pitchOfA4 (other), hzOf (2)), 0.0, 2.0);
}

// A file that cannot be read is refused with its name and the reason, and the choice before it
// plays on.
TEST_F (Layer1, ABankThatFailsToLoadIsRefusedAndThePreviousChoicePlaysOn)
{
    const auto good = folder.write ("good.sf2", namedBank ({ { 4, "Soft Horn" } }));
    synth->chooseRecordedPreset (0, choiceOf (good, 4, "Soft Horn"));
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));

    // Half a valid bank keeps its header but ends before the data it announces, so the reader gets
    // further into it than into the noise.
    auto broken = namedBank ({ { 9, "Broken" } });
    broken.resize (broken.size() / 2); // cut short
    const juce::File hostile[] = { folder.write ("short.sf2", broken), folder.write ("noise.sf2", std::vector<uint8_t> (5000, 0xff)),
                                   folder.write ("empty.sf2", {}) };
    for (const auto& file : hostile)
    {
        SCOPED_TRACE (file.getFileName());
        const auto listed = BankLibrary::presets().size();
        // Both ways in are tried with each file: opening it for the list, and choosing a preset of
        // it directly by path. The choice carries no hash, as nothing has read the file yet.
        BankLibrary::openFile (file);
        synth->chooseRecordedPreset (0, { file.getFullPathName(), file.getSize(), "", 0, 9, "Broken" });
        ASSERT_TRUE (BankLibrary::waitForJobs (60000));
        const auto opened = BankLibrary::openStatus();
        EXPECT_EQ (opened.state, BankLibrary::SlotStatus::failed);
        EXPECT_TRUE (opened.problem.startsWith (file.getFileName() + " was not opened: ")) << opened.problem;
        EXPECT_EQ (BankLibrary::presets().size(), listed);

        // A refusal shows in the message alone. Both playing and wanted stay on the good choice,
        // so each further file in the loop meets the same previous choice.
        const auto status = synth->recordedPreset (0);
        EXPECT_TRUE (status.message.contains (file.getFileName())) << status.message;
        EXPECT_TRUE (status.message.contains ("the previous choice plays on")) << status.message;
        EXPECT_EQ (status.playing.label(), "000:004 Soft Horn");
        EXPECT_EQ (status.wanted.label(), "000:004 Soft Horn"); // what a save keeps
        EXPECT_NEAR (cents (pitchOfA4 (*synth), hzOf (4)), 0.0, 2.0);
    }
}

// The choice goes into the saved state with the file's size and hash, comes back from it, and
// from the editor's undo; a state without it plays the slot's own preset.
TEST_F (Layer1, SavedStateAndUndoKeepTheChoiceAndOldStatesPlayAsBefore)
{
    const auto file = folder.write ("kept.sf2", namedBank ({ { 3, "Tin Whistle" }, { 10, "Low Drone" } }));
    juce::MemoryBlock oldState;
    // Taken before any choice is made, so it stands for a state without the attribute; it is put
    // back further down.
    synth->getStateInformation (oldState);
    const auto oldXml = InstrumentProcessor::getXmlFromBinary (oldState.getData(), (int) oldState.getSize());
    ASSERT_NE (oldXml, nullptr);
    EXPECT_FALSE (oldXml->toString().contains ("recordedPresets"));

    {
        // The inner braces end the scope, and with it the edit, before the state is saved and undo
        // is called.
        EditHistory::Scope edit (*synth->editHistory, "Recorded preset");
        // Size 0 and an empty hash are passed in, yet the restored choice is expected to have
        // both: they get filled in from the file once it is loaded, so the state is saved only
        // after the wait.
        synth->chooseRecordedPreset (0, { file.getFullPathName(), 0, "", 0, 10, "Low Drone" });
    }
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    juce::MemoryBlock state;
    synth->getStateInformation (state);

    auto reopened = std::make_unique<InstrumentProcessor>();
    setUp (*reopened);
    reopened->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    const auto restored = reopened->recordedPreset (0).playing;
    EXPECT_EQ (restored.label(), "000:010 Low Drone");
    EXPECT_EQ (restored.hash, BankLibrary::fileHash (file));
    EXPECT_EQ (restored.size, file.getSize());
    EXPECT_NEAR (cents (pitchOfA4 (*reopened), hzOf (10)), 0.0, 2.0);

    // This instance has a choice by now. A state that names none must clear it, not leave it
    // standing.
    reopened->setStateInformation (oldState.getData(), (int) oldState.getSize());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    EXPECT_TRUE (reopened->recordedPreset (0).playing.isDefault());
    EXPECT_NEAR (cents (pitchOfA4 (*reopened), 440.0), 0.0, 2.0);

    // Undo and redo act on the first instance, not on the reopened one, and each may start a load,
    // hence the wait before listening.
    ASSERT_TRUE (synth->editHistory->undo());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    EXPECT_TRUE (synth->recordedPreset (0).wanted.isDefault());
    EXPECT_NEAR (cents (pitchOfA4 (*synth), 440.0), 0.0, 2.0);
    ASSERT_TRUE (synth->editHistory->redo());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    EXPECT_NEAR (cents (pitchOfA4 (*synth), hzOf (10)), 0.0, 2.0);
}

// A sound chosen by MIDI program change brings its layers' choices as the browser does, once
// the message thread has taken the sound over; a factory sound goes back to the slots' own.
TEST_F (Layer1, AProgramChangeToAUserSoundBringsItsChoice)
{
    const auto file = folder.write ("programmed.sf2", namedBank ({ { 5, "Brass Pad" } }));
    synth->chooseRecordedPreset (0, { file.getFullPathName(), 0, "", 0, 5, "Brass Pad" });
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    const auto library = folder.root.getChildFile ("programmed.solvane");
    juce::String message;
    ASSERT_TRUE (synth->exportLibrary (library, true, message)) << message;
    ASSERT_TRUE (importSolvaneLibrary (*synth, library, message, false)) << message;
    // The import is expected to add its sound at the end of the list, so the last index is the
    // user sound.
    const int userSound = synth->soundCount() - 1;
    // Back to the default first; with the choice still in place, the program change could pass the
    // checks below without bringing anything.
    synth->chooseRecordedPreset (0, {});
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    ASSERT_TRUE (synth->recordedPreset (0).wanted.isDefault());

    const auto programChange = [this] (int index)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // A program number reaches only 127, so bank select carries the rest: sound 300 is bank 2,
        // program 44. Bank select has to come first, as it applies to the program change that
        // follows it.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, index / 128), 0);
        midi.addEvent (juce::MidiMessage::programChange (1, index % 128), 0);
        synth->processBlock (block, midi);
        ASSERT_TRUE (reported (*synth));
        ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    };
    programChange (userSound);
    EXPECT_EQ (synth->getCurrentProgram(), userSound);
    EXPECT_EQ (synth->recordedPreset (0).wanted.label(), "000:005 Brass Pad");
    EXPECT_NEAR (cents (pitchOfA4 (*synth), hzOf (5)), 0.0, 2.0);

    programChange (0);
    EXPECT_TRUE (synth->recordedPreset (0).wanted.isDefault());
}

// Reopened without its bank file: the same file by hash elsewhere, else a preset of the same
// name, else the slot's own preset; the page's message says which.
TEST_F (Layer1, AMissingBankFallsBackAndSaysSo)
{
    const auto search = folder.root.getChildFile ("search");
    search.createDirectory();
    BankLibrary::setSearchFolders ({ search });
    auto file = folder.write ("away/travelling.sf2", namedBank ({ { 6, "Reed Organ" } }));
    synth->chooseRecordedPreset (0, { file.getFullPathName(), 0, "", 0, 6, "Reed Organ" });
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    juce::MemoryBlock state;
    synth->getStateInformation (state);
    const auto copy = search.getChildFile ("travelling-copy.sf2");
    // Moved after the state was saved, so the path in the state is stale while the hash still fits
    // the copy.
    file.moveFileTo (copy);

    InstrumentProcessor reopened;
    setUp (reopened);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    auto status = reopened.recordedPreset (0);
    EXPECT_EQ (status.playing.path, copy.getFullPathName());
    EXPECT_TRUE (status.message.contains ("travelling.sf2 was not found")) << status.message;
    EXPECT_TRUE (status.message.contains ("the same file was found at")) << status.message;
    EXPECT_NEAR (cents (pitchOfA4 (reopened), hzOf (6)), 0.0, 2.0);

    // Neither the file nor a preset of its name anywhere: the slot's own preset plays. The
    // state still names the choice, so the project finds it again where the bank comes back.
    copy.deleteFile();
    juce::MemoryBlock edited;
    {
        auto xml = InstrumentProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        // The bank has been read in this process, so "Reed Organ" could still be matched by name
        // with its file gone. A name that no bank has closes that way too.
        xml->setAttribute ("recordedPresets", xml->getStringAttribute ("recordedPresets").replace ("Reed Organ", "Nowhere Organ"));
        InstrumentProcessor::copyXmlToBinary (*xml, edited);
    }
    reopened.setStateInformation (edited.getData(), (int) edited.getSize());
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));
    status = reopened.recordedPreset (0);
    EXPECT_TRUE (status.playing.isDefault());
    EXPECT_TRUE (status.message.contains ("the slot's own preset plays")) << status.message;
    EXPECT_NEAR (cents (pitchOfA4 (reopened), 440.0), 0.0, 2.0);
    juce::MemoryBlock saved;
    reopened.getStateInformation (saved);
    const auto again = InstrumentProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // Unlike a refused new choice, which gives way to the one before it, a choice from a state
    // that cannot be met stays wanted while the default plays.
    EXPECT_TRUE (again->getStringAttribute ("recordedPresets").contains ("Nowhere Organ"));
}

// Switching presets and banks under a held chord: nothing allocated, freed or locked in the
// audio thread's blocks, and the notes struck before a switch keep their preset to the end.
TEST_F (Layer1, SwitchingUnderAChordNeitherAllocatesNorCutsSoundingNotes)
{
    const auto a = folder.write ("a.sf2", namedBank ({ { 1, "One" }, { 2, "Two" } }));
    const auto b = folder.write ("b.sf2", namedBank ({ { 12, "Twelve" } }));
    // Two presets of one bank, one of another and the default, so the rounds switch within a bank,
    // between banks and to and from the slot's own preset. The semitones below must keep the same
    // order.
    const BankLibrary::PresetChoice choices[] = { choiceOf (a, 1, "One"), choiceOf (a, 2, "Two"), choiceOf (b, 12, "Twelve"), {} };
    const int semitones[] = { 1, 2, 12, 0 };
    // Warm every choice once, so the loader has read the files.
    for (const auto& c : choices)
        synth->chooseRecordedPreset (0, c);
    ASSERT_TRUE (BankLibrary::waitForJobs (60000));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    long allocations = 0, releases = 0, locks = 0;
    const auto run = [&] (const std::vector<juce::MidiMessage>& events)
    {
        midi.clear();
        for (const auto& m : events)
            midi.addEvent (m, 0);
        block.clear();
        // The counters are read right around the render call, so filling the MIDI buffer and the
        // test's own buffers stay out of the totals.
        const long a0 = allocationsSoFar(), r0 = releasesSoFar(), l0 = locksSoFar();
        synth->renderVoicedInstrument (block, midi);
        allocations += allocationsSoFar() - a0;
        releases += releasesSoFar() - r0;
        locks += locksSoFar() - l0;
    };

    // JUCE's Synthesiser locks its voice list in every call; no other thread takes it.
    ignoreLocksWithin (&synth->stack, sizeof (synth->stack));
    for (int round = 0; round < 8; ++round)
    {
        const auto& choice = choices[(size_t) round % 4];
        const int key = 57 + round;
        run ({ juce::MidiMessage::noteOn (1, key, 0.8f) }); // struck on the choice before
        synth->chooseRecordedPreset (0, choice);
        ASSERT_TRUE (BankLibrary::waitForJobs (60000));
        // After the switch is taken over the note goes on at the pitch of the preset it was struck on.
        juce::AudioBuffer<float> after (2, 8 * blockSize);
        for (int i = 0; i < 8; ++i)
        {
            run ({});
            after.copyFrom (0, i * blockSize, block, 0, 0, blockSize);
        }
        // The note was struck on the entry before this one, and adding 3 modulo 4 steps back by
        // one. Round 0 gives entry 3, the default on which the warm-up ended. Round 1, key 58,
        // gives entry 0 and expects 58 - 69 + 1 = -10 semitones, about 246.9 Hz.
        const int before = semitones[(size_t) (round + 3) % 4];
        EXPECT_NEAR (cents (frequencyOf (after, 0, blockSize, sampleRate), 440.0 * std::pow (2.0, (key - 69 + before) / 12.0)), 0.0, 2.0)
            << "round " << round;
        EXPECT_EQ (synth->recordedPreset (0).playing, choices[(size_t) round % 4].isDefault() ? BankLibrary::PresetChoice() : choices[(size_t) round % 4]);
        run ({ juce::MidiMessage::noteOff (1, key) });
        // 100 blocks are 25600 samples, about 0.58 s and longer than the 0.3 s release, so the
        // next round's note is measured alone.
        for (int i = 0; i < 100; ++i)
            run ({});
    }
    // The last choice plays new notes.
    run ({ juce::MidiMessage::noteOn (1, 69, 0.8f) });
    juce::AudioBuffer<float> last (2, 8 * blockSize);
    for (int i = 0; i < 8; ++i)
    {
        run ({});
        last.copyFrom (0, i * blockSize, block, 0, 0, blockSize);
    }
    // The exemption ends here, so that later tests count locks in that stretch of memory again.
    ignoreLocksWithin (nullptr, 0);
    // Round 7 chose entry 3, the default, so key 69 is back at 440 Hz.
    EXPECT_NEAR (cents (frequencyOf (last, 0, blockSize, sampleRate), 440.0), 0.0, 2.0);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (releases, 0);
    EXPECT_EQ (locks, 0);
}
