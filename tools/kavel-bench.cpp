// Measures how many times faster than real time the instrument renders a set of fixed
// scenarios, and records the results in docs/benchmarks.md.

#include "ToolSupport.h"
#include "engine/BankLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Scenario
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings; // raw parameter values on top of the defaults
    bool heldChord;                                       // 24 distinct notes held from the start
};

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
    { "Classic Sounds piano, 24 held notes", { { "engine", 8.0f }, { "octave", 0.0f }, { "sampleProgram", 0.0f } }, true },
};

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
    "  -h, --help        show this help\n";

const char* const sectionBegin = "<!-- kavel-bench results begin -->";
const char* const sectionEnd = "<!-- kavel-bench results end -->";

struct BenchOptions
{
    int runs = 5;
    double seconds = 4.0;
    juce::String outputPath;
    bool showHelp = false;
};

struct Result
{
    juce::String name;
    double timesRealTime = 0.0;
    double peak = 0.0;
};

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
        else if (argument == "--runs")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 1, 100, options.runs, error))
                return false;
        }
        else if (argument == "--seconds")
        {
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

juce::MidiMessageSequence heldChord()
{
    juce::MidiMessageSequence chord;

    // Whole-tone steps from C2: 24 distinct notes, so every voice is busy.
    for (int i = 0; i < 24; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 36 + 2 * i, 0.8f), 0.0);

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

    const auto events = scenario.heldChord ? heldChord() : juce::MidiMessageSequence();
    const auto totalSamples = (juce::int64) std::llround (seconds * sampleRate);
    tools::LevelMeter meter;

    const double busySeconds = tools::renderOffline (*instrument, events, sampleRate, blockSize, totalSamples,
                                                     [&meter] (juce::AudioBuffer<float>& block, int numSamples)
                                                     { meter.add (block, numSamples); });
    instrument->releaseResources();

    timesRealTime = ((double) totalSamples / sampleRate) / juce::jmax (busySeconds, 1.0e-9);
    peak = meter.peak;
    return true;
}

juce::String cpuModel()
{
    const auto cpuInfo = juce::File ("/proc/cpuinfo").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (cpuInfo))
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return juce::SystemStats::getCpuModel().isNotEmpty() ? juce::SystemStats::getCpuModel() : juce::String ("unknown CPU");
}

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

juce::String resultsSection (const std::vector<Result>& results, const BenchOptions& options)
{
    juce::String text;
    text << sectionBegin << "\n"
         << "Measured " << juce::Time::getCurrentTime().formatted ("%Y-%m-%d") << " on "
         << juce::SystemStats::getNumCpus() << " CPUs (nproc), " << cpuModel() << "; " << buildType() << " build; "
         << juce::String (sampleRate, 0) << " Hz, " << blockSize << "-sample blocks; median of " << options.runs
         << (options.runs == 1 ? " run" : " runs") << " of " << juce::String (options.seconds, 1) << " s each.\n\n"
         << juce::String::fromUTF8 ("| Scenario | × real time |\n")
         << "|---|---:|\n";

    for (const auto& result : results)
        text << "| " << result.name << " | " << juce::String (result.timesRealTime, 1) << " |\n";

    text << sectionEnd << "\n";
    return text;
}

// Replaces the results section of an existing file, keeping whatever else has been written there.
juce::String updatedDocument (const juce::String& existing, const juce::String& section)
{
    const int begin = existing.indexOf (sectionBegin);
    const int end = existing.indexOf (sectionEnd);

    if (begin >= 0 && end > begin)
    {
        auto after = existing.substring (end + (int) strlen (sectionEnd));
        if (after.startsWith ("\n"))
            after = after.substring (1);
        return existing.substring (0, begin) + section + after;
    }

    if (existing.isNotEmpty())
        return existing.trimEnd() + "\n\n" + section;

    return juce::String::fromUTF8 ("# Benchmarks\n\n"
                                   "Offline render speed of Kavel Lite, measured by `kavel-bench` (run `build/kavel-bench`;\n"
                                   "it rewrites the section below). \"× real time\" is seconds of audio rendered per second\n"
                                   "spent in `processBlock` on one thread: 1 is just real time, higher is better. The chord\n"
                                   "scenarios hold 24 distinct notes with the default sound, octave 0 and the named engine;\n"
                                   "\"four layers\" switches on sound layers 2 to 4 as well.\n\n")
           + section;
}

juce::File defaultOutputFile()
{
    // The tool is built from the source tree; its docs folder is next to tools/.
    const juce::String sourceFile (__FILE__);

    if (juce::File::isAbsolutePath (sourceFile))
    {
        const auto docs = juce::File (sourceFile).getParentDirectory().getSiblingFile ("docs");
        if (docs.isDirectory())
            return docs.getChildFile ("benchmarks.md");
    }

    return juce::File::getCurrentWorkingDirectory().getChildFile ("docs/benchmarks.md");
}

int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "kavel-bench: " << message.toStdString() << '\n';
    return exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    BenchOptions options;
    if (const int exitCode = tools::readCommandLine ("kavel-bench", usage, argc, argv, options, parseArguments); exitCode >= 0)
        return exitCode;

    const auto outputFile = options.outputPath.isNotEmpty()
                                ? juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath)
                                : defaultOutputFile();

    if (! outputFile.getParentDirectory().isDirectory())
        return fail ("cannot write " + outputFile.getFullPathName() + ": its folder does not exist");

    // The first instrument starts the one bank load of the process in the background.
    const auto created = juce::Time::getMillisecondCounterHiRes();
    auto firstInstrument = tools::createInstrument();
    const double constructionMs = juce::Time::getMillisecondCounterHiRes() - created;
    const bool banksLoaded = BankLibrary::waitUntilLoaded (120000);
    const juce::String bankLine = banksLoaded ? "Creating the first instrument took " + juce::String (constructionMs, 1)
                                                    + " ms; the SoundFont banks loaded once, in the background, in "
                                                    + juce::String (BankLibrary::loadSeconds() * 1000.0, 1) + " ms.\n"
                                              : juce::String ("No SoundFont bank was found: the Classic Sounds row renders silence.\n");
    std::cout << bankLine;

    std::vector<Result> results;

    for (const auto& scenario : scenarios)
    {
        std::vector<double> speeds;
        double peak = 0.0;

        for (int run = 0; run < options.runs; ++run)
        {
            double speed = 0.0;
            juce::String error;
            if (! runScenario (scenario, options.seconds, speed, peak, error))
                return fail (juce::String ("scenario '") + scenario.name + "': " + error);
            speeds.push_back (speed);
        }

        std::sort (speeds.begin(), speeds.end());
        const double median = speeds.size() % 2 == 1 ? speeds[speeds.size() / 2]
                                                     : 0.5 * (speeds[speeds.size() / 2 - 1] + speeds[speeds.size() / 2]);
        results.push_back ({ scenario.name, median, peak });

        // The peak shows at a glance whether a scenario made any sound at all.
        std::cout << juce::String (scenario.name).paddedRight (' ', 34).toStdString()
                  << juce::String (median, 1).paddedLeft (' ', 9).toStdString() << "x real time   peak "
                  << tools::formatDbfs (peak).toStdString() << std::endl;
    }

    const auto section = resultsSection (results, options).replace (sectionEnd, "\n" + bankLine + sectionEnd);
    const auto existing = outputFile.existsAsFile() ? outputFile.loadFileAsString() : juce::String();

    if (! outputFile.replaceWithText (updatedDocument (existing, section)))
        return fail ("cannot write " + outputFile.getFullPathName());

    std::cout << "\nWrote " << outputFile.getFullPathName().toStdString() << '\n';
    return 0;
}
