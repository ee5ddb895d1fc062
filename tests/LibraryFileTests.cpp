/*
 * Checks the way a sound library leaves an InstrumentProcessor and comes back: exportLibrary
 * writes the file, importSolvaneLibrary reads it, and helpers compare the stored records or the
 * parameter values before and after. User sounds are put straight into the processor's list with
 * addToLibrary and copied out with library, both under libraryLock, so a test can look at the
 * records themselves. A processor starts with 500 factory sounds, so user sounds begin at program
 * index 500 and a bank with three of them holds 503 presets. The later tests send the same records
 * through the fuzzer's check, the host's saved state and the command-line tool.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "SynthTestSupport.h"
#include "fuzz/LibraryFuzzCheck.h"
#include "fx/EffectCatalogue.h"
#include "presets/LibraryFile.h"

#include <functional>
#include <string>

#if JUCE_LINUX || JUCE_MAC
 #include <csignal>
 #include <sys/resource.h>
 #include <unistd.h>
#endif

using namespace test;

namespace
{
// A folder of its own for each test, removed afterwards.
struct TempFolder
{
    // Picks a name that is not taken yet, so a folder left by an earlier run is neither reused nor
    // deleted. The last argument keeps JUCE from putting brackets round the number it appends to
    // make the name unique.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kavel-library-test", "", false);

    TempFolder() { folder.createDirectory(); }
    ~TempFolder()
    {
        // A failed ASSERT can end a test while a folder inside is still read-only, and entries in
        // such a folder cannot be deleted. Write permission is therefore given back first, through
        // all subfolders.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    // Builds the path and creates nothing, so a test can name an export target, or a missing file,
    // that is not there yet.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Writes the bytes exactly as given, with no text conversion. The length comes from the string
    // object, so a case may hold NUL bytes, broken UTF-8 or a byte-order mark.
    juce::File write (const juce::String& name, const std::string& bytes) const
    {
        auto f = file (name);
        if (bytes.empty())
            f.create(); // replaceWithData deletes the file instead
        else
            f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }
};

// Returns a copy, so the caller can compare records without holding the lock, and later imports do
// not change what it compares.
std::vector<InstrumentProcessor::UserPatch> library (InstrumentProcessor& synth)
{
    const juce::ScopedLock lock (synth.libraryLock);
    // The return value is copied before the lock object is destroyed, so the whole copy happens
    // under the lock.
    return synth.librarySounds;
}

// Appends records without the file reader in between: nothing is checked, repeats are not skipped
// and libraryRevision is not touched here. Tests use it to start from records that no import has
// shaped.
void addToLibrary (InstrumentProcessor& synth, const std::vector<InstrumentProcessor::UserPatch>& sounds)
{
    const juce::ScopedLock lock (synth.libraryLock);
    synth.librarySounds.insert (synth.librarySounds.end(), sounds.begin(), sounds.end());
}

// Field by field, so a failure says which field differs.
void expectSameSound (const InstrumentProcessor::UserPatch& actual, const InstrumentProcessor::UserPatch& expected, const juce::String& context)
{
    // Adds the context to every failure reported in this scope, which tells the sounds apart when
    // the function is called in a loop.
    SCOPED_TRACE (context.toStdString());
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.category, expected.category);
    EXPECT_EQ (actual.parameters, expected.parameters);
    EXPECT_EQ (actual.fx, expected.fx);
    EXPECT_EQ (actual.sampleProgram, expected.sampleProgram);
    EXPECT_EQ (actual.performance, expected.performance);
    EXPECT_EQ (actual.layers, expected.layers);
    EXPECT_EQ (actual.arpeggiator, expected.arpeggiator);
    EXPECT_EQ (actual.customEnvelope, expected.customEnvelope);
    EXPECT_EQ (actual.editModulation, expected.editModulation);
    EXPECT_EQ (actual.recordedPresets, expected.recordedPresets);
    // The comparison the tests use elsewhere must agree with the list above. It also fails for a
    // field that sameSound looks at and the list does not name.
    EXPECT_TRUE (sameSound (actual, expected));
}

// User sounds that stress the writer: characters beyond ASCII and beyond U+FFFF, escapes,
// tiny and huge values, a key naming no parameter.
std::vector<InstrumentProcessor::UserPatch> awkwardSounds()
{
    // Starting from a complete factory record keeps every field that is not changed below at an
    // ordinary value.
    auto first = InstrumentProcessor::factoryPatch (321);
    first.name = juce::String::fromUTF8 ("Glass Pad \xe2\x9c\xa6 \xf0\x9f\x8e\xb9");
    first.category = juce::String::fromUTF8 ("Pads \xe2\x98\x81");
    first.customEnvelope = true;
    first.editModulation = 0.3f;
    first.sampleProgram = 0;
    first.performance = { 2.0f, 6.0f, 120.5f };
    first.parameters[2] = 1234.5f;
    // 1.0e-7 turns into zero when written with a few fixed decimals, and -2.5e38 lies near the
    // float limit of about 3.4e38. Both come back equal only if the writer keeps enough digits and
    // the exponent.
    first.parameters[3] = 1.0e-7f;
    first.parameters[7] = -2.5e38f;
    first.fx["fxDelayMs"] = 512.5f;
    // Has to travel as plain data, since no parameter can supply it on the other side. 0.1 has no
    // exact binary form, so it also checks that the written digits lead back to the same float.
    first.fx["fxNotYetInvented"] = 0.1f;
    first.layers["stack2On"] = 1.0f;
    first.arpeggiator["arpStep3Pitch"] = 7.0f;
    // The XML is full of double quotes, each of which has to be escaped inside a JSON string.
    first.recordedPresets = "<RecordedPresets><Preset layer=\"2\" file=\"/banks/GM bank.sf2\" size=\"12\" hash=\"00ff00ff00ff00ff\""
                            " bank=\"0\" program=\"24\" name=\"Nylon String Guitar\"/></RecordedPresets>";

    auto second = InstrumentProcessor::factoryPatch (7);
    // Quote, backslash and tab may not stand unescaped in a JSON string.
    second.name = "Quote \"and\" back\\slash\ttab";
    // Empty is not the same as missing: the import fills in a missing category from the name. The
    // writer must therefore write the empty text, or this sound comes back with a category.
    second.category = "";
    // The same holds for an empty map. If it were left out of the file, the import would give the
    // sound the effect values of the first factory sound.
    second.fx.clear();
    second.parameters[0] = 0.1f;

    auto third = InstrumentProcessor::factoryPatch (499);
    // Brackets inside a string must not count as nesting when the reader measures how deep the
    // file goes.
    third.name = "[[[{{{ not structure }}}]]]";
    third.category = "User Sounds";
    // Callers depend on this order: in a processor that got all three, they are programs 500, 501
    // and 502.
    return { first, second, third };
}

// Text that does not parse gives a void value, so the checks on its members fail instead of the
// test crashing.
juce::var readJson (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

// JUCE keeps an object's properties in the order they were parsed, so the result shows the order
// in the file. A value that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// Makes inputs of several million bytes, so the full size is reserved once instead of growing the
// string step by step.
std::string repeated (const std::string& text, int count)
{
    std::string result;
    result.reserve (text.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Wraps presets in a valid header. The argument is pasted in unchecked, so a case can pass several
// presets joined by commas, an empty list or broken JSON.
std::string libraryText (const std::string& presets)
{
    return R"({"format": "SolvaneLibrary", "version": 1, "presets": [)" + presets + "]}";
}

// Normalised values of every parameter, to compare sounds as the host sees them.
std::map<juce::String, float> normalisedValues (InstrumentProcessor& synth)
{
    // A map compares whole with == and gives access by id. Parameters that are not ranged have no
    // paramID to use here and are left out.
    std::map<juce::String, float> values;
    for (auto* p : synth.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->paramID] = ranged->getValue();
    return values;
}
} // namespace

//==============================================================================
TEST (LibraryExport, BankHoldsFactoryThenUserSoundsOnOneLine)
{
    const TempFolder temp;
    // With 0 the list ends at the last factory sound, with 3 the user sounds follow it.
    for (const int userCount : { 0, 3 })
    {
        SCOPED_TRACE (userCount);
        InstrumentProcessor synth;
        auto sounds = awkwardSounds();
        // Cuts the three sounds down to the wanted number. More than three would add default
        // records instead of prepared ones.
        sounds.resize ((size_t) userCount);
        addToLibrary (synth, sounds);

        const auto file = temp.file ("bank" + juce::String (userCount) + ".solvane");
        juce::String message;
        // The second argument chooses what is written: false for the whole bank, true for the
        // current sound alone.
        ASSERT_TRUE (synth.exportLibrary (file, false, message)) << message;
        EXPECT_EQ (message, juce::String (500 + userCount) + " presets exported.");

        juce::MemoryBlock bytes;
        // Loaded as raw bytes, so the encoding is checked as it lies on disk and not after a
        // conversion to a JUCE string.
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const std::string text ((const char*) bytes.getData(), bytes.getSize());
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix: the result is 0 when it is there and npos otherwise.
        EXPECT_EQ (text.rfind (R"({"format": "SolvaneLibrary", "version": 1, "presets": [{"name": "Dawn Grand 0049", )", 0), 0u);
        EXPECT_EQ (text.find ('\n'), std::string::npos);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()));

        const auto root = readJson (file);
        EXPECT_EQ (keysOf (root), juce::StringArray ("format", "version", "presets"));
        const auto* presets = root["presets"].getArray();
        ASSERT_NE (presets, nullptr);
        ASSERT_EQ (presets->size(), 500 + userCount);
        // Index 499 is the last factory sound, so the first user sound has to follow at 500.
        EXPECT_EQ ((*presets)[499]["name"].toString(), "Silver Lead 0548");
        EXPECT_EQ ((*presets)[250]["category"].toString(), "Mallets");
        if (userCount > 0)
        {
            EXPECT_EQ ((*presets)[500]["category"].toString(), sounds[0].category);
        }
    }
}

TEST (LibraryExport, PresetMembersInFixedOrderMapsInKeyOrder)
{
    const TempFolder temp;
    InstrumentProcessor synth;
    const auto file = temp.file ("order.solvane");
    juce::String message;
    ASSERT_TRUE (synth.exportLibrary (file, true, message));

    const auto preset = readJson (file)["presets"][0];
    // The current sound here is an unedited factory program, and its record is written without a
    // recordedPresets member. A sound that has one is covered by awkwardSounds and the round trip.
    EXPECT_EQ (keysOf (preset), juce::StringArray ("name", "customEnvelope", "editModulation", "sampleProgram", "category",
                                                   "parameters", "fx", "performance", "layers", "arpeggiator"));
    // The reader also accepts 1 for true and 3.0 for 3, so a round trip cannot show which form was
    // written. Only the JSON types tell.
    EXPECT_TRUE (preset["customEnvelope"].isBool());
    EXPECT_TRUE (preset["sampleProgram"].isInt());

    juce::StringArray soundIds;
    // The sound parameters follow their index, not the alphabet, unlike the three maps checked
    // further down.
    for (int i = 0; i < 20; ++i)
        soundIds.add (InstrumentProcessor::parameterId (i));
    EXPECT_EQ (keysOf (preset["parameters"]), soundIds);
    EXPECT_EQ (keysOf (preset["performance"]), juce::StringArray ("playMode", "polyphony", "portamento"));

    for (const auto* member : { "fx", "layers", "arpeggiator" })
    {
        const auto keys = keysOf (preset[member]);
        // Without this an empty or missing map would pass, as the loop below would have nothing to
        // compare.
        EXPECT_GT (keys.size(), 10) << member;
        // Each key must be strictly smaller than the next, which rules out a repeated key as well
        // as a wrong order.
        for (int i = 1; i < keys.size(); ++i)
            EXPECT_LT (keys[i - 1].compare (keys[i]), 0) << member << ": " << keys[i - 1] << " before " << keys[i];
    }

    // Plain string order, not numeric.
    const auto text = file.loadFileAsString();
    // The two ids first differ after "arpStep1", where '0' sorts before 'P'. Step 10 therefore
    // comes before the pitch of step 1.
    EXPECT_GT (text.indexOf ("\"arpStep1Pitch\""), text.indexOf ("\"arpStep10On\""));
    // indexOf gives -1 for text that is not found, and the comparison above would then pass even
    // though the key is absent.
    EXPECT_GT (text.indexOf ("\"arpStep10On\""), 0);
}

TEST (LibraryExport, SavedSoundTakesLiveValuesTheFileNameAndUserCategory)
{
    const TempFolder temp;
    InstrumentProcessor synth;
    // Its own category differs from "User Sounds", so the check further down shows that the saved
    // sound does not inherit it.
    synth.setCurrentProgram (203); // a "Bells" sound
    setRaw (synth, "cut", 2345.5f);
    setRaw (synth, "fxDelayMs", 640.0f);
    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "arpStep10On", 0.0f);
    setRaw (synth, "polyphony", 7.0f);
    setRaw (synth, "customEnvelope", 1.0f);
    setRaw (synth, "performanceMod", 0.25f);
    const auto before = normalisedValues (synth);

    // The name is cut to 80 characters first and cleaned afterwards.
    const auto longName = "nuz - " + juce::String::repeatedString ("x", 90) + "END";
    const auto file = temp.file (longName + ".solvane");
    juce::String message;
    ASSERT_TRUE (exportSolvaneLibrary (synth, file, true, message));
    EXPECT_EQ (message, "Sound saved. Use ADD LIBRARY to install it.");

    const auto root = readJson (file);
    ASSERT_EQ (root["presets"].size(), 1);
    const auto preset = root["presets"][0];
    // "nuz - " takes 6 characters, so the cut to 80 leaves 74 of the x's and drops "END"; cleaning
    // then removes the prefix. In the other order 80 x's would remain.
    EXPECT_EQ (preset["name"].toString(), juce::String::repeatedString ("x", 74));
    EXPECT_EQ (preset["category"].toString(), "User Sounds");
    // Compared with what the parameter reports and not with 2345.5, so rounding inside the
    // parameter does not count against the writer.
    EXPECT_EQ ((double) preset["parameters"]["cut"], (double) raw (synth, "cut"));
    // The engine was not edited above, so this value comes from program 203.
    EXPECT_EQ ((double) preset["parameters"]["engine"], 2.0);
    EXPECT_EQ ((double) preset["fx"]["fxDelayMs"], 640.0);
    EXPECT_EQ ((double) preset["layers"]["stack2On"], 1.0);
    EXPECT_EQ ((double) preset["arpeggiator"]["arpStep10On"], 0.0);
    EXPECT_EQ ((double) preset["performance"]["polyphony"], 7.0);
    EXPECT_TRUE ((bool) preset["customEnvelope"]);
    EXPECT_EQ ((double) preset["editModulation"], 0.25);
    // The maps keep the keys of the record, no more.
    EXPECT_EQ (keysOf (preset["fx"]).size(), (int) fxDefaults().size());

    // Writing changes nothing in the processor.
    EXPECT_EQ (synth.getCurrentProgram(), 203);
    EXPECT_EQ (normalisedValues (synth), before);
    EXPECT_EQ (synth.getNumPrograms(), 500);
}

TEST (LibraryExport, FailedWriteLeavesNoPartialFileAndKeepsTheOldOne)
{
    const TempFolder temp;
    InstrumentProcessor synth;

    // Tries to export the whole bank and expects one and the same message, whatever the cause of
    // the failure.
    const auto expectRefused = [&synth] (const juce::File& target, const juce::String& label)
    {
        juce::String message;
        EXPECT_FALSE (synth.exportLibrary (target, false, message)) << label;
        EXPECT_EQ (message, "Could not write the library file.") << label;
    };

    // A folder the process may not write into. Root writes anywhere, so it gets one the
    // kernel refuses instead.
    const auto locked = temp.file ("locked");
    locked.createDirectory();
    locked.getChildFile ("Kavel-Library.solvane").replaceWithText ("old library");
#if JUCE_LINUX || JUCE_MAC
    if (geteuid() != 0)
    {
        // Without the second argument only the folder is locked, not the file in it. An export
        // that overwrote the old file in place could still succeed, so this refusal also shows
        // that the export needs to create or replace an entry in the folder.
        ASSERT_TRUE (locked.setReadOnly (true));
        expectRefused (locked.getChildFile ("Kavel-Library.solvane"), "read-only folder");
        // The steps below need a writable folder: the disk-full case has to get as far as writing,
        // and the last export has to succeed.
        locked.setReadOnly (false);
    }
    else
    {
        expectRefused (juce::File ("/proc/kavel-library-test.solvane"), "kernel folder");
        EXPECT_FALSE (juce::File ("/proc/kavel-library-test.solvane").exists());
    }
#endif
    // The export does not create missing parent folders. The check near the end of the test
    // confirms that none appeared.
    expectRefused (temp.file ("missing-folder/Kavel-Library.solvane"), "missing folder");
    expectRefused (locked, "target is a folder");

#if JUCE_LINUX || JUCE_MAC
    // The disk fills up in the middle of the text: the file-size limit stops the write
    // part-way, as a full disk would.
    {
        // A write past the size limit raises SIGXFSZ, whose default action ends the process. When
        // it is ignored, the write call returns an error, as it does on a full disk.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit previous {};
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered, so the process may raise it again without special
        // rights. 64 kB is about 131 bytes for each of 500 presets, less than their keys alone
        // need, so the limit is reached part-way.
        limited.rlim_cur = 64 * 1024;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        expectRefused (locked.getChildFile ("Kavel-Library.solvane"), "disk full");
        // The limit holds for every file the process writes, so it is lifted straight after the
        // export. That happens before the signal handler comes back, so no write in between can
        // end the process.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
#endif

    // Nothing but the old file, untouched.
    const auto left = locked.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0].getFileName(), "Kavel-Library.solvane");
    EXPECT_EQ (left[0].loadFileAsString(), "old library");
    EXPECT_FALSE (temp.file ("missing-folder").exists());

    // The same target is written once the problem is gone.
    juce::String message;
    // Uses the same processor that was refused before, so the failures must not have left it
    // unable to export.
    EXPECT_TRUE (synth.exportLibrary (locked.getChildFile ("Kavel-Library.solvane"), false, message));
    EXPECT_EQ (readJson (locked.getChildFile ("Kavel-Library.solvane"))["presets"].size(), 500);
}

TEST (LibraryExport, ABankTheImportWouldRefuseIsNotWritten)
{
    // Every bank the instrument writes must be one ADD LIBRARY reads back. Long categories
    // make the bank cross the import's size limit with a few hundred sounds.
    const TempFolder temp;
    const auto target = temp.file ("Kavel-Library.solvane");
    // Known old content shows whether a refused export touched the target.
    ASSERT_TRUE (target.replaceWithText ("old library"));
    // The phrase has 21 characters, so each category takes 67200 bytes: 480 of them make 32256000
    // bytes and 400 make 26880000. The rest of the records takes the first bank over 32 MB and
    // leaves the second below it.
    const juce::String longCategory = juce::String::repeatedString ("Wide Ambient Texture ", 3200); // about 67 kB

    const auto withSounds = [&] (int count)
    {
        // JUCE processors can be neither copied nor moved, so the lambda hands out a pointer.
        auto synth = std::make_unique<InstrumentProcessor>();
        std::vector<InstrumentProcessor::UserPatch> sounds;
        for (int i = 0; i < count; ++i)
        {
            // The remainder keeps the index within the 500 factory sounds, whatever count is asked
            // for.
            auto sound = InstrumentProcessor::factoryPatch (i % 500);
            sound.name = "Big " + juce::String (i);
            sound.category = longCategory;
            sounds.push_back (sound);
        }
        addToLibrary (*synth, sounds);
        return synth;
    };

    {
        auto synth = withSounds (480);
        juce::String message;
        EXPECT_FALSE (synth->exportLibrary (target, false, message));
        EXPECT_EQ (message, "Nothing was exported: ADD LIBRARY could not read this bank back, as it is too large for a library (more than 32 MB).");
        EXPECT_EQ (target.loadFileAsString(), "old library");
        // One entry means only the old file: the refused bank left no temporary file behind.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
    {
        auto synth = withSounds (400);
        juce::String message;
        ASSERT_TRUE (synth->exportLibrary (target, false, message)) << message;
        EXPECT_EQ (message, "900 presets exported.");
        // Shows that the accepted bank comes close to the limit, so the pair of cases brackets it
        // from both sides.
        EXPECT_GT (target.getSize(), 28 * 1024 * 1024);
        InstrumentProcessor reader;
        // Importing with false keeps the bank's copies of the factory sounds, which true would
        // skip as known.
        ASSERT_TRUE (importSolvaneLibrary (reader, target, message, false)) << message;
        EXPECT_EQ (reader.getNumPrograms(), 500 + 900);
        // The reader's own 500 sounds come first, then the 500 factory copies from the bank, then
        // "Big 0" to "Big 399". The last one is at 500 + 500 + 399 = 1399.
        EXPECT_EQ (reader.libraryPatch (500 + 899).name, "Big 399");
    }
}

//==============================================================================
TEST (LibraryRoundTrip, ExportedBankImportsAsEqualRecords)
{
    const TempFolder temp;
    InstrumentProcessor writer;
    const auto userSounds = awkwardSounds();
    addToLibrary (writer, userSounds);
    const auto file = temp.file ("Kavel-Library.solvane");
    juce::String message;
    ASSERT_TRUE (writer.exportLibrary (file, false, message));

    InstrumentProcessor reader;
    // The test needs only a change in this number, not a particular step, so the old value is kept
    // for comparison.
    const int revision = reader.libraryRevision.load();
    ASSERT_TRUE (importSolvaneLibrary (reader, file, message, false)) << message;
    EXPECT_EQ (message, "503 presets added.");
    EXPECT_NE (reader.libraryRevision.load(), revision);

    const auto imported = library (reader);
    ASSERT_EQ (imported.size(), 503u);
    // The quick comparison runs first, and the field-by-field one only for a sound that differs,
    // to say where.
    for (int i = 0; i < InstrumentProcessor::factoryCount; ++i)
        if (! sameSound (imported[(size_t) i], InstrumentProcessor::factoryPatch (i)))
            expectSameSound (imported[(size_t) i], InstrumentProcessor::factoryPatch (i), "factory sound " + juce::String (i));
    for (size_t i = 0; i < userSounds.size(); ++i)
        expectSameSound (imported[500 + i], userSounds[i], "user sound " + juce::String ((int) i));

    EXPECT_EQ (reader.getNumPrograms(), 1003);
    // 500 built-in sounds and 500 imported factory copies come before it, so the first user sound
    // is program 1000.
    EXPECT_EQ (reader.getProgramName (1000), userSounds[0].name);
}

TEST (LibraryRoundTrip, SavedSoundComesBackWhenChosen)
{
    const TempFolder temp;
    InstrumentProcessor synth;
    synth.setCurrentProgram (42);
    // Touches every group of the record: sound parameters, effects, layers, arpeggiator,
    // performance and the two single values. A group lost on saving or applying then shows up.
    const std::pair<const char*, float> edits[] = {
        { "engine", 5.0f },        { "wave", 2.0f },         { "cut", 3210.5f },      { "attack", 0.75f },
        { "layer2", 0.9f },        { "arp", 1.0f },          { "fxDelayMs", 333.0f }, { "stack3On", 1.0f },
        { "stack3Preset", 77.0f }, { "arpStep3Pitch", 5.0f }, { "arpRate", 3.0f },     { "playMode", 2.0f },
        { "polyphony", 9.0f },     { "portamento", 150.0f }, { "customEnvelope", 1.0f }, { "performanceMod", 0.4f },
    };
    for (const auto& [id, value] : edits)
        setRaw (synth, id, value);
    // Covers all parameters and not just the edited ones, so a value that choosing the sound
    // changes by mistake is found too.
    const auto edited = normalisedValues (synth);

    const auto file = temp.file ("My Edit.solvane");
    juce::String message;
    ASSERT_TRUE (synth.exportLibrary (file, true, message));
    ASSERT_TRUE (importSolvaneLibrary (synth, file, message, true)) << message;
    EXPECT_EQ (message, "1 preset added.");
    ASSERT_EQ (synth.getNumPrograms(), 501);
    EXPECT_EQ (synth.getProgramName (500), "My Edit");
    EXPECT_EQ (synth.getCategory (500), "User Sounds");

    // Moves away from the edited sound first. If its values were still in place, the comparison
    // after choosing program 500 would prove nothing.
    synth.patch (0);
    ASSERT_NE (normalisedValues (synth), edited);
    synth.patch (500);
    EXPECT_EQ (synth.getCurrentProgram(), 500);
    // The values went into the file as plain numbers and back to the 0..1 range, so a tiny
    // rounding difference is allowed.
    for (const auto& [id, value] : normalisedValues (synth))
        EXPECT_NEAR (value, edited.at (id), 1.0e-6f) << id;
    // The snapshot would match even if an edit had never taken hold, so the plain values are
    // checked as well.
    for (const auto& [id, value] : edits)
        EXPECT_NEAR (raw (synth, id), value, 1.0e-3f) << id;
}

//==============================================================================
TEST (LibraryImport, KnownSoundsAreSkippedOnlyWhenAsked)
{
    const TempFolder temp;
    InstrumentProcessor writer;
    addToLibrary (writer, awkwardSounds());
    const auto bank = temp.file ("bank.solvane");
    juce::String message;
    ASSERT_TRUE (writer.exportLibrary (bank, false, message));

    // A bank export repeats the factory sounds; only the user sounds are new.
    InstrumentProcessor reader;
    ASSERT_TRUE (importSolvaneLibrary (reader, bank, message, true)) << message;
    EXPECT_EQ (message, "3 presets added; 500 presets were already installed.");
    EXPECT_EQ (reader.getNumPrograms(), 503);
    EXPECT_EQ (reader.getProgramName (500), awkwardSounds()[0].name);

    // Adding the same file again adds nothing and leaves the revision alone.
    const int revision = reader.libraryRevision.load();
    // Adding nothing still counts as success; the message alone tells the user that every preset
    // was known.
    ASSERT_TRUE (importSolvaneLibrary (reader, bank, message, true)) << message;
    EXPECT_EQ (message, "Nothing added: all 503 presets are already installed.");
    EXPECT_EQ (reader.getNumPrograms(), 503);
    EXPECT_EQ (reader.libraryRevision.load(), revision);

    // A repeat inside one file counts too; a sound differing in one value does not.
    auto twin = InstrumentProcessor::factoryPatch (0);
    // The name is part of the comparison. Without the new one, this sound would equal factory
    // sound 0 and be skipped.
    twin.name = "Twin";
    auto nearTwin = twin;
    nearTwin.fx["fxDelayMs"] += 1.0f;
    InstrumentProcessor source;
    addToLibrary (source, { twin, twin, nearTwin });
    const auto twins = temp.file ("twins.solvane");
    ASSERT_TRUE (source.exportLibrary (twins, false, message));
    InstrumentProcessor fresh;
    ASSERT_TRUE (importSolvaneLibrary (fresh, twins, message, true));
    // The file holds 503 presets. The 500 factory sounds and the second twin are skipped, which
    // makes 501, while the first twin and the near twin are added.
    EXPECT_EQ (message, "2 presets added; 501 presets were already installed.");

    // Without the flag the file is appended exactly as it is.
    ASSERT_TRUE (importSolvaneLibrary (fresh, twins, message, false));
    EXPECT_EQ (message, "503 presets added.");
    EXPECT_EQ (fresh.getNumPrograms(), 500 + 2 + 503);
}

TEST (LibraryImport, MissingMembersTakeFactoryValuesAndOddValuesAreKept)
{
    const TempFolder temp;
    // Members that a file leaves out are filled from this sound, so the expected records are built
    // from it.
    const auto base = InstrumentProcessor::factoryPatch (0);

    struct Case
    {
        const char* label;
        std::string bytes;
        std::function<void (const InstrumentProcessor::UserPatch&)> check;
    };

    // The order counts. Each file is named after its index, the third case expects that name,
    // "case 2", as its sound's name, and the clamping check at the end opens "case 5" again.
    const Case cases[] = {
        { "name only, category from the name", libraryText (R"({"name": "Deep Bass"})"),
          [&] (const InstrumentProcessor::UserPatch& s)
          {
              EXPECT_EQ (s.name, "Deep Bass");
              // Found in the name, as the file gives no category.
              EXPECT_EQ (s.category, "Bass");
              auto expected = base;
              expected.name = s.name;
              expected.category = s.category;
              expectSameSound (s, expected, "defaults");
          } },
        { "a name without a family", libraryText (R"({"name": "Warm Glow"})"),
          [] (const InstrumentProcessor::UserPatch& s) { EXPECT_EQ (s.category, "User Sounds"); } },
        { "no name: the file's name", libraryText ("{}"),
          [] (const InstrumentProcessor::UserPatch& s) { EXPECT_EQ (s.name, "case 2"); } },
        { "an empty category stays empty", libraryText (R"({"name": "Organ Thing", "category": ""})"),
          [] (const InstrumentProcessor::UserPatch& s) { EXPECT_EQ (s.category, ""); } },
        { "maps as written, unknown keys kept, missing performance values default",
          libraryText (R"({"fx": {"fxDelayMs": 700, "fxFuture": 1.5}, "performance": {"polyphony": 4}, "arpeggiator": {}})"),
          [&] (const InstrumentProcessor::UserPatch& s)
          {
              // A map in the file replaces the default map whole: the other effect keys are not
              // filled in. The performance values are filled one by one, so only polyphony changes
              // from {0, 0, 0} here, and layers, which the file does not mention, stays complete.
              EXPECT_EQ (s.fx, (std::map<juce::String, float> { { "fxDelayMs", 700.0f }, { "fxFuture", 1.5f } }));
              EXPECT_EQ (s.performance, (std::array<float, 3> { 0.0f, 4.0f, 0.0f }));
              EXPECT_TRUE (s.arpeggiator.empty());
              EXPECT_EQ (s.layers, base.layers);
          } },
        { "out-of-range values kept as stored",
          libraryText (R"({"parameters": {"cut": 99999, "engine": -3}, "performance": {"polyphony": 1000}, "sampleProgram": 40})"),
          [] (const InstrumentProcessor::UserPatch& s)
          {
              // Index 2 is "cut" and index 0 is "engine". Values outside a parameter's range stay
              // in the record and are limited only when the sound is chosen.
              EXPECT_EQ (s.parameters[2], 99999.0f);
              EXPECT_EQ (s.parameters[0], -3.0f);
              EXPECT_EQ (s.performance[1], 1000.0f);
              EXPECT_EQ (s.sampleProgram, 40);
          } },
        { "numbers for switches, modulation limited to 0..1",
          libraryText (R"({"customEnvelope": 1, "editModulation": 7, "sampleProgram": 3.0})"),
          [] (const InstrumentProcessor::UserPatch& s)
          {
              EXPECT_TRUE (s.customEnvelope);
              // Unlike the parameters, this value is limited while reading, so 7 is already 1 in
              // the record.
              EXPECT_EQ (s.editModulation, 1.0f);
              EXPECT_EQ (s.sampleProgram, 3);
          } },
        { "byte-order mark, unknown members, brackets in strings",
          "\xef\xbb\xbf" + libraryText (R"({"name": "[[[[[[[[[[[[[[[[[[[[[[[[", "author": {"x": [1, 2]}})") + "\n\t ",
          [] (const InstrumentProcessor::UserPatch& s) { EXPECT_EQ (s.name, "[[[[[[[[[[[[[[[[[[[[[[[["); } },
        { "escaped characters beyond U+FFFF, lone surrogates",
          libraryText (R"({"name": "Keys \ud83c\udfb9 \ud83c x \udfb9", "category": "\u00e9t\u00e9"})"),
          [] (const InstrumentProcessor::UserPatch& s)
          {
              // The escapes d83c and dfb9 together make U+1F3B9. Either half alone is no
              // character, so each becomes the replacement character U+FFFD, the bytes ef bf bd,
              // and the text around it is kept.
              EXPECT_EQ (s.name, juce::String::fromUTF8 ("Keys \xf0\x9f\x8e\xb9 \xef\xbf\xbd x \xef\xbf\xbd"));
              EXPECT_EQ (s.category, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
          } },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].label);
        // A new processor for each case means that the one sound in its library comes from this
        // file.
        InstrumentProcessor synth;
        const auto file = temp.write ("case " + juce::String ((int) i) + ".solvane", cases[i].bytes);
        juce::String message;
        ASSERT_TRUE (importSolvaneLibrary (synth, file, message, false)) << message;
        EXPECT_EQ (message, "1 preset added.");
        const auto sounds = library (synth);
        ASSERT_EQ (sounds.size(), 1u);
        cases[i].check (sounds[0]);
    }

    // Out-of-range values are clamped when the sound is applied.
    InstrumentProcessor synth;
    juce::String message;
    ASSERT_TRUE (importSolvaneLibrary (synth, temp.file ("case 5.solvane"), message, false));
    synth.patch (500);
    // The stored 99999, -3 and 1000 each end at the nearest limit of their parameter.
    EXPECT_EQ (raw (synth, "cut"), 18000.0f);
    EXPECT_EQ (raw (synth, "engine"), 0.0f);
    EXPECT_EQ (raw (synth, "polyphony"), 24.0f);
}

TEST (LibraryImport, MalformedFilesChangeNothingAndSayWhy)
{
    const TempFolder temp;

    InstrumentProcessor writer;
    const auto realExport = temp.file ("real.solvane");
    juce::String message;
    ASSERT_TRUE (writer.exportLibrary (realExport, true, message));
    // Kept as text, so that cases below can cut a real export in half or join two of them.
    const auto real = realExport.loadFileAsString().toStdString();

    // A parser that calls itself for each bracket could run out of stack on this before it could
    // report anything.
    const std::string deep (100000, '[');

    // The size cases separate the limits. Five million numbers take about 15 MB, below the file
    // limit, so the count of values has to stop them. The list of plain 1s has one entry more than
    // maxPresets and must be refused for its length, not because its entries are no objects.
    struct Case
    {
        const char* label;
        std::string bytes;
        const char* problem; // a part of the message
    };

    // The expected part of the message shows which check stopped the file. For numbers there are
    // several bounds: -1e39 fits a double but not a float (about 3.4e38), 1e309 exceeds even a
    // double, and 1e12 is too large for a 32-bit integer. The binary case passes its length, since
    // its literal contains a NUL at which the text would otherwise end.
    const Case cases[] = {
        { "empty file", "", "is empty" },
        { "plain text", "hello, library", "is not valid JSON" },
        { "truncated export", real.substr (0, real.size() / 2), "is not valid JSON" },
        { "binary", std::string ("\xff\xfe\x00\x01\x02", 5), "is not UTF-8 text" },
        { "broken UTF-8 in a name", libraryText ("{\"name\": \"A\xc3\x28\"}"), "is not UTF-8 text" },
        { "NUL byte", libraryText ("{}") + std::string (1, '\0') + "x", "is not UTF-8 text" },
        { "list at the root", "[1, 2]", "holds no library object" },
        { "wrong format tag", R"({"format": "VitalPreset", "version": 1, "presets": [{}]})", "its format is not \"SolvaneLibrary\"" },
        { "no format", R"({"version": 1, "presets": [{}]})", "its format is not \"SolvaneLibrary\"" },
        { "format as a number", R"({"format": 5, "version": 1, "presets": [{}]})", "its format is not" },
        { "no version", R"({"format": "SolvaneLibrary", "presets": [{}]})", "has no library version" },
        { "version as text", R"({"format": "SolvaneLibrary", "version": "1", "presets": [{}]})", "version that is not a number" },
        { "newer version", R"({"format": "SolvaneLibrary", "version": 2, "presets": [{}]})", "has library version 2, newer than this instrument reads (version 1)" },
        { "version zero", R"({"format": "SolvaneLibrary", "version": 0, "presets": [{}]})", "unknown library version (0)" },
        { "no presets", R"({"format": "SolvaneLibrary", "version": 1})", "has no \"presets\" list" },
        { "presets as an object", R"({"format": "SolvaneLibrary", "version": 1, "presets": {}})", "\"presets\" member that is not a list" },
        { "no preset in the list", libraryText (""), "holds no presets" },
        { "preset as a number", libraryText ("42"), "Preset 1 is not an object." },
        { "name as a number", libraryText (R"({"name": 5})"), "Preset 1: \"name\" must be text." },
        { "category as a list", libraryText (R"({"name": "A", "category": ["Bass"]})"), "Preset 1 (\"A\"): \"category\" must be text." },
        { "parameter as text", libraryText (R"({"name": "A", "parameters": {"cut": "loud"}})"), "\"cut\" in \"parameters\" must be a number." },
        { "parameter as null", libraryText (R"({"parameters": {"cut": null}})"), "\"cut\" in \"parameters\" must be a number." },
        { "parameter as true", libraryText (R"({"parameters": {"wave": true}})"), "\"wave\" in \"parameters\" must be a number." },
        { "parameters as a list", libraryText (R"({"parameters": [1, 2]})"), "\"parameters\" must be an object." },
        { "effect value as a list", libraryText (R"({"fx": {"fxDelayMs": [1]}})"), "\"fxDelayMs\" in \"fx\" must be a number." },
        { "layers as text", libraryText (R"({"layers": "none"})"), "\"layers\" must be an object." },
        { "switch as text", libraryText (R"({"customEnvelope": "yes"})"), "\"customEnvelope\" must be true or false." },
        { "fractional sample program", libraryText (R"({"sampleProgram": 2.5})"), "\"sampleProgram\" must be a whole number." },
        { "absurd parameter", libraryText (R"({"parameters": {"cut": 1e300}})"), "\"cut\" in \"parameters\" is out of range." },
        { "absurd effect value", libraryText (R"({"fx": {"fxDelayMs": -1e39}})"), "\"fxDelayMs\" in \"fx\" is out of range." },
        { "absurd arpeggiator value", libraryText (R"({"arpeggiator": {"arpRate": 1e309}})"), "\"arpRate\" in \"arpeggiator\" is out of range." },
        { "absurd sample program", libraryText (R"({"sampleProgram": 1e12})"), "\"sampleProgram\" is out of range." },
        { "absurd modulation", libraryText (R"({"editModulation": -1e300})"), "\"editModulation\" is out of range." },
        { "overflowing exponent", libraryText (R"({"parameters": {"cut": 1e99999999999}})"), "number with too many digits" },
        { "thirty-digit integer", libraryText (R"({"parameters": {"cut": 123456789012345678901234567890}})"), "number with too many digits" },
        { "bad second preset", libraryText (R"({"name": "Good"}, {"name": "Bad", "performance": {"polyphony": "many"}})"),
          "Preset 2 (\"Bad\"): \"polyphony\" in \"performance\" must be a number." },
        { "deep nesting", "{\"presets\": " + deep, "is nested too deeply" },
        { "nesting inside a preset", libraryText (R"({"fx": {"x": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]}})"), "is nested too deeply" },
        // The parser would read the quote as a digit and then parse the nesting the quote seems to hide.
        { "minus before a quote", libraryText ("-\"1, " + deep + "\""), "a '-' without a number" },
        { "a second library after the first", real + real, "has text after the end of the library" },
        { "enormous file", std::string ((size_t) LibraryFile::maxFileBytes, ' ') + libraryText ("{}"), "is too large for a library (more than 32 MB)" },
        { "a million empty presets", libraryText ("{}" + repeated (", {}", 1000000)), "is too large for a library (more than 10000 presets)" },
        { "a preset list past the limit", libraryText ("1" + repeated (", 1", LibraryFile::maxPresets)), "is too large for a library (more than 10000 presets)" },
        { "five million numbers", libraryText (R"({"fx": {"x": [1)" + repeated (", 1", 5000000) + "]}}"), "is too large for a library (too many values)" },
    };

    InstrumentProcessor synth;
    // With one sound already present, both a lost sound and an added one are noticed.
    addToLibrary (synth, { awkwardSounds()[0] });
    const auto before = library (synth);
    const int revision = synth.libraryRevision.load();

    // Expects an import to fail with a message that holds the given reason and the file's name,
    // and to leave the list and the revision as they were. The same processor serves all cases.
    const auto expectRefused = [&] (const juce::File& file, const juce::String& problem, const juce::String& label)
    {
        SCOPED_TRACE (label.toStdString());
        juce::String text;
        EXPECT_FALSE (importSolvaneLibrary (synth, file, text, true));
        EXPECT_TRUE (text.contains (problem)) << "message: " << text;
        EXPECT_TRUE (text.contains ("\"" + file.getFileName() + "\"")) << "message: " << text;
        const auto after = library (synth);
        // Ends the check if the count is wrong, so the line below does not read from an empty
        // list.
        ASSERT_EQ (after.size(), before.size());
        EXPECT_TRUE (sameSound (after[0], before[0]));
        EXPECT_EQ (synth.libraryRevision.load(), revision);
    };

    expectRefused (temp.file ("missing.solvane"), "does not exist", "missing file");
    expectRefused (temp.folder, "is a folder", "folder");
    for (const auto& c : cases)
    {
        const auto file = temp.write ("bad.solvane", c.bytes);
        expectRefused (file, c.problem, c.label);
        // The empty case goes through create(), which leaves an existing file's content alone, so
        // no earlier case may stay behind under this name.
        file.deleteFile();
    }
}

//==============================================================================
// The fuzzer's seed corpus, and every crash it found, through the fuzzer's own check.
TEST (LibraryFuzzCorpus, EveryCorpusFileKeepsTheImportInvariant)
{
    // __FILE__ may be relative to the build folder, where the test executable lives.
    const auto corpus = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile (__FILE__)
                            .getSiblingFile ("fuzz/Library-corpus");
    // getChildFile takes an absolute path as it is and resolves a relative one against the folder,
    // so either form of __FILE__ leads to the corpus.
    const auto files = corpus.findChildFiles (juce::File::findFiles, false, "*");
    // A wrong path gives an empty list, and the loop below would then pass without having checked
    // a file.
    ASSERT_GE (files.size(), 2) << corpus.getFullPathName();

    InstrumentProcessor synth;
    addToLibrary (synth, { awkwardSounds()[1] });
    int accepted = 0;
    for (const auto& file : files)
    {
        // Both ways of importing are checked, with known sounds skipped and with everything
        // appended. An empty string means that no problem was found.
        for (const bool skipKnown : { false, true })
            EXPECT_EQ (checkLibraryImport (synth, file, skipKnown), juce::String()) << file.getFileName();
        juce::String message;
        // Imports once more just to count the accepted files. Their sounds stay in the processor,
        // so later files meet a library that has grown.
        accepted += importSolvaneLibrary (synth, file, message, false) ? 1 : 0;
    }
    EXPECT_GE (accepted, 2); // the real exports
}

//==============================================================================
// A library added in one instance reaches the host's project and a second instance.
TEST (LibraryState, ImportedLibrarySurvivesSaveAndRestoreThroughTheHost)
{
    const TempFolder temp;
    InstrumentProcessor writer;
    addToLibrary (writer, awkwardSounds());
    writer.setCurrentProgram (501);
    const auto file = temp.file ("three.solvane");
    juce::String message;

    // Only the three user sounds of the bank are new to the importing instance.
    ASSERT_TRUE (writer.exportLibrary (file, false, message));
    InstrumentProcessor importer;
    ASSERT_TRUE (importSolvaneLibrary (importer, file, message, true)) << message;
    const auto imported = library (importer);
    ASSERT_EQ (imported.size(), 3u);
    // Program 502 exists only if all three user sounds come back, so the check of the current
    // program at the end depends on the library too.
    importer.setCurrentProgram (502);

    juce::MemoryBlock bytes;
    importer.getStateInformation (bytes);

    juce::String error;
    // The state makes two hops through hosted instances, from the importer to a and from a to b,
    // before a plain processor reads it. A loss in either saving or restoring shows up at the end.
    auto a = host::createInstance (error);
    ASSERT_NE (a, nullptr) << error;
    const auto intoA = host::hostStateFor (bytes);
    a->setStateInformation (intoA.getData(), (int) intoA.getSize());
    host::settle (100);
    const auto savedA = host::saveState (*a);

    auto b = host::createInstance (error);
    ASSERT_NE (b, nullptr) << error;
    b->setStateInformation (savedA.getData(), (int) savedA.getSize());
    host::settle (100);
    // Takes the processor's own bytes back out of the host's state, the reverse of hostStateFor,
    // because the plain processor below reads them without a host.
    const auto savedB = host::pluginStateBytes (host::saveState (*b));

    InstrumentProcessor restored;
    restored.setStateInformation (savedB.getData(), (int) savedB.getSize());
    const auto sounds = library (restored);
    ASSERT_EQ (sounds.size(), imported.size());
    for (size_t i = 0; i < sounds.size(); ++i)
        expectSameSound (sounds[i], imported[i], "user sound " + juce::String ((int) i));
    EXPECT_EQ (restored.getCurrentProgram(), 502);
}

//==============================================================================
// kavel-render adds libraries before anything else and writes banks and single sounds.
TEST (LibraryTool, RenderToolAddsLibrariesAndWritesThem)
{
    const TempFolder temp;
    // Runs the tool and returns its exit code, or -1 if it did not start or did not end in time.
    // The tests expect 0 or 1, so -1 fails in either case.
    const auto run = [] (const juce::StringArray& arguments, juce::String& output)
    {
        juce::StringArray command { KAVEL_RENDER_PATH };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        // Reads until the tool closes its output, and so has to come before the wait: a tool
        // blocked on a full pipe would never end.
        output = process.readAllProcessOutput();
        return process.waitForProcessToFinish (120000) ? (int) process.getExitCode() : -1;
    };

    const auto sound = temp.file ("Night Keys.solvane");
    const auto bank = temp.file ("bank.solvane");
    juce::String output;
    ASSERT_EQ (run ({ "--program", "60", "--set", "cut=1500", "--save-sound", sound.getFullPathName() }, output), 0) << output;
    // The same file is given twice on purpose, to show that the tool does not skip sounds it
    // already has.
    ASSERT_EQ (run ({ "--library", sound.getFullPathName(), "--library", sound.getFullPathName(),
                      "--export-bank", bank.getFullPathName(), "--list-programs" }, output), 0) << output;
    EXPECT_TRUE (output.contains ("501\tNight Keys\tUser Sounds")) << output;

    // Appended as written: both copies are there, after the factory sounds.
    InstrumentProcessor synth;
    juce::String message;
    ASSERT_TRUE (importSolvaneLibrary (synth, bank, message, false)) << message;
    const auto sounds = library (synth);
    // 500 factory sounds and the two copies; index 501 is the second copy.
    ASSERT_EQ (sounds.size(), 502u);
    EXPECT_EQ (sounds[501].name, "Night Keys");
    // Index 2 is "cut", set to 1500 on the first command line, so the value has passed through the
    // saved sound and the bank.
    EXPECT_EQ (sounds[501].parameters[2], 1500.0f);
    EXPECT_EQ (sounds[501].category, "User Sounds");

    // A refused library stops the tool with the import's message.
    const auto bad = temp.write ("bad.solvane", "{\"format\": \"Other\"}");
    EXPECT_EQ (run ({ "--library", bad.getFullPathName(), "--list-programs" }, output), 1);
    EXPECT_TRUE (output.contains ("is not a Kavel library")) << output;
}
