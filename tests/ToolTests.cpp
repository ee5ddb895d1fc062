/*
 * Checks a command-line renderer from two sides: its MIDI reader, block scheduler, level meter and
 * WAV writer are called directly, and the built program is run as a child process. A child run
 * goes through runRender, which hands back the exit code and the printed text, and readWav then
 * loads the written audio so that it can be measured. Songs are built in memory by midiFileBytes
 * and stored by writeTempFile, whose files each test deletes itself, while outputs belong to
 * juce::TemporaryFile objects that delete theirs on leaving scope. Expected times and pitches are
 * worked out from ticks, tempo and ratios, not from stored recordings.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

// The tools' shared code is not part of the instrument library; compile it in here.
#include "../tools/ToolSupport.h"
#include "BankTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The defaults stand for a process that could not be started: finished stays false, and -1 matches
// neither success nor the failure codes 1 and 2 that the tests look for.
struct RenderRun
{
    bool finished = false;
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs the renderer to its end and collects what it did. The arguments travel as separate entries,
// so a path with spaces needs no quoting by the caller.
RenderRun runRender (const juce::StringArray& arguments)
{
    juce::StringArray command { KAVEL_RENDER_PATH };
    command.addArray (arguments);

    RenderRun run;
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    // The output is drained before the wait. A child that fills the pipe blocks until somebody
    // reads it, so waiting first could use up the 120 s limit on a long listing such as the 500
    // lines of --list-programs.
    run.output = process.readAllProcessOutput();
    run.finished = process.waitForProcessToFinish (120000);
    // A process killed by a signal reports 0 here; the callers also check what it printed.
    run.exitCode = (int) process.getExitCode();
    return run;
}

// A decoded file. If no reader could be made, readable stays false and the buffer stays empty, so
// a test asserts readable before it measures anything.
struct WavContents
{
    bool readable = false;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    juce::AudioBuffer<float> audio;

    // A rate of zero gives 0 instead of a division by zero; 168000 samples at 48000 give 3.5.
    double seconds() const { return sampleRate > 0.0 ? audio.getNumSamples() / sampleRate : 0.0; }

    // The largest magnitude over the channels as linear gain, to be compared with decibelsToGain
    // values. The range has to lie inside the buffer: asking for 48000 samples from 96000 needs a
    // file of at least 3 s.
    float peak (int startSample, int numSamples) const
    {
        float result = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            result = juce::jmax (result, audio.getMagnitude (c, startSample, numSamples));
        return result;
    }
};

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat format;
    // The reader takes over the stream and deletes it with itself; the true makes JUCE delete it
    // as well when the data is not a WAV. Both are gone when the function returns, so the file is
    // closed and a test may delete it or render over it.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return contents;

    contents.readable = true;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    // The buffer gets its full size first because read fills the samples that exist and does not
    // add any.
    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}

// Type-1 file, 480 ticks per quarter: the tempo map on track 0, the notes on track 1.
juce::MemoryBlock midiFileBytes (std::initializer_list<std::pair<int, juce::MidiMessage>> tempoTrack,
                                 std::initializer_list<std::pair<int, juce::MidiMessage>> noteTrack)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);

    // The list order fixes the track order. The messages start with time stamp 0 and addEvent adds
    // the tick to it, so the stamp written to the file is the tick itself.
    for (const auto& events : { tempoTrack, noteTrack })
    {
        juce::MidiMessageSequence track;
        for (const auto& [tick, message] : events)
            track.addEvent (message, tick);
        track.updateMatchedPairs();
        file.addTrack (track);
    }

    juce::MemoryOutputStream stream;
    file.writeTo (stream, 1);
    return stream.getMemoryBlock();
}

// The millisecond stamp keeps separate runs apart, but two files made within one millisecond
// differ just by name, so a test gives each of its files a different one. Deleting the file is up
// to the caller.
juce::File writeTempFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("kavel-tool-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-" + name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

// Takes a song with a tempo change through both stages, file to seconds and seconds to block
// positions. The note at tick 1440 shows that the tempo change counts: at a steady 120 bpm it
// would land at 1.5 s instead of 2 s.
TEST (ToolSupport, MidiFileEventsLandInTheRightBlockAndOffset)
{
    // 120 bpm for the first two beats (0.5 s each), then 60 bpm (1 s per beat).
    const auto bytes = midiFileBytes ({ { 0, juce::MidiMessage::tempoMetaEvent (500000) },
                                        { 960, juce::MidiMessage::tempoMetaEvent (1000000) } },
                                      { { 480, juce::MidiMessage::noteOn (1, 60, 0.5f) },
                                        { 960, juce::MidiMessage::noteOff (1, 60) },
                                        { 1440, juce::MidiMessage::noteOn (2, 64, 0.5f) },
                                        { 1920, juce::MidiMessage::noteOff (2, 64) } });

    // The false leaves the data uncopied, so bytes has to outlive the stream.
    juce::MemoryInputStream input (bytes, false);
    juce::MidiMessageSequence events;
    juce::String error;
    ASSERT_TRUE (tools::readMidiFile (input, events, error)) << error;
    ASSERT_EQ (events.getNumEvents(), 4) << "tempo events must not reach the instrument";

    // Where one event came out: the block, the sample offset within it, the key, and whether it
    // starts or ends the note.
    struct Landing
    {
        juce::int64 block;
        int offset;
        int note;
        bool on;
    };
    std::vector<Landing> landings;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // Carried from block to block, so that each call goes on from the event where the one before
    // it stopped.
    int nextEvent = 0;

    // Four seconds are 192000 samples, or 375 blocks of 512. That is a second more than the last
    // event needs, so an event handed out twice would show up as an extra landing.
    for (juce::int64 block = 0; block * blockSize < (juce::int64) (4.0 * rate); ++block)
    {
        juce::MidiBuffer midi;
        tools::collectBlockEvents (events, nextEvent, block * blockSize, blockSize, rate, midi);
        for (const auto metadata : midi)
            landings.push_back ({ block, metadata.samplePosition, metadata.getMessage().getNoteNumber(),
                                  metadata.getMessage().isNoteOn() });
    }

    // 0.5 s = sample 24000 = block 46 + 448; 1.0 s = 48000 = block 93 + 384;
    // 2.0 s = 96000 = block 187 + 256; 3.0 s = 144000 = block 281 + 128.
    ASSERT_EQ (landings.size(), 4u);
    const Landing expected[] = { { 46, 448, 60, true }, { 93, 384, 60, false }, { 187, 256, 64, true }, { 281, 128, 64, false } };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (landings[i].block, expected[i].block) << "event " << i;
        EXPECT_EQ (landings[i].offset, expected[i].offset) << "event " << i;
        EXPECT_EQ (landings[i].note, expected[i].note) << "event " << i;
        EXPECT_EQ (landings[i].on, expected[i].on) << "event " << i;
    }
}

// Every input has to make the reader return false and also leave a message, since the message is
// what a user gets to see.
TEST (ToolSupport, MidiReaderRejectsDamagedData)
{
    const char garbage[] = "this is not a MIDI file at all";
    // A valid header whose track claims more bytes than there are.
    const unsigned char truncated[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 224,
                                        'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0x90, 60 };
    // Division 0 leaves no way to turn ticks into seconds.
    const unsigned char noDivision[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };

    // The truncated track announces 256 bytes and supplies three. The track after noDivision's
    // header is a complete end-of-track event, which leaves the division as its one defect. The
    // last case has a valid pointer but size 0, as an empty file would.
    const std::pair<const void*, size_t> cases[] = { { garbage, sizeof (garbage) },
                                                     { truncated, sizeof (truncated) },
                                                     { noDivision, sizeof (noDivision) },
                                                     { garbage, 0 } };

    for (const auto& [data, size] : cases)
    {
        juce::MemoryInputStream input (data, size, false);
        juce::MidiMessageSequence events;
        juce::String error;
        EXPECT_FALSE (tools::readMidiFile (input, events, error)) << "case of " << size << " bytes";
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// A NaN or infinity anywhere in a block, in the blocks' four-sample runs or in their tails, is
// counted and left out of the levels, and written as silence; finite blocks are measured whole.
TEST (ToolSupport, MeterAndWriterSetNonFiniteSamplesAside)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // badAt is the index of the bad sample on the second channel, or -1 for a block that is finite
    // throughout.
    struct Case
    {
        int length, badAt;
        float bad;
    };
    // With runs of four, index 1 of 8 falls inside a run, 5 and 6 of 7 in the tail after one run,
    // 0 of 1 in a block that is all tail, and 8 of 9 in the tail after two runs.
    const Case cases[] = { { 7, -1, 0.0f }, { 8, 1, nan }, { 7, 5, inf }, { 7, 6, -inf }, { 1, 0, nan }, { 9, 8, nan } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " samples, bad at " + juce::String (c.badAt));
        juce::AudioBuffer<float> block (2, c.length);
        // The reference levels are gathered one sample at a time, passing over the bad position,
        // so they do not depend on how the meter groups its samples.
        double sum = 0.0, peak = 0.0;
        int measured = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.length; ++i)
            {
                // The values grow along the block and differ between the channels, so a sample
                // that is skipped or counted twice changes the sum. The largest is 0.9, at length
                // 9, which stays inside full scale.
                const float x = (ch == 0 ? 0.1f : -0.05f) * (float) (i + 1);
                block.setSample (ch, i, x);
                if (ch == 1 && i == c.badAt)
                    continue;
                sum += (double) x * x;
                peak = std::max (peak, (double) std::abs (x));
                ++measured;
            }
        if (c.badAt >= 0)
            block.setSample (1, c.badAt, c.bad);

        tools::LevelMeter meter;
        meter.add (block, c.length);
        EXPECT_EQ (meter.nonFiniteSamples, c.badAt >= 0 ? 1 : 0);
        // The count runs over both channels: a block of 8 with one NaN gives 15 measured samples
        // and 1 non-finite one.
        EXPECT_EQ (meter.samplesMeasured, measured);
        // The peak is one of the samples and has to match exactly, whereas the sum may be added up
        // in another order and is given a small tolerance.
        EXPECT_DOUBLE_EQ (meter.peak, peak);
        EXPECT_NEAR (meter.sumOfSquares, sum, 1.0e-12);

        juce::TemporaryFile wav (".wav");
        {
            // The inner scope destroys the writer before readWav opens the file, so that the file
            // is finished by then.
            tools::WavWriter writer;
            juce::String error;
            ASSERT_TRUE (writer.open (wav.getFile(), 48000.0, 2, error)) << error;
            ASSERT_TRUE (writer.write (block, c.length));
        }
        const auto contents = readWav (wav.getFile());
        ASSERT_TRUE (contents.readable);
        ASSERT_EQ (contents.audio.getNumSamples(), c.length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.length; ++i)
            {
                const float expected = ch == 1 && i == c.badAt ? 0.0f : (ch == 0 ? 0.1f : -0.05f) * (float) (i + 1);
                // A 24-bit step is about 1.2e-7, so the tolerance leaves room for rounding at that
                // depth, while a 16-bit step of about 3e-5 could go past it.
                EXPECT_NEAR (contents.audio.getSample (ch, i), juce::jlimit (-1.0f, 1.0f, expected), 1.0e-6f) << ch << ", " << i;
            }
    }
}

// With no MIDI file named, the tool has to render something of its own. The exact format checks
// pin the defaults: stereo, 24 bits and 48000 Hz.
TEST (KavelRender, DemoRendersAnAudibleStereoWav)
{
    // TemporaryFile chooses a free path without creating the file, so a readable WAV found there
    // was written by the tool.
    juce::TemporaryFile wav (".wav");
    const auto run = runRender ({ "-o", wav.getFile().getFullPathName() });

    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Peak:") && run.output.contains ("real time")) << run.output;

    const auto contents = readWav (wav.getFile());
    ASSERT_TRUE (contents.readable);
    EXPECT_EQ (contents.audio.getNumChannels(), 2);
    EXPECT_EQ (contents.bitsPerSample, 24u);
    EXPECT_EQ (contents.sampleRate, 48000.0);
    EXPECT_GT (contents.seconds(), 1.0);
    // -40 dB is a gain of 0.01, enough to tell real sound from an almost silent file.
    EXPECT_GT (contents.peak (0, contents.audio.getNumSamples()), juce::Decibels::decibelsToGain (-40.0f));
}

// Covers both spellings of an option with a value, "--program 450" and "--program=450", a repeated
// --set, and the long form --output where other tests use -o.
TEST (KavelRender, ProgramsParametersRateAndBlockAreAccepted)
{
    const juce::StringArray cases[] = {
        { "--program", "450" },
        { "--set", "cut=500" },
        { "--program=450", "--set", "cut=500", "--set", "engine=2", "--rate", "44100", "--block", "64", "--tail", "0.5" },
    };

    for (const auto& arguments : cases)
    {
        juce::TemporaryFile wav (".wav");
        auto withOutput = arguments;
        withOutput.addArray ({ "--output", wav.getFile().getFullPathName() });
        const auto run = runRender (withOutput);

        ASSERT_TRUE (run.finished) << arguments.joinIntoString (" ");
        EXPECT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ") << "\n" << run.output;

        const auto contents = readWav (wav.getFile());
        ASSERT_TRUE (contents.readable) << arguments.joinIntoString (" ");
        // contains compares whole entries, so the 44100 rate is expected just for the case that
        // passes it and the default for the others.
        EXPECT_EQ (contents.sampleRate, arguments.contains ("44100") ? 44100.0 : 48000.0);
        EXPECT_GT (contents.seconds(), 1.0);
    }
}

TEST (KavelRender, MidiFileNotesSoundAtTheirTimes)
{
    // 60 bpm: one note from beat 2 to beat 3, i.e. 2 s to 3 s; half a second of tail.
    const auto midi = writeTempFile ("late-note.mid",
                                     midiFileBytes ({ { 0, juce::MidiMessage::tempoMetaEvent (1000000) } },
                                                    { { 960, juce::MidiMessage::noteOn (1, 72, 0.9f) },
                                                      { 1440, juce::MidiMessage::noteOff (1, 72) } }));
    juce::TemporaryFile wav (".wav");
    // The song ends at 3 s and the tail adds 0.5 s, so the file should hold 168000 samples.
    const auto run = runRender ({ midi.getFullPathName(), "--tail", "0.5", "--set", "octave=0", "-o", wav.getFile().getFullPathName() });
    // Deleted ahead of the assertions, because a failed ASSERT leaves the test at once and would
    // leave the file behind.
    midi.deleteFile();

    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto contents = readWav (wav.getFile());
    ASSERT_TRUE (contents.readable);
    EXPECT_NEAR (contents.seconds(), 3.5, 1.0 / 48000.0);
    // The quiet range stops 1000 samples, about 21 ms, before the note at sample 96000. The loud
    // range below covers the second for which the key is held.
    EXPECT_LT (contents.peak (0, 95000), juce::Decibels::decibelsToGain (-90.0f)) << "nothing may sound before the note";
    EXPECT_GT (contents.peak (96000, 48000), juce::Decibels::decibelsToGain (-40.0f)) << "the note must sound at 2 s";
}

// --tuning and --mapping: a note plays at its tuned frequency; a bad file is named with its problem.
TEST (KavelRender, TuningAndMappingFilesRetuneTheNotes)
{
    // Just the path is wanted from writeTempFile here; the text follows below. The other file
    // names are derived from this one, so the set shares one time stamp.
    const auto scale = writeTempFile ("19.scl", {});
    const auto scaleText = juce::String ("19 equal\n19\n") + [] { juce::String t; for (int i = 1; i < 19; ++i) t << juce::String (1200.0 * i / 19.0, 6) << "\n"; return t; }() + "2/1\n";
    scale.replaceWithText (scaleText);
    const auto mapping = scale.getSiblingFile (scale.getFileNameWithoutExtension() + ".kbm");
    // A map size of 0 assigns keys to scale steps one after another. Keys 0 to 127 are covered,
    // and key 69 is fixed at 440 Hz in place of the default reference.
    mapping.replaceWithText ("0\n0\n127\n60\n69\n440.0\n0\n");
    const auto broken = scale.getSiblingFile (scale.getFileNameWithoutExtension() + "-broken.scl");
    broken.replaceWithText ("Broken\n2\n-3/2\n2/1\n");
    const auto midi = writeTempFile ("one-note.mid", midiFileBytes ({ { 0, juce::MidiMessage::tempoMetaEvent (500000) } },
                                                                   { { 0, juce::MidiMessage::noteOn (1, 71, 0.9f) },
                                                                     { 960, juce::MidiMessage::noteOff (1, 71) } }));
    // One undetuned sine without modulation or effects rises through zero once per cycle, which
    // the pitch count below depends on.
    const juce::StringArray plainSine { "--set", "engine=0", "--set", "wave=0", "--set", "detune=0", "--set", "lfo=0", "--set", "octave=0",
                                      "--set", "chorus=0", "--set", "reverb=0", "--set", "delay=0", "--tail", "0.2" };

    struct Case
    {
        juce::StringArray arguments;
        double hz;
    };
    // Unmapped, key 60 keeps its usual 261.63 Hz and key 71 lies 11 steps of 19 above it, about
    // 390.8 Hz. With the mapping, key 71 is two steps above key 69 at 440 Hz, about 473.3 Hz. The
    // results are far apart, so an ignored mapping cannot pass.
    const Case cases[] = {
        { { "--tuning", scale.getFullPathName() }, 440.0 * std::pow (2.0, -9.0 / 12.0) * std::pow (2.0, 11.0 / 19.0) },
        { { "--tuning", scale.getFullPathName(), "--mapping", mapping.getFullPathName() }, 440.0 * std::pow (2.0, 2.0 / 19.0) },
    };
    for (const auto& c : cases)
    {
        juce::TemporaryFile wav (".wav");
        auto arguments = c.arguments;
        arguments.addArray (plainSine);
        arguments.addArray ({ midi.getFullPathName(), "-o", wav.getFile().getFullPathName() });
        const auto run = runRender (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("tuning 19 equal")) << run.output;
        const auto contents = readWav (wav.getFile());
        ASSERT_TRUE (contents.readable);
        const float* x = contents.audio.getReadPointer (0);
        double first = -1, last = -1;
        int crossings = 0;
        // Samples 12001 to 35999 cover 0.25 s to 0.75 s of a note held for 1 s, clear of its
        // attack and its release.
        for (int i = 12001; i < 36000; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                // Places the crossing between two samples along a straight line: -0.2 followed by
                // 0.6 crosses a quarter of the way on, at i - 0.75. Whole-sample positions would
                // be coarser.
                const double at = i - 1 + x[i - 1] / (x[i - 1] - x[i]);
                first = first < 0 ? at : first;
                last = at;
                ++crossings;
            }
        ASSERT_GT (crossings, 10);
        // N crossings enclose N - 1 periods, so the frequency is (N - 1) * 48000 divided by the
        // distance from first to last. The result may be half a cent off.
        EXPECT_NEAR (1200.0 * std::log2 ((crossings - 1) * 48000.0 / (last - first) / c.hz), 0.0, 0.5) << arguments.joinIntoString (" ");
    }

    // The messages name the end of the file name and the line at fault. In the last case the scale
    // is passed as the mapping too, and its third line, the step 63.157895, stands where a key
    // number belongs.
    const struct
    {
        juce::StringArray arguments;
        const char* message;
    } refusals[] = {
        { { "--tuning", broken.getFullPathName() }, "-broken.scl: Line 3: the ratio -3/2 is negative" },
        { { "--tuning", scale.getSiblingFile ("kavel-no-such.scl").getFullPathName() }, "no such file" },
        { { "--mapping", mapping.getFullPathName() }, "--mapping needs a scale" },
        { { "--tuning", scale.getFullPathName(), "--mapping", scale.getFullPathName() }, "19.scl: Line 3: expected the last key" },
    };
    for (const auto& refusal : refusals)
    {
        juce::TemporaryFile wav (".wav");
        auto arguments = refusal.arguments;
        arguments.addArray ({ midi.getFullPathName(), "-o", wav.getFile().getFullPathName() });
        const auto run = runRender (arguments);
        EXPECT_TRUE (run.exitCode == 1 || run.exitCode == 2) << run.output;
        EXPECT_TRUE (run.output.contains (refusal.message)) << run.output;
        // A refused file must stop the tool before it creates any output.
        EXPECT_FALSE (wav.getFile().exists());
    }
    for (const auto& file : { scale, mapping, broken, midi })
        file.deleteFile();
}

// Each case is a command line the tool has to turn down with a message, an exit code of its own
// and no output file.
TEST (KavelRender, BadInvocationsFailWithAMessage)
{
    const auto garbageMidi = writeTempFile ("garbage.mid", juce::MemoryBlock ("not a midi file", 15));
    // getSiblingFile just builds a path, so nothing exists there.
    const auto missingMidi = garbageMidi.getSiblingFile ("kavel-no-such-file.mid");
    // A note two hours in: a stray timestamp must not turn into gigabytes of audio.
    const auto endlessMidi = writeTempFile ("endless.mid",
                                            midiFileBytes ({ { 0, juce::MidiMessage::tempoMetaEvent (1000000) } },
                                                           { { 480 * 7200, juce::MidiMessage::noteOn (1, 60, 0.5f) } }));
    juce::TemporaryFile wav (".wav");
    wav.getFile().deleteFile();

    // The -o appended later matters for the bare "--rate": the next word is then an option and not
    // a value, as it is for "--output" followed by "--rate". Two hours of 24-bit stereo at 48000
    // Hz, as the last case asks for, would take about 2 GB.
    const juce::StringArray cases[] = {
        { "--frobnicate" },
        { "--set", "nosuch=1" },
        { "--set", "cut" },
        { "--set", "cut=loud" },
        { "--set", "cut=99999" },
        { "--rate", "abc" },
        { "--rate", "1e9" },
        { "--rate" },
        { "--block", "0" },
        { "--block", "64.5" },
        { "--tail", "-1" },
        { "--program", "100000" },
        { "--program", "-1" },
        { "--output", "--rate", "48000" },
        { "--list-programs=yes" },
        { missingMidi.getFullPathName() },
        { garbageMidi.getFullPathName() },
        { garbageMidi.getFullPathName(), missingMidi.getFullPathName() },
        { endlessMidi.getFullPathName() },
    };

    for (const auto& arguments : cases)
    {
        auto withOutput = arguments;
        withOutput.addArray ({ "-o", wav.getFile().getFullPathName() });
        const auto run = runRender (withOutput);
        const auto description = arguments.joinIntoString (" ");

        ASSERT_TRUE (run.finished) << description;
        // Only the tool's own failure codes; a crash would not produce them.
        EXPECT_TRUE (run.exitCode == 1 || run.exitCode == 2) << description << " exited with " << run.exitCode;
        EXPECT_TRUE (run.output.contains ("kavel-render: ")) << description << "\n" << run.output;
        EXPECT_FALSE (wav.getFile().exists()) << description << " must not write an output file";
        // Clears the path so that one case which did write a file does not make the later ones
        // fail too.
        wav.getFile().deleteFile();
    }

    garbageMidi.deleteFile();
    endlessMidi.deleteFile();
}

// Expects one line per sound, with three fields parted by tabs, of which the first is the index
// counted from 0.
TEST (KavelRender, ListProgramsPrintsEverySound)
{
    const auto run = runRender ({ "--list-programs" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Trimming the end keeps the final line break from counting as an extra empty line. Standard
    // error is mixed into the same text, so a stray warning would upset the count of 500.
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 500);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        // The number of fields is asserted first, since the checks below index into them.
        ASSERT_EQ (fields.size(), 3) << lines[i];
        EXPECT_EQ (fields[0], juce::String (i));
        EXPECT_TRUE (fields[1].isNotEmpty()) << lines[i];
        EXPECT_TRUE (fields[2].isNotEmpty()) << lines[i];
    }
}

TEST (KavelRender, AProgramChangeInTheFileChoosesItsSound)
{
    // Bank 1, program 122 at the start of the song is sound 250, as --program 250 is.
    const auto note = [] (std::initializer_list<std::pair<int, juce::MidiMessage>> before)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events (before);
        events.push_back ({ 240, juce::MidiMessage::noteOn (1, 60, 0.8f) });
        events.push_back ({ 960, juce::MidiMessage::noteOff (1, 60) });
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence track;
        // Events with the same tick keep the order in which they are added, so the bank
        // controllers stay ahead of the program change that relies on them.
        for (const auto& [tick, message] : events)
            track.addEvent (message, tick);
        track.updateMatchedPairs();
        file.addTrack (track);
        juce::MemoryOutputStream out;
        file.writeTo (out);
        return out.getMemoryBlock();
    };
    // Controller 0 carries the high part of the bank and controller 32 the low part: bank 1 starts
    // at 128, and 128 + 122 = 250. The note waits until tick 240, 0.25 s at the default 120 bpm.
    const auto withChange = writeTempFile ("program-change.mid", note ({ { 0, juce::MidiMessage::controllerEvent (1, 0, 1) },
                                                                         { 0, juce::MidiMessage::controllerEvent (1, 32, 0) },
                                                                         { 0, juce::MidiMessage::programChange (1, 122) } }));
    const auto plain = writeTempFile ("program-plain.mid", note ({}));
    juce::TemporaryFile changedWav (".wav"), chosenWav (".wav");
    const auto changed = runRender ({ withChange.getFullPathName(), "--tail", "0.5", "-o", changedWav.getFile().getFullPathName() });
    const auto chosen = runRender ({ plain.getFullPathName(), "--program", "250", "--tail", "0.5", "-o", chosenWav.getFile().getFullPathName() });
    withChange.deleteFile();
    plain.deleteFile();
    ASSERT_EQ (changed.exitCode, 0) << changed.output;
    ASSERT_EQ (chosen.exitCode, 0) << chosen.output;

    const auto a = readWav (changedWav.getFile()), b = readWav (chosenWav.getFile());
    ASSERT_TRUE (a.readable && b.readable);
    ASSERT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());
    // Two silent files would also be equal, so one of them has to be audible before the comparison
    // means anything.
    EXPECT_GT (b.peak (0, b.audio.getNumSamples()), 0.01f);
    // Exact equality is expected, because both runs should reach the same sound before the same
    // note and go through the same rendering.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.audio.getNumSamples(); ++i)
            ASSERT_EQ (a.audio.getSample (c, i), b.audio.getSample (c, i)) << c << " " << i;
}

// --soundfont and --soundfont-preset put layer 1 on a preset of a bank file; a bank or preset
// that cannot be played fails with a message naming it, before any output is written.
TEST (KavelRender, SoundFontOptionsPlayTheChosenPresetOnLayer1)
{
    // The bank holds one sine at 440 Hz, tuned up by 7 semitones in its instrument. Key 69
    // therefore sounds near 659.3 Hz, which tells the bank's preset from a built-in sound that
    // would play the key at 440 Hz.
    sf2test::Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    w.instruments.push_back ({ { { sf2test::sampleModes, 1 }, { sf2test::coarseTune, 7 }, { sf2test::sampleID, 0 } } });
    // The preset is number 24 of bank 0. The option writes that as "0:24", bank first, and the
    // tool prints it padded as 000:024.
    w.presets.push_back ({ 24, 0, { { { sf2test::instrument, 0 } } }, "Tool Guitar" });
    const auto bytes = w.build();
    const auto bank = writeTempFile ("tool.sf2", juce::MemoryBlock (bytes.data(), bytes.size()));
    const auto garbage = writeTempFile ("garbage.sf2", juce::MemoryBlock ("RIFF not really", 15));
    const auto midi = writeTempFile ("a4.mid", midiFileBytes ({ { 0, juce::MidiMessage::tempoMetaEvent (1000000) } },
                                                              { { 0, juce::MidiMessage::noteOn (1, 69, 0.9f) },
                                                                { 960, juce::MidiMessage::noteOff (1, 69) } }));
    juce::TemporaryFile wav (".wav");
    const auto run = runRender ({ midi.getFullPathName(), "--soundfont", bank.getFullPathName(), "--soundfont-preset", "0:24",
                                  "--set", "octave=0", "--set", "reverb=0", "--tail", "0.2", "-o", wav.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("layer 1 plays 000:024 Tool Guitar from ")) << run.output;
    const auto contents = readWav (wav.getFile());
    ASSERT_TRUE (contents.readable);
    // The measurement starts at sample 24000, 0.5 s into a note held for 2 s. A correlation above
    // 0.9 is asked for as well, so that a close pitch found in unrelated sound does not pass.
    const auto pitch = test::matchPitch (contents.audio, 0, 24000, 24000, 440.0 * std::pow (2.0, 7.0 / 12.0), contents.sampleRate);
    EXPECT_NEAR (pitch.cents, 0.0, 3.0);
    EXPECT_GT (pitch.correlation, 0.9);

    const juce::StringArray failing[] = {
        { "--soundfont", bank.getSiblingFile ("kavel-no-such-bank.sf2").getFullPathName() },
        { "--soundfont-preset", "0:24" },
        { "--soundfont", bank.getFullPathName(), "--soundfont-preset", "0:99" },
        { "--soundfont", bank.getFullPathName(), "--soundfont-preset", "zero" },
        { "--soundfont", garbage.getFullPathName() },
    };
    // The successful render above left its file here, and the checks below would take it for
    // output of a failing run.
    wav.getFile().deleteFile();
    for (const auto& arguments : failing)
    {
        auto withOutput = arguments;
        withOutput.addArray ({ midi.getFullPathName(), "-o", wav.getFile().getFullPathName() });
        const auto failed = runRender (withOutput);
        const auto description = arguments.joinIntoString (" ");
        // Every case has to end with code 2 itself, where the tests above accept 1 or 2.
        EXPECT_EQ (failed.exitCode, 2) << description << "\n" << failed.output;
        EXPECT_TRUE (failed.output.contains ("kavel-render: ")) << description << "\n" << failed.output;
        EXPECT_FALSE (wav.getFile().exists()) << description;
        wav.getFile().deleteFile();
    }
    for (const auto& file : { bank, garbage, midi })
        file.deleteFile();
}
