// Measures how many times faster than real time the instrument renders a set of fixed
// scenarios, and records the results in docs/benchmarks.md.

#include "ToolSupport.h"
#include "engine/BankLibrary.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace
{
// A block of 512 samples at 48 kHz lasts about 10.67 ms, which is the span the strike cost in
// milliseconds can be held against. The switch-off cost brings its own rate and shares just the
// block size.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The table below fills this by position, so a new field belongs at the end and needs a default;
// put in the middle, it would shift the values of the existing rows.
struct Scenario
{
    const char* name;
    std::vector<std::pair<juce::String, float>> settings; // raw parameter values on top of the defaults
    bool heldChord;                                        // 24 distinct notes held from the start
    // Notes climb in steps of two keys from key 36, so 46 is the largest size that stays inside
    // the MIDI range: 36 + 2 * 45 = 126.
    int chordSize = 24;
    // Setting this or the wheel flag sends runScenario to mpeChord without a look at heldChord.
    bool mpe = false; // played from an MPE controller: each note on its own channel, moving
    bool wheel = false; // the plain chord with the MPE chord's rate of events: a pitch wheel on channel 1
};

using tools::Settings;
using tools::everyEffectOn;
using tools::with;
using tools::worstCaseSettings;

// Octave 0 keeps the chord at its written pitch for every engine.
const std::vector<Scenario> scenarios {
    { "no notes", {}, false },
    { "Analog, 24-voice chord", { { "engine", 0.0f }, { "octave", 0.0f } }, true },
    { "Electric Keys, 24-voice chord", { { "engine", 1.0f }, { "octave", 0.0f } }, true },
    { "Bells, 24-voice chord", { { "engine", 2.0f }, { "octave", 0.0f } }, true },
    { "Plucked Strings, 24-voice chord", { { "engine", 3.0f }, { "octave", 0.0f } }, true },
    { "Organ, 24-voice chord", { { "engine", 4.0f }, { "octave", 0.0f } }, true },
    { "String Pad, 24-voice chord", { { "engine", 5.0f }, { "octave", 0.0f } }, true },
    { "Vocal Texture, 24-voice chord", { { "engine", 6.0f }, { "octave", 0.0f } }, true },
    { "Bass / Log Drum, 24-voice chord", { { "engine", 7.0f }, { "octave", 0.0f } }, true },
    { "four layers, 24-voice chord", { { "stack1On", 1.0f }, { "stack2On", 1.0f }, { "stack3On", 1.0f }, { "octave", 0.0f } }, true },
    { "pre-chain, heaviest models, no notes",
      { { "fxDynOn", 1.0f }, { "fxDynMode", 8.0f }, { "fxEqOn", 1.0f }, { "fxEqMode", 5.0f },
        { "fxFilterOn", 1.0f }, { "fxFilterMode", 3.0f }, { "fxDriveOn", 1.0f }, { "fxDriveMode", 4.0f },
        { "fxColourOn", 1.0f }, { "fxColourMode", 3.0f } },
      false },
    { "every effect on, no notes", everyEffectOn(), false },
    { "four layers worst case, 24-voice chord", worstCaseSettings(), true },
    { "one layer, 8 voices", { { "octave", 0.0f } }, true, 8 },
    { "Classic Sounds piano, 24 held notes", { { "engine", 8.0f }, { "octave", 0.0f }, { "sampleProgram", 0.0f } }, true },
    { "MPE: Analog, 24-voice chord", { { "engine", 0.0f }, { "octave", 0.0f } }, true, 24, true },
    { "Analog, 24-voice chord, wheel every 64 samples", { { "engine", 0.0f }, { "octave", 0.0f } }, true, 24, false, true },
    { "MPE: Vocal Texture, 24-voice chord", { { "engine", 6.0f }, { "octave", 0.0f } }, true, 24, true },
    { "MPE: four layers, 24-voice chord", { { "stack1On", 1.0f }, { "stack2On", 1.0f }, { "stack3On", 1.0f }, { "octave", 0.0f } }, true, 24, true },
    { "MPE: Classic Sounds piano, 24 held notes", { { "engine", 8.0f }, { "octave", 0.0f }, { "sampleProgram", 0.0f } }, true, 24, true },
};

// The ranges and defaults quoted here are plain text. Change them together with the checks in
// parseArguments and the initial values in BenchOptions.
const char* const usage =
    "Usage: kavel-bench [options]\n"
    "\n"
    "Renders fixed scenarios at 48 kHz in 512-sample blocks, prints how many times faster\n"
    "than real time each runs (median of several runs) and writes the table to\n"
    "docs/benchmarks.md.\n"
    "\n"
    "Options:\n"
    "  --output PATH     Markdown file to write (default: docs/benchmarks.md of the source tree)\n"
    "  --runs N          runs per scenario, 1 to 100 (default 5)\n"
    "  --seconds S       audio seconds per run, 0.1 to 600 (default 4)\n"
    "  --only TEXT       run only the scenarios and costs whose name starts with TEXT, and\n"
    "                    write nothing (for profiling one case)\n"
    "  -h, --help        show this help\n";

// updatedDocument looks for these exact strings in a file written by an earlier run. If they
// change, the old section is no longer found and a new one is appended after it.
const char* const sectionBegin = "<!-- kavel-bench results begin -->";
const char* const sectionEnd = "<!-- kavel-bench results end -->";

// The initial values stand when an option is not given. An empty output path means
// defaultOutputFile, and an empty filter selects all scenarios and costs and lets the table be
// written.
struct BenchOptions
{
    int runs = 5;
    double seconds = 4.0;
    juce::String outputPath;
    juce::String only;
    bool showHelp = false;
};

// One row of the scenario table. The peak goes to the console alone; resultsSection leaves it out
// of the document.
struct Result
{
    juce::String name;
    double timesRealTime = 0.0;
    double peak = 0.0;
};

// Reads the arguments from left to right and stops at the first bad one with a message in error,
// so options may be half filled when this returns false. A repeated option overwrites the earlier
// value, and a help flag does not end the parsing.
bool parseArguments (int argc, char* argv[], BenchOptions& options, juce::String& error)
{
    tools::CommandLine commandLine (argc, argv);
    juce::String value;

    while (! commandLine.atEnd())
    {
        const auto argument = commandLine.next();

        if (argument == "-h" || argument == "--help")
            options.showHelp = true;
        else if (argument == "--output")
        {
            if (! commandLine.takeValue (argument, options.outputPath, error))
                return false;
        }
        else if (argument == "--only")
        {
            if (! commandLine.takeValue (argument, options.only, error))
                return false;
        }
        else if (argument == "--runs")
        {
            // The value is fetched first and parsed only if that worked. The lower bound of 1
            // matters later: the medians index into vectors holding one entry per run, which must
            // not be empty.
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 1, 100, options.runs, error))
                return false;
        }
        else if (argument == "--seconds")
        {
            // The lower bound of 0.1 s still gives 4800 samples, a little over nine blocks, so
            // there is something to time.
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseNumberInRange (argument, value, 0.1, 600.0, options.seconds, error))
                return false;
        }
        else
        {
            error = "unknown argument " + argument;
            return false;
        }
    }

    return true;
}

// All notes start at time 0 and no note-off is added, so they stay down until the render ends.
// With 24 notes the keys run from 36 to 82.
juce::MidiMessageSequence heldChord (int notes = 24)
{
    juce::MidiMessageSequence chord;

    // Whole-tone steps from C2: distinct notes, so every voice is busy.
    for (int i = 0; i < notes; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 36 + 2 * i, 0.8f), 0.0);

    return chord;
}

// The same chord from an MPE controller: the configuration message (a lower zone of 15), the
// notes spread over the member channels, and every 64 samples one channel's bend, pressure and
// slide move (each channel every 20 ms).
juce::MidiMessageSequence mpeChord (int notes, double seconds, bool plainWheel = false)
{
    juce::MidiMessageSequence chord;
    // The plain-wheel variant keeps the notes on channel 1 and sends one pitch wheel message per
    // 64-sample step, where the MPE path below sends three messages on a member channel.
    if (plainWheel)
    {
        chord = heldChord (notes);
        // The value moves on once in 15 steps and runs from 8064 to 8316 around the centre of
        // 8192. For 4 s there are 3000 steps, and the last one used, 2999, falls at about 3.999 s,
        // just inside the render.
        for (int step = 1; step < (int) (seconds * sampleRate / 64.0); ++step)
            chord.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + ((step / 15) % 64 - 32) * 4), step * 64.0 / sampleRate);
        return chord;
    }
    // Controllers 101 and 100 select registered parameter 6, then controller 6 sends its value,
    // 15. The order matters because data entry applies to the parameter selected last, and the
    // whole message has to precede the notes at the same time 0.
    for (const auto& [number, value] : { std::pair { 101, 0 }, std::pair { 100, 6 }, std::pair { 6, 15 } })
        chord.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0.0);
    // Channel 1 is the zone's master, so notes go to channels 2 to 16. With 24 notes the first
    // nine member channels carry two notes and the other six carry one; notes 0 and 15, for
    // example, share channel 2.
    for (int i = 0; i < notes; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (2 + i % 15, 36 + 2 * i, 0.8f), 0.0);
    const int steps = (int) (seconds * sampleRate / 64.0);
    // Starting at step 1 keeps the movement clear of time 0, where the configuration and the note
    // starts are.
    for (int step = 1; step < steps; ++step)
    {
        // Step 31, for example, falls at 31 * 64 / 48000 = 0.0413 s on channel 2 + 1 = 3 with a
        // wiggle of 2, which gives bend 8072, pressure 42 and slide 34.
        const double time = step * 64.0 / sampleRate;
        const int channel = 2 + step % 15;
        // Dividing by 15 first gives all member channels the same wiggle during one round. It runs
        // from 0 to 63, so pressure stays within 40 to 103 and slide within 32 to 95, both legal
        // 7-bit values.
        const int wiggle = (step / 15) % 64;
        chord.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + (wiggle - 32) * 4), time);
        chord.addEvent (juce::MidiMessage::channelPressureChange (channel, 40 + wiggle), time);
        chord.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 32 + wiggle), time);
    }
    return chord;
}

// One run on a fresh instrument, so runs don't inherit each other's voices or effect tails.
bool runScenario (const Scenario& scenario, double seconds, double& timesRealTime, double& peak, juce::String& error)
{
    auto instrument = tools::createInstrument();

    for (const auto& [id, value] : scenario.settings)
        if (! tools::setParameter (*instrument, id, value, error))
            return false;

    tools::prepareInstrument (*instrument, sampleRate, blockSize);

    // The MPE and wheel flags are tested first, then the held chord; a scenario with none of them
    // gets an empty sequence and measures the instrument without notes.
    const auto events = scenario.mpe || scenario.wheel ? mpeChord (scenario.chordSize, seconds, scenario.wheel)
                        : scenario.heldChord ? heldChord (scenario.chordSize)
                                             : juce::MidiMessageSequence();
    // Rounding to the nearest sample keeps a product that lands just below a whole number from
    // losing a sample, as a plain cast would.
    const auto totalSamples = (juce::int64) std::llround (seconds * sampleRate);
    tools::LevelMeter meter;

    const double busySeconds = tools::renderOffline (*instrument, events, sampleRate, blockSize, totalSamples,
                                                     [&meter] (juce::AudioBuffer<float>& block, int numSamples)
                                                     { meter.add (block, numSamples); });
    
    // Four seconds of audio rendered in 0.05 s give 80. The floor of one nanosecond prevents a
    // division by zero when the measured time comes out as 0.
    timesRealTime = ((double) totalSamples / sampleRate) / juce::jmax (busySeconds, 1.0e-9);
    peak = meter.peak;
    return true;
}

// Stops at the first setting that is refused and leaves the earlier ones in place. The callers
// then drop the instrument, so a half-configured one is not measured.
bool applySettings (tools::InstrumentPlayer& instrument, const std::vector<std::pair<juce::String, float>>& settings, juce::String& error)
{
    for (const auto& [id, value] : settings)
        if (! tools::setParameter (instrument, id, value, error))
            return false;
    return true;
}

// How long processBlock takes for the block in which 24 Plucked Strings notes start: the
// heaviest note start, since each note fills its strings with noise.
bool measureStrike (double& milliseconds, juce::String& error)
{
    auto instrument = tools::createInstrument();
    if (! applySettings (*instrument, { { "engine", 3.0f }, { "octave", 0.0f } }, error))
        return false;
    tools::prepareInstrument (*instrument, sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // These blocks carry no notes and are not timed, so first-block work stays out of the strike
    // figure.
    for (int i = 0; i < 4; ++i) // settle whatever the first blocks set up
    {
        buffer.clear();
        instrument->process (buffer, midi);
    }

    // All 24 note-ons sit at sample 0 of the same block, so the cost of starting them falls within
    // the single timed call. The keys are those of heldChord.
    for (int i = 0; i < 24; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 2 * i, 0.8f), 0);
    buffer.clear();
    // Only the process call stands between the two clock readings; filling the MIDI buffer and
    // clearing the audio are done beforehand.
    const auto start = juce::Time::getHighResolutionTicks();
    instrument->process (buffer, midi);
    const auto end = juce::Time::getHighResolutionTicks();
    
    milliseconds = 1000.0 * juce::Time::highResolutionTicksToSeconds (end - start);
    return true;
}

// The dearest of the eight blocks from switching DELAY and AURORA SPACE off while a held note
// plays, `seconds` after the instance started (1 s: most of the 8 s echo line never written;
// 8.5 s: both lines written all round), and the median block before it.
bool measureSwitchOff (double rate, double seconds, double& worstMs, double& typicalMs, juce::String& error)
{
    auto instrument = tools::createInstrument();
    if (! applySettings (*instrument, with ({ { "octave", 0.0f } }, everyEffectOn()), error))
        return false;
    tools::prepareInstrument (*instrument, rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    // Rounded up to whole blocks, so the effects run for at least the requested time: 1 s at 48
    // kHz is 93.75 and becomes 94 blocks, 8.5 s at 192 kHz is 3187.5 and becomes 3188.
    const int filling = (int) std::ceil (seconds * rate / blockSize);
    std::vector<double> times;
    for (int block = 0; block < filling + 8; ++block)
    {
        // The switch happens between two blocks and before the clock is read. The setParameter
        // calls are therefore not counted, but whatever the next process calls do in response is.
        if (block == filling)
        {
            for (const char* id : { "fxDelayOn", "fxAmbientOn" })
                if (! tools::setParameter (*instrument, id, 0.0f, error))
                    return false;
        }
        buffer.clear();
        const auto start = juce::Time::getHighResolutionTicks();
        instrument->process (buffer, midi);
        const auto end = juce::Time::getHighResolutionTicks();
        // The note-on must reach the instrument once only. Without this it would be struck again
        // in each block; with it, and with no note-off sent, the note is held to the end.
        midi.clear();
        times.push_back (1000.0 * juce::Time::highResolutionTicksToSeconds (end - start));
    }
    
    // The entries from index filling onwards are the eight blocks after the switch. The largest is
    // taken because a single late block is enough to be heard as a dropout.
    worstMs = *std::max_element (times.begin() + filling, times.end());
    // Only the second half of the blocks before the switch counts, which keeps start-up out of the
    // typical value. With 94 blocks these are blocks 47 to 93, and the median is the entry at
    // index 23 after sorting.
    std::vector<double> before (times.begin() + filling / 2, times.begin() + filling);
    std::sort (before.begin(), before.end());
    typicalMs = before[before.size() / 2];
    return true;
}

// The second field of statm is the number of resident pages, taken here as 4096 bytes each, so
// 25600 pages come to 100 MB. Where the file cannot be read the result is 0.
double residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getDoubleValue() * 4096.0 : 0.0;
}

// Builds an instrument with the worst-case settings and renders one second of the 24-note chord,
// discarding the audio, so that memory touched only while playing is resident too. The caller owns
// the result; null means a setting was refused and error says why.
std::unique_ptr<tools::InstrumentPlayer> playedInstance (juce::String& error)
{
    auto instrument = tools::createInstrument();
    if (! applySettings (*instrument, worstCaseSettings(), error))
        return nullptr;
    tools::prepareInstrument (*instrument, sampleRate, blockSize);
    tools::renderOffline (*instrument, heldChord(), sampleRate, blockSize, (juce::int64) sampleRate,
                          [] (juce::AudioBuffer<float>&, int) {});
    return instrument;
}

// Resident memory that one more instance adds once it has played the worst case for a
// second; the first instance has already paid for what all instances share.
bool measureInstanceMemory (double& megabytes, juce::String& error)
{
    // This instance has to stay alive until the second reading. If it were released earlier, the
    // second could reuse its memory and the difference would come out too small.
    auto first = playedInstance (error);
    if (first == nullptr)
        return false;
    const double before = residentBytes();
    auto second = playedInstance (error);
    if (second == nullptr)
        return false;
    // The difference covers the whole process between the two readings, divided by 1024 * 1024 to
    // give megabytes.
    megabytes = (residentBytes() - before) / (1024.0 * 1024.0);
    return true;
}

// Takes the text after the colon in the first "model name" line, since the file repeats that line
// for each logical processor. Without such a line, the name JUCE reports is used, and failing that
// a fixed text.
juce::String cpuModel()
{
    const auto cpuInfo = juce::File ("/proc/cpuinfo").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (cpuInfo))
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return juce::SystemStats::getCpuModel().isNotEmpty() ? juce::SystemStats::getCpuModel() : juce::String ("unknown CPU");
}

// Goes into the results section because unoptimised or instrumented builds give speeds that cannot
// be compared with a release build. NDEBUG is the sole test for the build type.
juce::String buildType()
{
    juce::String type =
#if defined(NDEBUG)
        "Release";
#else
        "Debug";
#endif

#if defined(__SANITIZE_ADDRESS__)
    type << " with sanitizers";
#endif
    return type;
}

// Formats the section from begin marker to end marker plus one newline. updatedDocument removes
// one line end after the old marker, so the two must agree or blank lines would pile up or vanish
// from run to run.
juce::String resultsSection (const std::vector<Result>& results, const std::vector<std::pair<juce::String, juce::String>>& costs,
                             const BenchOptions& options)
{
    juce::String text;
    text << sectionBegin << "\n"
         << "Measured " << juce::Time::getCurrentTime().formatted ("%Y-%m-%d") << " on "
         << juce::SystemStats::getNumCpus() << " CPUs (nproc), " << cpuModel() << "; " << buildType() << " build; "
         << juce::String (sampleRate, 0) << " Hz, " << blockSize << "-sample blocks; median of " << options.runs
         << (options.runs == 1 ? " run" : " runs") << " of " << juce::String (options.seconds, 1)
         << " s each, taken in turn across the scenarios.\n\n"
         << juce::String::fromUTF8 ("| Scenario | × real time |\n")
         << "|---|---:|\n";

    for (const auto& result : results)
        text << "| " << result.name << " | " << juce::String (result.timesRealTime, 1) << " |\n";

    text << "\n| Cost | Measured |\n|---|---:|\n";
    for (const auto& [name, value] : costs)
        text << "| " << name << " | " << value << " |\n";

    text << sectionEnd << "\n";
    return text;
}

// Replaces the results section of an existing file, keeping whatever else has been written there.
juce::String updatedDocument (const juce::String& existing, const juce::String& section)
{
    // Both positions are -1 when a marker is absent. The section is replaced only when both are
    // found in the right order; otherwise the text is kept and the section goes after it.
    const int begin = existing.indexOf (sectionBegin);
    const int end = existing.indexOf (sectionEnd);

    if (begin >= 0 && end > begin)
    {
        auto after = existing.substring (end + (int) strlen (sectionEnd));
        // The file is written with CRLF line ends; either ending after the marker is the section's own.
        if (after.startsWith ("\r\n"))
            after = after.substring (2);
        else if (after.startsWith ("\n"))
            after = after.substring (1);
        // Text before the begin marker and after the end marker is carried over unchanged.
        // Anything typed between the markers is lost with the next run.
        return existing.substring (0, begin) + section + after;
    }

    // Trailing white space is trimmed first, so exactly one blank line separates the older text
    // from the new section.
    if (existing.isNotEmpty())
        return existing.trimEnd() + "\n\n" + section;

    return juce::String::fromUTF8 ("# Benchmarks\n\n"
                                   "Offline render speed of Kavel Lite, measured by `kavel-bench` (run `build/kavel-bench`;\n"
                                   "it rewrites the section below). \"× real time\" is seconds of audio rendered per second\n"
                                   "spent in `processBlock` on one thread: 1 is just real time, higher is better. The chord\n"
                                   "scenarios hold 24 distinct notes with the default sound, octave 0 and the named engine;\n"
                                   "\"four layers\" switches on sound layers 2 to 4 as well; \"every effect on\" switches on\n"
                                   "all ten effect categories, each with its heaviest model.\n\n")
           + section;
}

juce::File defaultOutputFile()
{
    // The tool is built from the source tree; its docs folder is next to tools/.
    const juce::String sourceFile (__FILE__);

    // Whether __FILE__ is absolute depends on how the compiler was called. A relative path says
    // nothing about where the tree is at run time, so the docs folder is then sought under the
    // working directory.
    if (juce::File::isAbsolutePath (sourceFile))
    {
        const auto docs = juce::File (sourceFile).getParentDirectory().getSiblingFile ("docs");
        if (docs.isDirectory())
            return docs.getChildFile ("benchmarks.md");
    }

    return juce::File::getCurrentWorkingDirectory().getChildFile ("docs/benchmarks.md");
}

// Returns the exit code, so that a caller can print the message and leave with a single return
// statement.
int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "kavel-bench: " << message.toStdString() << '\n';
    return exitCode;
}
} // namespace

// Checks the target folder, waits for the banks, times the scenarios, then the separate costs, and
// rewrites the document last. An error in any measurement leaves before the write, so the previous
// table survives.
int main (int argc, char* argv[])
{
    BenchOptions options;
    // A result of 0 or more is an exit code to leave with; a negative one means carry on.
    if (const int exitCode = tools::readCommandLine ("kavel-bench", usage, argc, argv, options, parseArguments); exitCode >= 0)
        return exitCode;

    const auto outputFile = options.outputPath.isNotEmpty()
                                ? juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath)
                                : defaultOutputFile();

    // Checked before the measurements, which can take minutes, rather than after them.
    if (! outputFile.getParentDirectory().isDirectory())
        return fail ("cannot write " + outputFile.getFullPathName() + ": its folder does not exist");

    // The first instrument starts the one bank load of the process in the background.
    const auto created = juce::Time::getMillisecondCounterHiRes();
    auto firstInstrument = tools::createInstrument();
    const double constructionMs = juce::Time::getMillisecondCounterHiRes() - created;
    // Waits up to 120 s, so that a load still running in the background does not compete with the
    // timed scenarios for the processor.
    const bool banksLoaded = BankLibrary::waitUntilLoaded (120000);
    const juce::String bankLine = banksLoaded ? "Creating the first instrument took " + juce::String (constructionMs, 1)
                                                    + " ms; the SoundFont banks loaded once, in the background, in "
                                                    + juce::String (BankLibrary::loadSeconds() * 1000.0, 1) + " ms.\n"
                                              : juce::String ("No SoundFont bank was found: the Classic Sounds row renders silence.\n");
    std::cout << bankLine;

    std::vector<Result> results;

    // An empty filter is a prefix of all names, so by default everything is selected.
    const auto selected = [&options] (const juce::String& name) { return name.startsWith (options.only); };

    // The runs go round the scenarios in turn, so a slow spell of a shared machine spreads over
    // all of them instead of pulling one scenario's median down.
    std::vector<const Scenario*> chosen;
    for (const auto& scenario : scenarios)
        if (selected (scenario.name))
            chosen.push_back (&scenario);
    // Both vectors run parallel to chosen: index k is the same scenario in all three.
    std::vector<std::vector<double>> speeds (chosen.size());
    std::vector<double> peaks (chosen.size(), 0.0);

    for (int run = 0; run < options.runs; ++run)
        for (size_t k = 0; k < chosen.size(); ++k)
        {
            double speed = 0.0;
            juce::String error;
            // The peak is overwritten on each run, so the one printed comes from the last run,
            // while the speeds are collected for the median.
            if (! runScenario (*chosen[k], options.seconds, speed, peaks[k], error))
                return fail (juce::String ("scenario '") + chosen[k]->name + "': " + error);
            speeds[k].push_back (speed);
        }

    for (size_t k = 0; k < chosen.size(); ++k)
    {
        auto& runs = speeds[k];
        std::sort (runs.begin(), runs.end());
        // Five runs use the sorted entry at index 2; four runs use the mean of indices 1 and 2.
        // The median keeps one disturbed run from shifting the figure, as it would a mean.
        const double median = runs.size() % 2 == 1 ? runs[runs.size() / 2]
                                                   : 0.5 * (runs[runs.size() / 2 - 1] + runs[runs.size() / 2]);
        results.push_back ({ chosen[k]->name, median, peaks[k] });

        // The peak shows at a glance whether a scenario made any sound at all.
        std::cout << juce::String (chosen[k]->name).paddedRight (' ', 40).toStdString()
                  << juce::String (median, 1).paddedLeft (' ', 9).toStdString() << "x real time   peak "
                  << tools::formatDbfs (peaks[k]).toStdString() << std::endl;
    }

    std::vector<std::pair<juce::String, juce::String>> costs;
    // The filter is matched against this short name, not against the longer label that goes into
    // the table. The same holds for the costs below.
    if (selected ("24 notes struck in one block"))
    {
        std::vector<double> times;
        for (int run = 0; run < options.runs; ++run)
        {
            double milliseconds = 0.0;
            juce::String error;
            if (! measureStrike (milliseconds, error))
                return fail ("24 notes struck in one block: " + error);
            times.push_back (milliseconds);
        }
        std::sort (times.begin(), times.end());
        // With an even number of runs this takes the upper of the two middle values: index 2 of
        // four.
        const auto value = juce::String (times[times.size() / 2], 3) + " ms";
        costs.push_back ({ "24 notes struck in one block (Plucked Strings)", value });
        std::cout << juce::String ("24 notes struck in one block").paddedRight (' ', 34).toStdString() << value.toStdString() << std::endl;
    }
    // Two fill times and two rates make four cases, each with its own name, so the filter can pick
    // a single one.
    for (const double seconds : { 1.0, 8.5 })
        for (const double rate : { 48000.0, 192000.0 })
        {
            const auto when = juce::String (rate / 1000.0, 0) + " kHz, after " + juce::String (seconds, 1) + " s";
            const auto name = "worst block, DELAY and AURORA SPACE off at " + when;
            if (! selected (name))
                continue;
            std::vector<double> worst, typical;
            for (int run = 0; run < options.runs; ++run)
            {
                double worstMs = 0.0, typicalMs = 0.0;
                juce::String error;
                if (! measureSwitchOff (rate, seconds, worstMs, typicalMs, error))
                    return fail (name + ": " + error);
                worst.push_back (worstMs);
                typical.push_back (typicalMs);
            }
            std::sort (worst.begin(), worst.end());
            std::sort (typical.begin(), typical.end());
            // The first figure is the median over the runs of each run's dearest block, not the
            // dearest block of all runs. One interrupted run therefore does not decide it.
            const auto value = juce::String (worst[worst.size() / 2], 3) + " ms (typical block " + juce::String (typical[typical.size() / 2], 3) + " ms)";
            costs.push_back ({ "worst of the 8 blocks from switching DELAY and AURORA SPACE off, every effect on, one note, " + when, value });
            std::cout << name.paddedRight (' ', 34).toStdString() << "  " << value.toStdString() << std::endl;
        }
    // Taken once, whatever the number of runs, because it compares two memory readings and not
    // times.
    if (selected ("memory per added instance"))
    {
        double megabytes = 0.0;
        juce::String error;
        if (! measureInstanceMemory (megabytes, error))
            return fail ("memory per instance: " + error);
        const auto memory = juce::String (megabytes, 1) + " MB";
        costs.push_back ({ "resident memory added per played instance (worst case)", memory });
        std::cout << juce::String ("memory per added instance").paddedRight (' ', 34).toStdString() << memory.toStdString() << std::endl;
    }

    // The section in the document is replaced as a whole, so writing a filtered selection would
    // drop the other rows.
    if (options.only.isNotEmpty())
        return 0;

    // The bank line is slipped in ahead of the end marker. That keeps it inside the part the next
    // run replaces; after the marker it would be repeated with each run.
    const auto section = resultsSection (results, costs, options).replace (sectionEnd, "\n" + bankLine + sectionEnd);
    const auto existing = outputFile.existsAsFile() ? outputFile.loadFileAsString() : juce::String();

    // The two false flags ask for UTF-8 without a byte order mark. The multiplication sign in the
    // headings needs an encoding beyond ASCII.
    if (! outputFile.replaceWithText (updatedDocument (existing, section), false, false, "\n"))
        return fail ("cannot write " + outputFile.getFullPathName());

    std::cout << "\nWrote " << outputFile.getFullPathName().toStdString() << '\n';
    return 0;
}
