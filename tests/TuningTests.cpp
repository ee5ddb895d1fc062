#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Tuning.h"
#include "core/TuningState.h"

namespace
{
double cents (double hz, double expectedHz) { return 1200.0 * std::log2 (hz / expectedHz); }

const double middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);

juce::String equalScale (int notes)
{
    juce::String text = "! " + juce::String (notes) + "-edo.scl\n!\n" + juce::String (notes) + " equal divisions of the octave\n "
                      + juce::String (notes) + "\n!\n";
    for (int i = 1; i < notes; ++i)
        text << " " << juce::String (1200.0 * i / notes, 5) << "\n";
    return text + " 2/1\n";
}

const char* justScale = "! ji.scl\nJust major, 5-limit\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";

// Seven degrees on the white keys from middle C; black keys and keys outside 48..84 are left out.
const char* whiteKeys = "! white.kbm\n12\n48\n84\n60\n69\n440.0\n7\n"
                        "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

TuningTable built (const juce::String& scale, const juce::String& mapping = {})
{
    TuningState state;
    juce::String error;
    EXPECT_TRUE (state.load (scale, mapping, error)) << error;
    EXPECT_TRUE (state.update ({}));
    return state.table();
}

std::vector<juce::uint8> singleNoteChange (std::vector<std::pair<int, double>> keys)
{
    std::vector<juce::uint8> data { 0x7f, 0x7f, 0x08, 0x02, 0x00, (juce::uint8) keys.size() };
    for (auto [key, semitones] : keys)
    {
        const int whole = (int) std::floor (semitones);
        const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
        data.insert (data.end(), { (juce::uint8) key, (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) });
    }
    return data;
}

std::vector<juce::uint8> bulkDump (double offsetSemitones)
{
    std::vector<juce::uint8> data { 0x7e, 0x7f, 0x08, 0x01, 0x00 };
    for (char c : std::string ("quarter up      "))
        data.push_back ((juce::uint8) c);
    for (int key = 0; key < 128; ++key)
    {
        const double semitones = juce::jlimit (0.0, 127.0, key + offsetSemitones);
        const int whole = (int) std::floor (semitones);
        const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
        data.insert (data.end(), { (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) });
    }
    juce::uint8 checksum = 0;
    for (auto b : data)
        checksum ^= b;
    data.push_back (checksum & 0x7f);
    return data;
}
} // namespace

TEST (Tuning, DefaultTableIsTheVoicesEqualTemperament)
{
    const TuningTable table;
    for (int key = 0; key < 128; ++key)
    {
        EXPECT_EQ (table.frequency[(size_t) key], juce::MidiMessage::getMidiNoteInHertz (key));
        EXPECT_EQ (table.pitch[(size_t) key], (double) key);
        EXPECT_TRUE (table.mapped[(size_t) key]);
    }
}

TEST (Tuning, ScalesAndMappingsGiveTheirFrequencies)
{
    struct Case
    {
        const char* name;
        juce::String scale, mapping;
        std::vector<std::pair<int, double>> keys; // key, Hz; 0 Hz: plays nothing
    };
    const double a440 = 440.0;
    const std::vector<Case> cases {
        { "12 equal, default mapping", equalScale (12), {}, { { 60, middleC }, { 69, a440 }, { 0, 440.0 * std::pow (2.0, -69.0 / 12.0) }, { 127, 440.0 * std::pow (2.0, 58.0 / 12.0) } } },
        { "19 equal", equalScale (19), {},
          { { 60, middleC }, { 61, middleC * std::pow (2.0, 1.0 / 19.0) }, { 79, middleC * 2.0 }, { 41, middleC / 2.0 },
            { 72, middleC * std::pow (2.0, 12.0 / 19.0) }, { 0, middleC * std::pow (2.0, -60.0 / 19.0) } } },
        { "just major, default mapping", justScale, {},
          { { 60, middleC }, { 61, middleC * 9 / 8 }, { 62, middleC * 5 / 4 }, { 64, middleC * 3 / 2 }, { 67, middleC * 2 },
            { 59, middleC * 15 / 16 }, { 53, middleC / 2 } } },
        { "just major on white keys, A = 440", justScale, whiteKeys,
          { { 69, a440 }, { 60, a440 * 3 / 5 }, { 62, a440 * 3 / 5 * 9 / 8 }, { 64, a440 * 3 / 4 }, { 67, a440 * 9 / 10 },
            { 71, a440 * 9 / 8 }, { 72, a440 * 6 / 5 }, { 57, a440 / 2 }, { 48, a440 * 3 / 10 }, { 84, a440 * 12 / 5 },
            { 61, 0.0 }, { 66, 0.0 }, { 70, 0.0 }, { 47, 0.0 }, { 86, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto table = built (c.scale, c.mapping);
        for (auto [key, hz] : c.keys)
        {
            SCOPED_TRACE ("key " + std::to_string (key));
            EXPECT_EQ (table.mapped[(size_t) key], hz > 0.0);
            if (hz > 0.0)
            {
                EXPECT_NEAR (cents (table.frequency[(size_t) key], hz), 0.0, 0.01);
                EXPECT_NEAR (table.pitch[(size_t) key], 69.0 + 12.0 * std::log2 (hz / 440.0), 1.0e-6);
            }
        }
    }
}

// A refused file names its line and problem, and the instrument keeps the tuning it had.
TEST (Tuning, MalformedFilesAreRefusedWithTheirLineAndProblem)
{
    const juce::String goodScale = equalScale (5);
    const juce::String goodMapping = "5\n0\n127\n60\n60\n261.0\n5\n0\n1\n2\n3\n4\n";
    struct Case
    {
        juce::String scale, mapping, message;
    };
    const std::vector<Case> cases {
        { "", {}, "Scale: This is not a scale" },
        { "<html>\n<body>Not found</body>\n</html>\n", {}, "Scale: Line 2: this is not a scale: expected the number of notes, found \"<body>Not found</body>\"" },
        { "My scale\nwelcome to the party\n100.0\n", {}, "Scale: Line 2: this is not a scale: expected the number of notes, found \"welcome to the party\"" },
        { "desc\n3\n100.0\n200.0\n", {}, "Scale: Line 2: the scale declares 3 notes but 2 pitches follow" },
        { "! c\ndesc\n2\n! c\n0/1\n2/1\n", {}, "Scale: Line 5: the ratio 0/1 is zero or undefined" },
        { "desc\n2\n3/0\n2/1\n", {}, "Scale: Line 3: the ratio 3/0 is zero or undefined" },
        { "desc\n2\n-3/2\n2/1\n", {}, "Scale: Line 3: the ratio -3/2 is negative" },
        { "desc\n2\n-2\n2/1\n", {}, "Scale: Line 3: the ratio -2 is negative" },
        { "desc\n2\nthree/2\n2/1\n", {}, "Scale: Line 3: \"three/2\" is not a ratio or a pitch in cents" },
        { "desc\n2\n1.2.3\n2/1\n", {}, "Scale: Line 3: \"1.2.3\" is not a pitch in cents" },
        { goodScale, "just text", "Mapping: This is not a keyboard mapping" },
        { goodScale, "5\n0\n200\n60\n60\n261.0\n5\n0\n1\n2\n3\n4\n", "Mapping: Line 3: the last key must be 0 to 127, not 200" },
        { goodScale, "5\n80\n20\n60\n60\n261.0\n5\n0\n1\n2\n3\n4\n", "Mapping: Line 3: the last key 20 is below the first key 80" },
        { goodScale, "5\n0\n127\n60\n60\n0\n5\n0\n1\n2\n3\n4\n", "Mapping: Line 6: the reference frequency must be a number of hertz above zero, not \"0\"" },
        { goodScale, "5\n0\n127\n60\n60\n-440\n5\n0\n1\n2\n3\n4\n", "Mapping: Line 6: the reference frequency must be a number of hertz above zero" },
        { goodScale, "5\n0\n127\n60\n60\n261.0\n5\n0\n1\ny\n3\n4\n", "Mapping: Line 10: expected a scale degree or x, found \"y\"" },
        // A formal octave past the scale has no reading, in a pattern or a linear map.
        { goodScale, "5\n0\n127\n60\n60\n261.0\n7\n0\n1\n2\n3\n4\n", "Line 7 of the mapping: the formal octave is degree 7, but the scale has only 5 notes" },
        { goodScale, "0\n0\n127\n60\n69\n440.0\n127\n", "Line 7 of the mapping: the formal octave is degree 127, but the scale has only 5 notes" },
        { goodScale, "5\n0\n127\n60\n61\n261.0\n5\n0\nx\n2\n3\n4\n", "The mapping leaves its reference key 61 unmapped" },
        { goodScale, "5\n0\n127\n60\n63\n261.0\n5\n0\n1\n", "The mapping leaves its reference key 63 unmapped" },
        // Tunings that would silence every key.
        { goodScale, "0\n0\n127\n60\n60\n1000000000.0\n0\n", "Line 6 of the mapping: with key 60 at 1e+09 Hz, every key falls outside what can sound" },
        { goodScale, "0\n0\n127\n60\n60\n0.00001\n0\n", "Line 6 of the mapping: with key 60 at 1e-05 Hz, every key falls outside what can sound" },
        { goodScale, "2\n61\n61\n60\n60\n261.0\n0\n0\nx\n", "The mapping leaves every key from 61 to 61 unmapped" },
    };

    TuningState state;
    juce::String error;
    ASSERT_TRUE (state.load (goodScale, goodMapping, error)) << error;
    ASSERT_TRUE (state.update ({}));
    const auto before = state.table();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale.substring (0, 30) + " | " + c.mapping.substring (0, 30));
        error = {};
        EXPECT_FALSE (state.load (c.scale, c.mapping, error));
        EXPECT_TRUE (error.startsWith (c.message)) << error;
        EXPECT_EQ (state.scaleText(), goodScale);
        EXPECT_EQ (state.mappingText(), goodMapping);
        EXPECT_EQ (state.name(), "5 equal divisions of the octave, C4 = 261 Hz");
        EXPECT_FALSE (state.update ({}));
        EXPECT_TRUE (state.table() == before);
    }
}

// Files other tools write that the format allows: degrees past the scale's size or below 0
// (the scale repeats at its period, its last pitch), maps shorter or longer than their size,
// scales followed by more lines than their count, and a scale of 1/1 alone.
TEST (Tuning, ReadsScalesAndMapsTheFormatAllows)
{
    // Four notes repeating at a tritave (3/1), so a period taken as 1200 cents shows.
    const juce::String tetra = "! tetra.scl\nfour in a tritave\n4\n200.0\n500.0\n700.0\n3/1\n";
    const double period = 1200.0 * std::log2 (3.0);
    const double c = middleC;
    const auto at = [c] (double cents) { return c * std::pow (2.0, cents / 1200.0); };
    struct Case
    {
        const char* name;
        juce::String scale, mapping;
        std::vector<std::pair<int, double>> keys; // key, Hz; 0 Hz: plays nothing
    };
    const std::vector<Case> cases {
        { "four notes over six keys", tetra, "! six.kbm\n6\n0\n127\n60\n60\n261.6255653005986\n0\n0\n1\n2\n3\n4\n5\n",
          { { 60, c }, { 63, at (700) }, { 64, at (period) }, { 65, at (period + 200) }, { 66, at (period) }, { 67, at (period + 200) },
            { 71, at (2 * period + 200) }, { 59, at (200) }, { 54, at (-period) } } },
        { "four notes over twelve keys of one pattern", tetra, "12\n60\n71\n60\n60\n261.6255653005986\n4\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
          { { 60, c }, { 68, at (2 * period) }, { 71, at (2 * period + 700) }, { 59, 0.0 }, { 72, 0.0 } } },
        { "degrees below 0", tetra, "3\n0\n127\n60\n61\n440.0\n0\n-1\n0\n-6\n",
          { { 61, 440.0 }, { 60, 440.0 * std::pow (2.0, (700 - period) / 1200.0) },
            { 62, 440.0 * std::pow (2.0, (500 - 2 * period) / 1200.0) }, { 64, 440.0 * 3.0 }, { 66, 440.0 * std::pow (2.0, (period + 700) / 1200.0) } } },
        { "unmapped keys left out at the end", tetra, "12\n0\n127\n60\n60\n261.6255653005986\n4\n0\nx\n1\n\n",
          { { 60, c }, { 61, 0.0 }, { 62, at (200) }, { 63, 0.0 }, { 71, 0.0 }, { 72, at (period) }, { 48, at (-period) }, { 59, 0.0 } } },
        { "entries past the size ignored", tetra, "2\n0\n127\n60\n60\n261.6255653005986\n0\n0\n2\n1\n3\n! 2 entries\n",
          { { 60, c }, { 61, at (500) }, { 62, at (period) }, { 63, at (period + 500) } } },
        { "lines after the count's pitches ignored", "five\n2\n300.0\n3/2\n400.0\nthese are notes, not pitches\n", {},
          { { 60, c }, { 61, at (300) }, { 62, c * 1.5 }, { 64, c * 2.25 }, { 59, c / 1.5 * std::pow (2.0, 0.25) } } },
        { "the 1/1 alone", "drone\n0\n", "0\n0\n127\n60\n69\n300.0\n0\n", { { 0, 300.0 }, { 60, 300.0 }, { 127, 300.0 } } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.name);
        const auto table = built (each.scale, each.mapping);
        for (auto [key, hz] : each.keys)
        {
            SCOPED_TRACE ("key " + std::to_string (key));
            EXPECT_EQ (table.mapped[(size_t) key], hz > 0.0);
            if (hz > 0.0 && table.mapped[(size_t) key])
            {
                EXPECT_NEAR (cents (table.frequency[(size_t) key], hz), 0.0, 0.01);
            }
        }
    }
}

// Whatever follows a value is a comment; pitches may be cents or ratios, whole numbers too.
TEST (Tuning, ReadsTheFormatsLiberalities)
{
    const auto table = built ("! comment\n\n 3  ! blank description above\n 386.3137 cents, a just third\n3/2 fifth\n\t2\n\n\n");
    EXPECT_NEAR (cents (table.frequency[61], middleC * 5 / 4), 0.0, 0.001);
    EXPECT_NEAR (cents (table.frequency[62], middleC * 3 / 2), 0.0, 0.001);
    EXPECT_NEAR (cents (table.frequency[63], middleC * 2), 0.0, 0.001);

    // A Latin-1 file, as many in the Scala archive are, and bytes that are no text at all.
    TuningState state;
    juce::String error;
    const char latin[] = "Gamme d'\xe9t\xe9\n2\n150.0\n2/1\n";
    ASSERT_TRUE (state.load (juce::String::fromUTF8 (latin), {}, error)) << error;
    EXPECT_EQ (state.name(), juce::String (juce::CharPointer_UTF8 ("Gamme d'\xc3\xa9t\xc3\xa9")));
    const char junk[] = "Just\n2\n15/\xff\xff\xff\xff\xff\xf5\x7f\n2/1\n";
    EXPECT_FALSE (state.load (juce::String::fromUTF8 (junk), {}, error));
    EXPECT_TRUE (error.startsWith ("Scale: Line 3: ")) << error;

    ASSERT_TRUE (state.load ("\n2\n150.0\n2/1\n", {}, error)) << error;
    EXPECT_EQ (state.name(), "2-note scale");
    state.reset();
    EXPECT_EQ (state.name(), "12-TET");
    EXPECT_TRUE (state.scaleText().isEmpty());
    EXPECT_TRUE (state.update ({}));
    EXPECT_TRUE (state.table() == TuningTable());
}

TEST (Tuning, MidiTuningStandardMessagesRetuneKeys)
{
    TuningTable table;
    auto change = singleNoteChange ({ { 60, 60.5 }, { 61, 30.25 } });
    ASSERT_TRUE (applyTuningMessage (change.data(), (int) change.size(), table));
    EXPECT_NEAR (table.pitch[60], 60.5, 1.0e-4);
    EXPECT_NEAR (cents (table.frequency[60], middleC), 50.0, 0.01);
    EXPECT_NEAR (table.pitch[61], 30.25, 1.0e-4);
    EXPECT_EQ (table.frequency[62], juce::MidiMessage::getMidiNoteInHertz (62));

    // With a bank number, real-time and not; "7F 7F 7F" leaves a key alone.
    std::vector<juce::uint8> banked { 0x7e, 0x00, 0x08, 0x07, 0x01, 0x02, 0x02, 62, 50, 0, 0, 60, 0x7f, 0x7f, 0x7f };
    ASSERT_TRUE (applyTuningMessage (banked.data(), (int) banked.size(), table));
    EXPECT_EQ (table.pitch[62], 50.0);
    EXPECT_NEAR (table.pitch[60], 60.5, 1.0e-4);

    auto dump = bulkDump (0.5);
    TuningTable dumped;
    ASSERT_TRUE (applyTuningMessage (dump.data(), (int) dump.size(), dumped));
    for (int key : { 0, 12, 69, 126 })
        EXPECT_NEAR (dumped.pitch[(size_t) key], key + 0.5, 1.0e-4);
    EXPECT_NEAR (cents (dumped.frequency[69], 440.0), 50.0, 0.01);

    // Anything else leaves the table as it was: a broken checksum, a wrong length, a count
    // that does not match, another universal message, bytes above 7F.
    std::vector<std::vector<juce::uint8>> refused;
    refused.push_back (bulkDump (0.25));
    refused.back().back() ^= 1;
    refused.push_back (bulkDump (0.25));
    refused.back().erase (refused.back().begin() + 30);
    refused.push_back (singleNoteChange ({ { 64, 70.0 } }));
    refused.back()[5] = 2;
    refused.push_back ({ 0x7e, 0x7f, 0x09, 0x01 });
    refused.push_back ({ 0x7e, 0x7f, 0x06, 0x01, 0, 0, 0 });
    refused.push_back (singleNoteChange ({ { 64, 70.0 } }));
    refused.back()[7] = 0x80;
    refused.push_back ({});
    for (const auto& message : refused)
    {
        const auto copy = dumped;
        EXPECT_FALSE (applyTuningMessage (message.data(), (int) message.size(), dumped));
        EXPECT_TRUE (dumped == copy);
    }
}

// The audio side takes a loaded table at its next block and reads tuning messages from the
// block's MIDI, with their F0 and F7 bytes.
TEST (Tuning, StateHandsTablesAndMessagesToTheAudioSide)
{
    TuningState state;
    EXPECT_FALSE (state.update ({}));

    juce::String error;
    ASSERT_TRUE (state.load (equalScale (19), {}, error));
    ASSERT_TRUE (state.load (equalScale (31), {}, error)); // two loads before a block: the newer wins
    EXPECT_TRUE (state.update ({}));
    EXPECT_NEAR (cents (state.table().frequency[61], middleC), 1200.0 / 31.0, 1.0e-4);
    EXPECT_FALSE (state.update ({}));

    const auto change = singleNoteChange ({ { 61, 61.0 } });
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::createSysExMessage (change.data(), (int) change.size()), 10);
    EXPECT_TRUE (state.update (midi));
    EXPECT_EQ (state.table().pitch[61], 61.0);
    EXPECT_NEAR (cents (state.table().frequency[62], middleC), 2400.0 / 31.0, 1.0e-4);
}

// Only a real-time single-note change (with or without a bank) moves sounding notes; the
// non-real-time forms and the dump act on the next notes.
TEST (Tuning, RealTimeChangesMarkTheKeysTheyRetune)
{
    auto realTime = singleNoteChange ({ { 60, 60.5 }, { 64, 63.0 } });
    std::vector<juce::uint8> bankedRealTime { 0x7f, 0x00, 0x08, 0x07, 0x01, 0x02, 0x02, 62, 50, 0, 0, 67, 0x7f, 0x7f, 0x7f };
    auto bankedLater = bankedRealTime;
    bankedLater[0] = 0x7e;
    struct Case
    {
        const char* name;
        std::vector<juce::uint8> message;
        std::vector<int> marked;
    };
    const Case cases[] = {
        { "real-time", realTime, { 60, 64 } },
        { "real-time with a bank; 7F 7F 7F leaves its key", bankedRealTime, { 62 } },
        { "non-real-time with a bank", bankedLater, {} },
        { "bulk dump", bulkDump (0.5), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TuningTable table;
        std::array<bool, TuningTable::keys> retuned {};
        ASSERT_TRUE (applyTuningMessage (c.message.data(), (int) c.message.size(), table, &retuned));
        for (int key = 0; key < TuningTable::keys; ++key)
            EXPECT_EQ (retuned[(size_t) key], std::find (c.marked.begin(), c.marked.end(), key) != c.marked.end()) << key;
    }
}

// A table MIDI messages changed is handed back for the project to keep, with the tuning's name
// saying so; a load made after it is not overwritten by it.
TEST (Tuning, TablesChangedByMessagesAreKeptAndNamed)
{
    const auto sysEx = [] (const std::vector<juce::uint8>& data)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::createSysExMessage (data.data(), (int) data.size()), 0);
        return midi;
    };
    TuningState state;
    juce::String error;
    EXPECT_TRUE (state.keyTableText().isEmpty());
    ASSERT_TRUE (state.load (justScale, whiteKeys, error)) << error;
    state.update ({});
    EXPECT_EQ (state.name(), "Just major, 5-limit, A4 = 440 Hz");

    ASSERT_TRUE (state.update (sysEx (singleNoteChange ({ { 61, 61.25 } }))));
    EXPECT_EQ (state.name(), "Just major, 5-limit, A4 = 440 Hz + MTS");
    EXPECT_FALSE (state.isEqualTemperament());
    const auto played = state.table();

    TuningState reopened;
    reopened.restore (state.scaleText(), state.mappingText(), state.keyTableText());
    EXPECT_TRUE (reopened.update ({}));
    EXPECT_TRUE (reopened.table() == played);
    EXPECT_EQ (reopened.name(), "Just major, 5-limit, A4 = 440 Hz + MTS");
    EXPECT_EQ (reopened.keyTableText(), state.keyTableText());

    // A table that does not read leaves the texts' tuning.
    for (const auto& bad : { juce::String ("x"), state.keyTableText() + " 60", state.keyTableText().replace ("x", "nan"),
                             state.keyTableText().replaceFirstOccurrenceOf ("61.25", "61.25@900") })
    {
        TuningState other;
        other.restore (justScale, whiteKeys, bad);
        EXPECT_EQ (other.name(), "Just major, 5-limit, A4 = 440 Hz");
        EXPECT_TRUE (other.keyTableText().isEmpty());
    }

    // A message read before a load arrived is the old table's: the load wins.
    ASSERT_TRUE (state.update (sysEx (singleNoteChange ({ { 62, 40.0 } }))));
    ASSERT_TRUE (state.load (equalScale (19), {}, error));
    EXPECT_EQ (state.name(), "19 equal divisions of the octave");
    EXPECT_TRUE (state.keyTableText().isEmpty());
    state.reset();
    EXPECT_TRUE (state.isEqualTemperament());
}
