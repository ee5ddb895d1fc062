/*
 * Loads saved states and library files into new InstrumentProcessor instances, turns each instance
 * into text with describe, and compares that text with the .expected file stored beside the
 * fixture. The same describe call produced the .expected files, so changing its lines or their
 * order makes the stored text disagree. The stateFixtures table drives both the writer and the
 * restore test: its make functions run only when a missing state is written, while the test uses
 * just the names. The last test renders a restored state and checks the sound instead of the
 * parameters.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "SoundReference.h"
#include "presets/LibraryFile.h"

#include <cstdlib>
#include <sstream>

// Plug-in states and preset library files written by an earlier build (tests/fixtures/).
// They are what users have saved, so they must go on loading with the same result: every
// parameter, the current program, the user library, the rack order and the editor width.
// The files are never rewritten; KAVEL_WRITE_STATE_FIXTURES=<dir> only adds missing ones.
namespace
{
#ifndef KAVEL_FIXTURE_DIR
#error "KAVEL_FIXTURE_DIR must name the folder of the saved-state fixtures"
#endif

juce::File fixture (const juce::String& name) { return juce::File (KAVEL_FIXTURE_DIR).getChildFile (name); }

// Everything a restored instance shows, one "key value" line each; parameters in tree order.
juce::String describe (InstrumentProcessor& synth)
{
    std::ostringstream text;
    // Nine significant digits are enough to tell any two floats apart, so printing loses nothing.
    text.precision (9);
    text << "program " << synth.getCurrentProgram() << "\n";
    text << "programs " << synth.getNumPrograms() << "\n";
    text << "editorWidth " << synth.editorWidth.load() << "\n";
    text << "rackSlots " << synth.getRackSlots() << "\n";
    // User sounds are numbered straight after the factory ones; with no user library this loop
    // prints nothing.
    for (int p = InstrumentProcessor::factoryCount; p < synth.getNumPrograms(); ++p)
        text << "userSound " << p << " " << synth.getProgramName (p) << "\n";
    for (auto* param : synth.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            text << "param " << ranged->paramID << " " << synth.parameters.getRawParameterValue (ranged->paramID)->load() << "\n";
    return text.str();
}

// Lines that differ; numbers may differ by a millionth of their size.
std::string differences (const juce::String& expected, const juce::String& actual)
{
    // Trimming the end keeps a trailing newline from counting as a line. A missing or empty
    // .expected file reads as no text and so shows up as a line count mismatch.
    const auto want = juce::StringArray::fromLines (expected.trimEnd());
    const auto got = juce::StringArray::fromLines (actual.trimEnd());
    std::string out;
    if (want.size() != got.size())
        out += "expected " + std::to_string (want.size()) + " lines, got " + std::to_string (got.size()) + "\n";
    // Lines are compared by position, so one inserted or removed line makes those after it differ
    // as well.
    for (int i = 0; i < juce::jmin (want.size(), got.size()); ++i)
    {
        if (want[i] == got[i])
            continue;
        const auto a = juce::StringArray::fromTokens (want[i], " ", "");
        const auto b = juce::StringArray::fromTokens (got[i], " ", "");
        // Only parameter lines with the same ID get the numeric tolerance; program, name, rack and
        // width lines must match as text.
        if (a.size() == 3 && b.size() == 3 && a[0] == "param" && a[1] == b[1])
        {
            const double x = a[2].getDoubleValue(), y = b[2].getDoubleValue();
            // The allowance never drops below 1e-6: a value of 0.3 may be off by 0.000001, one of
            // 1234.5 by about 0.0012.
            if (std::abs (x - y) <= 1.0e-6 * juce::jmax (1.0, std::abs (x)))
                continue;
        }
        out += "expected \"" + want[i].toStdString() + "\", got \"" + got[i].toStdString() + "\"\n";
    }
    return out;
}

juce::MemoryBlock save (InstrumentProcessor& synth)
{
    juce::MemoryBlock block;
    synth.getStateInformation (block);
    return block;
}

void restore (InstrumentProcessor& synth, const juce::File& file)
{
    juce::MemoryBlock block;
    // ASSERT_TRUE returns from the function it is in, which therefore has to be void; a failure
    // here ends this helper, not the test that called it.
    ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    synth.setStateInformation (block.getData(), (int) block.getSize());
}

// Library fixtures keep their full name and add .expected, while a state's .state extension is
// replaced by it.
const char* const libraryFile = "velvet-edit.solvane";
const char* const bankFile = "bank-export.solvane.gz";

// A gzipped fixture unpacked to a temporary file with the same extension.
juce::File unpack (const juce::File& packed, const juce::TemporaryFile& into)
{
    // The caller must keep `into` alive while it uses the returned file, because the TemporaryFile
    // deletes it when destroyed. The output stream closes on return, so the caller finds the data
    // complete.
    juce::FileInputStream in (packed);
    juce::GZIPDecompressorInputStream gzip (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::FileOutputStream out (into.getFile());
    out.writeFromInputStream (gzip, -1);
    return into.getFile();
}

void importLibrary (InstrumentProcessor& synth, const juce::File& file)
{
    juce::String message;
    ASSERT_TRUE (importSolvaneLibrary (synth, file, message, false)) << message;
}

// The states kept, each made from a fresh instance by `make`.
struct StateFixture
{
    // Base name of both files on disk: "layers" stands for layers.state and layers.expected.
    // Renaming an entry cuts it off from its saved files.
    const char* name;
    std::function<void (InstrumentProcessor&)> make;
};

const std::vector<StateFixture>& stateFixtures()
{
    static const std::vector<StateFixture> list {
        { "default", [] (InstrumentProcessor&) {} },
        { "factory-sound", [] (InstrumentProcessor& s) { s.setCurrentProgram (137); } },
        { "user-sound-current", [] (InstrumentProcessor& s)
          {
              importLibrary (s, fixture (libraryFile));
              // With 500 factory sounds numbered from 0, program 500 is the first imported sound.
              // The reverb is set after selecting it, so the state holds an edit on top of a user
              // sound.
              s.setCurrentProgram (500);
              test::setRaw (s, "reverb", 0.4f);
          } },
        { "layers", [] (InstrumentProcessor& s)
          {
              s.setCurrentProgram (42);
              const float presets[] = { 17.0f, 233.0f, 421.0f };
              // Each layer gets its own values, so mixed-up layers would show: levels 0.5, 0.7,
              // 0.9, pans -0.3, 0.3, 0.9, tunes -7, -2, 3 and cuts 1500, 3000, 4500.
              for (int k = 1; k <= 3; ++k)
              {
                  const juce::String id ("stack" + juce::String (k));
                  test::setRaw (s, id + "On", 1.0f);
                  test::setRaw (s, id + "Preset", presets[k - 1]);
                  test::setRaw (s, id + "Level", 0.3f + 0.2f * (float) k);
                  test::setRaw (s, id + "Pan", -0.9f + 0.6f * (float) k);
                  test::setRaw (s, id + "Tune", (float) (5 * k - 12));
                  test::setRaw (s, id + "Cut", 1500.0f * (float) k);
              }
          } },
        { "rack-order", [] (InstrumentProcessor& s)
          {
              for (const char* id : { "fxDriveOn", "fxVerbOn", "fxDynOn", "fxColourOn" })
                  test::setRaw (s, id, 1.0f);
              test::setRaw (s, "fxDriveMode", 6.0f);
              // The slot order is set through its own call, not as a parameter, and describe
              // prints it on a line of its own.
              s.setRackSlots ("6,3,-1,0,7");
          } },
        { "arpeggiator-pattern", [] (InstrumentProcessor& s)
          {
              test::setRaw (s, "arp", 1.0f);
              test::setRaw (s, "arpRate", 4.0f);
              test::setRaw (s, "arpMode", 2.0f);
              test::setRaw (s, "arpLength", 9.0f);
              test::setRaw (s, "arpSwing", 33.0f);
              // Covers the nine steps set by arpLength: pitch climbs from -12 to 12, velocity
              // falls from 100 to 28, and steps 2, 5 and 8 are off.
              for (int step = 0; step < 9; ++step)
              {
                  const juce::String id ("arpStep" + juce::String (step));
                  test::setRaw (s, id + "Pitch", (float) (3 * step - 12));
                  test::setRaw (s, id + "Velocity", 100.0f - 9.0f * (float) step);
                  test::setRaw (s, id + "On", step % 3 == 2 ? 0.0f : 1.0f);
              }
          } },
        { "editor-width", [] (InstrumentProcessor& s) { s.editorWidth.store (1536); } },
    };
    return list;
}

// The instrument as the user-sound fixture leaves it, for the library files that hold that sound.
juce::String describeAfterImport (const juce::File& file, int program)
{
    // A new instance has no earlier imports, which is what makes the fixed program numbers passed
    // in valid.
    InstrumentProcessor synth;
    importLibrary (synth, file);
    synth.setCurrentProgram (program);
    return describe (synth);
}

// Writes the fixtures that are missing into `dir`: first the sound file, which a state and
// the bank export then load, then the states with what each must restore.
void writeMissingFixtures (const juce::File& dir)
{
    dir.createDirectory();
    const auto sound = dir.getChildFile (libraryFile);
    // Only the data file is looked for, so deleting just its .expected file does not bring that
    // back.
    if (! sound.exists())
    {
        InstrumentProcessor source;
        source.setCurrentProgram (321);
        test::setRaw (source, "cut", 1234.5f);
        test::setRaw (source, "stack2On", 1.0f);
        test::setRaw (source, "arpStep3Pitch", 7.0f);
        test::setRaw (source, "fxDelayMs", 512.5f);
        test::setRaw (source, "performanceMod", 0.3f);
        test::setRaw (source, "customEnvelope", 1.0f);
        juce::String message;
        const auto named = dir.getChildFile ("velvet edit.solvane"); // the file name becomes the sound's name
        ASSERT_TRUE (source.exportLibrary (named, true, message)) << message;
        // The sound already carries its name with a space by now, so the move changes only the
        // file's name on disk.
        ASSERT_TRUE (named.moveFileTo (sound));
        ASSERT_TRUE (sound.getSiblingFile (juce::String (libraryFile) + ".expected").replaceWithText (describeAfterImport (sound, 500)));
    }

    const auto bank = dir.getChildFile (bankFile);
    if (! bank.exists())
    {
        InstrumentProcessor source;
        importLibrary (source, sound);
        juce::TemporaryFile plain (".solvane");
        juce::String message;
        ASSERT_TRUE (source.exportLibrary (plain.getFile(), false, message)) << message;
        {
            // The inner block matters: the gzip stream finishes its data when destroyed, before
            // the file stream under it closes, and unpack below needs the complete file.
            juce::FileOutputStream out (bank);
            juce::GZIPCompressorOutputStream gzip (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            juce::FileInputStream in (plain.getFile());
            gzip.writeFromInputStream (in, -1);
        }
        juce::TemporaryFile check (".solvane");
        ASSERT_TRUE (bank.getSiblingFile (juce::String (bankFile) + ".expected")
                         .replaceWithText (describeAfterImport (unpack (bank, check), 1000)));
    }

    for (const auto& f : stateFixtures())
    {
        const auto file = dir.getChildFile (juce::String (f.name) + ".state");
        if (file.exists())
            continue;
        InstrumentProcessor source;
        f.make (source);
        const auto block = save (source);
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        // Described from the instance that was saved, not from a restored one, so a value lost in
        // saving or loading makes the test fail.
        ASSERT_TRUE (file.withFileExtension (".expected").replaceWithText (describe (source)));
    }
}
} // namespace

TEST (SavedStates, EveryFixtureRestoresEveryParameterProgramLibraryRackAndWidth)
{
    if (const char* dir = std::getenv ("KAVEL_WRITE_STATE_FIXTURES"))
        writeMissingFixtures (juce::File (dir));

    for (const auto& f : stateFixtures())
    {
        SCOPED_TRACE (f.name);
        const auto file = fixture (juce::String (f.name) + ".state");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        InstrumentProcessor synth;
        restore (synth, file);
        // Checks the stored file against the values it was saved with; the comparison below checks
        // that today's saving and loading agree with each other.
        EXPECT_EQ (differences (file.withFileExtension (".expected").loadFileAsString(), describe (synth)), "");

        // Saving the restored instance and restoring that gives the same instrument again.
        const auto again = save (synth);
        // A separate instance, so a value the state fails to carry cannot survive from the first
        // one.
        InstrumentProcessor second;
        second.setStateInformation (again.getData(), (int) again.getSize());
        EXPECT_EQ (differences (describe (synth), describe (second)), "");
    }
}

TEST (SavedStates, LibraryFilesImportTheSoundsTheyHeld)
{
    const auto sound = fixture (libraryFile);
    EXPECT_EQ (differences (fixture (juce::String (libraryFile) + ".expected").loadFileAsString(), describeAfterImport (sound, 500)), "");

    // The bank export holds the 500 factory sounds, then the user sound.
    juce::TemporaryFile plain (".solvane");
    // `plain` stays in scope to the end of the test because the unpacked bank is imported twice.
    const auto bank = unpack (fixture (bankFile), plain);
    EXPECT_EQ (differences (fixture (juce::String (bankFile) + ".expected").loadFileAsString(), describeAfterImport (bank, 1000)), "");
    InstrumentProcessor synth;
    importLibrary (synth, bank);
    // 500 built-in sounds, 500 imported copies of them and one user sound make 1001, the last
    // being program 1000. The loop below relies on this count for its indices, hence ASSERT.
    ASSERT_EQ (synth.getNumPrograms(), 1001);
    int unlike = 0;
    // Imported copy i sits at program 500 + i and must equal factory sound i. Mismatches are
    // counted so that a broken import gives one message, not hundreds.
    for (int i = 0; i < InstrumentProcessor::factoryCount; ++i)
        unlike += sameSound (synth.libraryPatch (InstrumentProcessor::factoryCount + i), InstrumentProcessor::factoryPatch (i)) ? 0 : 1;
    EXPECT_EQ (unlike, 0) << "factory sounds in the bank export that no longer import as the factory sound";
}

// A restored stack of four layers plays as it did when it was saved.
TEST (SavedStates, RestoredLayersSoundAsBefore)
{
    soundref::BasicScenario<InstrumentProcessor> s;
    s.name = "restored layers state";
    // The layers come from the saved file and not from parameter calls, so the sound check covers
    // loading as well.
    s.setUp = [] (InstrumentProcessor& synth) { restore (synth, fixture ("layers.state")); };
    s.events = { test::on (0, 48), test::on (0, 60), test::on (0, 67), test::off (5000, 48), test::off (5000, 60), test::off (5000, 67) };
    s.length = 24000;
    // Each pair is a start and a length: the second window ends at 4996, just before the notes are
    // released at 5000, and the third ends at 24000, the full length.
    s.windows = { { 1000, 96 }, { 4900, 96 }, { 23904, 96 } };
    EXPECT_EQ (soundref::checkGroup ("saved-states", std::vector<soundref::BasicScenario<InstrumentProcessor>> { s }), "");
}
