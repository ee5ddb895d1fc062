// Renders a MIDI file, or a short built-in phrase, through the instrument to a WAV file.

#include "ToolSupport.h"
#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "presets/LibraryFile.h"

#include <iostream>

namespace
{
// These limits go straight to the range checks in parseArguments. The usage text repeats them by
// hand, so change both together.
constexpr double minSampleRate = 8000.0, maxSampleRate = 384000.0;
constexpr int minBlockSize = 1, maxBlockSize = 8192;
constexpr double maxTailSeconds = 60.0;
constexpr double maxLengthSeconds = 3600.0; // keeps a stray timestamp from filling the disk

const char* const usage =
    "Usage: kavel-render [options] [file.mid]\n"
    "\n"
    "Renders a Standard MIDI File (or, without one, a short demo phrase) through Kavel Lite\n"
    "to a 24-bit stereo WAV file.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    output WAV file (default kavel-demo.wav)\n"
    "  --rate HZ            sample rate, 8000 to 384000 (default 48000)\n"
    "  --block SAMPLES      block size, 1 to 8192 (default 512)\n"
    "  --program N          sound index to load before the --set values are applied\n"
    "  --set ID=VALUE       set a parameter to a raw value; repeatable\n"
    "  --tail SECONDS       render time after the last event, 0 to 60 (default 2)\n"
    "  --tuning FILE.scl    play in the tuning of a Scala scale file\n"
    "  --mapping FILE.kbm   lay the --tuning scale on the keys with a Scala keyboard mapping\n"
    "                       (default: degree 0 on middle C at 261.63 Hz, every key in order)\n"
    "  --library FILE       add a preset library (.solvane) to the user library before\n"
    "                       anything else; its presets become sounds 500 onwards in file\n"
    "                       order; repeatable\n"
    "  --export-bank FILE   write every factory and user sound to a library file, then exit\n"
    "  --save-sound FILE    write the current sound (after --program and --set) to a library\n"
    "                       file of one preset, then exit\n"
    "  --soundfont FILE.sf2 layer 1 plays a preset of this SoundFont bank (on Classic Sounds);\n"
    "                       give the preset with --soundfont-preset\n"
    "  --soundfont-preset BANK:PROGRAM\n"
    "                       the preset --soundfont plays, e.g. 0:24 (default 0:0)\n"
    "  --list-programs      print index, name and category of every sound, then exit\n"
    "  -h, --help           show this help\n";

// An empty path or text means the option was not given, and run tests for that throughout. This is
// why parseArguments refuses empty values instead of storing them.
struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    // Kept as text because its upper limit is known only after the libraries are added; run parses
    // it a second time then.
    juce::String programText;
    // Kept in command-line order and applied in that order, so a later value for the same
    // parameter is applied after an earlier one.
    juce::StringArray assignments;
    juce::StringArray libraryPaths;
    juce::String exportBankPath;
    juce::String saveSoundPath;
    juce::String outputPath = "kavel-demo.wav";
    juce::String midiPath;
    juce::String tuningPath, mappingPath;
    juce::String soundFontPath, soundFontPreset;
    bool listPrograms = false;
    bool showHelp = false;
};

// "BANK:PROGRAM" (or "PROGRAM", bank 0); empty is 0:0.
bool parseSoundFontPreset (const juce::String& text, BankLibrary::PresetChoice& choice, juce::String& error)
{
    // "0:24" splits into bank 0 and program 24. "24" has no colon, so the bank becomes 0 and the
    // search for the last colon returns the whole text as the program.
    const auto bankText = text.containsChar (':') ? text.upToFirstOccurrenceOf (":", false, false) : juce::String ("0");
    const auto programText = text.isEmpty() ? juce::String ("0") : text.fromLastOccurrenceOf (":", false, false);
    // A bank number has 14 bits and a program number 7, hence the limits 16383 and 127. The path
    // in choice is left alone; run fills it in.
    if (! tools::parseIntegerInRange ("--soundfont-preset bank", bankText, 0, 16383, choice.bank, error)
        || ! tools::parseIntegerInRange ("--soundfont-preset program", programText, 0, 127, choice.program, error))
        return false;
    return true;
}

// Stores what it reads and judges one argument at a time; rules that tie two options together wait
// until the loop is done. On false, error holds the message and options may be partly filled.
bool parseArguments (int argc, char* argv[], RenderOptions& options, juce::String& error)
{
    tools::CommandLine commandLine (argc, argv);
    juce::String value;

    while (! commandLine.atEnd())
    {
        const auto argument = commandLine.next();

        if (argument == "-h" || argument == "--help")
        {
            options.showHelp = true;
        }
        else if (argument == "--list-programs")
        {
            if (! commandLine.rejectValue (argument, error))
                return false;
            options.listPrograms = true;
        }
        else if (argument == "-o" || argument == "--output")
        {
            if (! commandLine.takeValue (argument, options.outputPath, error))
                return false;
        }
        else if (argument == "--rate")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseNumberInRange (argument, value, minSampleRate, maxSampleRate, options.sampleRate, error))
                return false;
        }
        else if (argument == "--block")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, minBlockSize, maxBlockSize, options.blockSize, error))
                return false;
        }
        else if (argument == "--tail")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseNumberInRange (argument, value, 0.0, maxTailSeconds, options.tailSeconds, error))
                return false;
        }
        else if (argument == "--program")
        {
            // The range depends on the user library, so it is checked once the instrument exists.
            int program = 0;
            // The parsed number is thrown away here. This pass only turns away text that is not a
            // number, or a negative one, before any instrument is built.
            if (! commandLine.takeValue (argument, options.programText, error)
                || ! tools::parseIntegerInRange (argument, options.programText, 0, std::numeric_limits<int>::max(), program, error))
                return false;
        }
        else if (argument == "--library")
        {
            if (! commandLine.takeValue (argument, value, error))
                return false;
            options.libraryPaths.add (value);
        }
        else if (argument == "--export-bank")
        {
            if (! commandLine.takeValue (argument, options.exportBankPath, error))
                return false;
            // Without this check an empty name would look to run like an option that was not
            // given, and it would render a WAV file instead of exporting.
            if (options.exportBankPath.isEmpty())
            {
                error = "the --export-bank file name is empty";
                return false;
            }
        }
        else if (argument == "--save-sound")
        {
            if (! commandLine.takeValue (argument, options.saveSoundPath, error))
                return false;
            if (options.saveSoundPath.isEmpty())
            {
                error = "the --save-sound file name is empty";
                return false;
            }
        }
        else if (argument == "--tuning" || argument == "--mapping")
        {
            // Both options follow the same steps, so a reference picks the field to fill and the
            // rest is shared.
            auto& path = argument == "--tuning" ? options.tuningPath : options.mappingPath;
            if (! commandLine.takeValue (argument, path, error))
                return false;
            if (path.isEmpty())
            {
                error = "the " + argument + " file name is empty";
                return false;
            }
        }
        else if (argument == "--soundfont" || argument == "--soundfont-preset")
        {
            // The text is stored unparsed; parseSoundFontPreset checks it later, when run sets up
            // the layer.
            auto& text = argument == "--soundfont" ? options.soundFontPath : options.soundFontPreset;
            if (! commandLine.takeValue (argument, text, error))
                return false;
            if (text.isEmpty())
            {
                error = "the " + argument + " value is empty";
                return false;
            }
        }
        else if (argument == "--set")
        {
            // Each assignment is only collected at this point. Its ID and value are checked when
            // run applies it to the instrument.
            if (! commandLine.takeValue (argument, value, error))
                return false;
            options.assignments.add (value);
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            // Anything else beginning with a dash is taken for a mistyped option, not for a file
            // name. A lone dash is exempt and passes on as the MIDI path.
            error = "unknown option " + argument;
            return false;
        }
        else if (options.midiPath.isNotEmpty())
        {
            error = "only one MIDI file can be rendered at a time (got " + options.midiPath + " and " + argument + ")";
            return false;
        }
        else
        {
            options.midiPath = argument;
        }
    }

    // This and the following checks come after the loop, so the options concerned may be given in
    // either order.
    if (options.exportBankPath.isNotEmpty() && options.saveSoundPath.isNotEmpty())
    {
        error = "--export-bank and --save-sound cannot be combined";
        return false;
    }

    if (options.soundFontPreset.isNotEmpty() && options.soundFontPath.isEmpty())
    {
        error = "--soundfont-preset needs a bank: give --soundfont FILE.sf2 too";
        return false;
    }

    if (options.mappingPath.isNotEmpty() && options.tuningPath.isEmpty())
    {
        error = "--mapping needs a scale: give --tuning FILE.scl too";
        return false;
    }

    if (options.outputPath.isEmpty())
    {
        error = "the output file name is empty";
        return false;
    }

    return true;
}

// Two bars at 120 bpm: four seventh chords under an eighth-note melody, ending on C major.
juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence phrase;
    // Adds a note-on and its note-off together, so no note of the phrase is left hanging. Times
    // are in seconds.
    const auto addNote = [&phrase] (int note, double start, double length, float velocity)
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, velocity), start);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
    };

    // The rows have room for five notes; a 0 marks the unused place in the four-note chords and is
    // skipped below.
    const int chords[5][5] = {
        { 60, 64, 67, 71, 0 },  // Cmaj7
        { 57, 60, 64, 67, 0 },  // Am7
        { 53, 57, 60, 64, 0 },  // Fmaj7
        { 55, 59, 62, 65, 0 },  // G7
        { 48, 60, 64, 67, 72 }, // C
    };

    // Chord c starts at c seconds, which is two beats at 120 bpm. The first four last 0.98 s, so a
    // key shared with the next chord, such as 60 in the first two, is released 20 ms before it is
    // struck again.
    for (int c = 0; c < 5; ++c)
        for (int note : chords[c])
            if (note > 0)
                addNote (note, c * 1.0, c < 4 ? 0.98 : 1.0, 0.6f);

    const int melody[] = { 76, 79, 81, 79, 76, 74, 72, 74, 72, 76, 77, 76, 74, 71, 74, 79 };

    // Sixteen notes at 0.25 s fill the 4 s before the final chord. The length of 0.23 s leaves a
    // gap of 20 ms between them.
    for (int i = 0; i < 16; ++i)
        addNote (melody[i], i * 0.25, 0.23, 0.85f);

    // Sounds with the last chord and ends with it at 5 s, so the demo lasts 7 s with the default
    // tail of 2 s.
    addNote (84, 4.0, 1.0, 0.85f);

    // Notes were added chord by chord and then as a melody, so the order by time is settled first;
    // updateMatchedPairs then links each note-on with its note-off.
    phrase.sort();
    phrase.updateMatchedPairs();
    return phrase;
}

// The index printed first is the number that --program takes. Columns are separated by tabs and go
// to standard output, while messages go to standard error, so the list can be piped.
void listPrograms (tools::InstrumentPlayer& instrument)
{
    for (int i = 0; i < instrument.programCount(); ++i)
        std::cout << i << '\t' << instrument.programName (i).toStdString() << '\t' << instrument.category (i).toStdString() << '\n';
}

// The default code is 1. Callers pass 2 where the instrument turns down what an option asked for,
// such as a program beyond the last sound.
int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "kavel-render: " << message.toStdString() << '\n';
    return exitCode;
}

// A relative path is taken from the working directory; getChildFile returns an absolute path as it
// is.
juce::File fromWorkingDirectory (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Adds every --library file, in order, each appended exactly as it is written.
bool addLibraries (tools::InstrumentPlayer& instrument, const juce::StringArray& paths, juce::String& error)
{
    // Stops at the first file that fails; the ones before it have been added by then. On success
    // the message is a notice for the user, so it goes to standard error and not into error.
    for (const auto& path : paths)
    {
        juce::String message;
        if (! instrument.addLibrary (fromWorkingDirectory (path), message))
        {
            error = message;
            return false;
        }
        std::cerr << "kavel-render: " << path.toStdString() << ": " << message.toStdString() << '\n';
    }
    return true;
}

// The text of a --tuning or --mapping file; false with a message when it cannot be read.
bool readTuningFile (const juce::String& path, juce::String& text, juce::String& error)
{
    const auto file = fromWorkingDirectory (path);
    if (! file.existsAsFile())
    {
        error = "cannot read " + path + ": no such file";
        return false;
    }
    // The limit is 1 << 20 = 1048576 bytes. Testing the size before loading keeps a wrongly chosen
    // large file out of memory.
    if (file.getSize() > 1 << 20)
    {
        error = path + " is over 1 MB; that is no scale or keyboard mapping";
        return false;
    }
    text = file.loadFileAsString();
    return true;
}

// Input files are read first, then the instrument is set up, and the WAV file is opened last. A
// mistake found in the set-up thus leaves an existing output file untouched. The result is the
// exit code of the process.
int run (const RenderOptions& options)
{
    juce::String error;

    // Listing and exporting need neither a MIDI file nor a render, so they finish here. Both may
    // be asked for in one call: the export runs first, then the list is printed.
    if (options.listPrograms || options.exportBankPath.isNotEmpty())
    {
        auto instrument = tools::createInstrument();
        // The libraries go in before anything is listed or written, so that their sounds are
        // included.
        if (! addLibraries (*instrument, options.libraryPaths, error))
            return fail (error);

        if (options.exportBankPath.isNotEmpty())
        {
            juce::String message;
            // The flag is false for the whole set of sounds; the --save-sound branch further down
            // passes true for the current sound alone.
            if (! instrument->exportLibrary (fromWorkingDirectory (options.exportBankPath), false, message))
                return fail (message);
            std::cerr << "kavel-render: " << message.toStdString() << '\n';
        }

        if (options.listPrograms)
            listPrograms (*instrument);
        return 0;
    }

    // Read the MIDI file before building the instrument so that a bad file fails fast.
    juce::MidiMessageSequence events;

    if (options.midiPath.isEmpty())
        events = demoPhrase();
    else if (! tools::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.midiPath), events, error))
        return fail (error);

    // Both texts are read ahead of the instrument for the same reason as the MIDI file. The
    // mapping text stays empty when no mapping was given.
    juce::String scaleText, mappingText;
    if (options.tuningPath.isNotEmpty() && ! readTuningFile (options.tuningPath, scaleText, error))
        return fail (error);
    if (options.mappingPath.isNotEmpty() && ! readTuningFile (options.mappingPath, mappingText, error))
        return fail (error);

    auto instrument = tools::createInstrument();

    // Must come before the program is chosen, because added presets raise the program count that
    // the range check uses.
    if (! addLibraries (*instrument, options.libraryPaths, error))
        return fail (error);

    if (options.tuningPath.isNotEmpty())
    {
        auto& tuning = instrument->instrument.tuning;
        // The prefix tells which of the two files is at fault and is swapped for its path: "Scale:
        // " has 7 characters and "Mapping: " has 9, which is what the substring calls cut off. A
        // message with neither prefix is printed as it is.
        if (! tuning.load (scaleText, mappingText, error))
        {
            // Name the file the problem is in.
            if (error.startsWith ("Scale: "))
                error = options.tuningPath + ": " + error.substring (7);
            else if (error.startsWith ("Mapping: "))
                error = options.mappingPath + ": " + error.substring (9);
            return fail (error, 2);
        }
        std::cerr << "kavel-render: tuning " << tuning.name().toStdString() << '\n';
    }

    if (options.programText.isNotEmpty())
    {
        int program = 0;
        // The count is now final, so the last valid index is one less than it.
        if (! tools::parseIntegerInRange ("--program", options.programText, 0, instrument->programCount() - 1, program, error))
            return fail (error, 2);
        instrument->chooseProgram (program);
    }

    // Applied after the program, since loading a sound afterwards would replace the values set
    // here.
    for (const auto& assignment : options.assignments)
        if (! tools::applyAssignment (*instrument, assignment, error))
            return fail (error, 2);

    if (options.soundFontPath.isNotEmpty())
    {
        BankLibrary::PresetChoice choice;
        if (! parseSoundFontPreset (options.soundFontPreset, choice, error))
            return fail (error, 2);
        const auto file = fromWorkingDirectory (options.soundFontPath);
        if (! file.existsAsFile())
            return fail (options.soundFontPath + ": no such file", 2);
        choice.path = file.getFullPathName();
        // Layer 1 has to be on this engine to play a bank. Coming after the --set values, this
        // overrides an engine chosen there.
        if (! tools::applyAssignment (*instrument, "engine=" + juce::String (Engine::classicSounds), error))
            return fail (error, 2);
        auto& layer = instrument->instrument.stack.layers[0];
        layer.choosePreset (choice, true);
        // The chosen preset is loaded by a background job. The status read next is meaningful only
        // when that has finished, hence the wait of up to 120 s.
        BankLibrary::waitForJobs (120000);
        const auto chosen = layer.presetStatus();
        // If the choice being played is still the default, the requested preset did not take
        // effect, and the status message says why.
        if (chosen.playing.isDefault())
            return fail (chosen.message, 2);
        std::cerr << "kavel-render: layer 1 plays " << chosen.playing.label() << " from " << file.getFileName() << '\n';
    }

    // Placed after the program, the assignments and the SoundFont choice, so the saved sound
    // contains all of them; it returns before any audio is rendered.
    if (options.saveSoundPath.isNotEmpty())
    {
        juce::String message;
        if (! instrument->exportLibrary (fromWorkingDirectory (options.saveSoundPath), true, message))
            return fail (message);
        std::cerr << "kavel-render: " << message.toStdString() << '\n';
        return 0;
    }

    // The tail leaves room for releases and effects to die away after the last event of any kind,
    // not just the last note.
    const double lengthSeconds = events.getEndTime() + options.tailSeconds;

    if (lengthSeconds > maxLengthSeconds)
        return fail ("the render would be " + juce::String (lengthSeconds, 0) + " s long; at most "
                     + juce::String (maxLengthSeconds, 0) + " s is allowed");

    bool hasNotes = false;
    for (const auto* holder : events)
        hasNotes = hasNotes || holder->message.isNoteOn();

    // An empty file is reported but still rendered, since it is valid input. The built-in phrase
    // has notes, so the path is filled in whenever this prints.
    if (! hasNotes)
        std::cerr << "kavel-render: warning: " << options.midiPath.toStdString() << " has no notes\n";

    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
    tools::WavWriter writer;

    if (! writer.open (outputFile, options.sampleRate, 2, error))
        return fail (error);

    // Set before the instrument is prepared, so that preparation already knows this is an offline
    // render.
    instrument->setNonRealtime (true);
    tools::prepareInstrument (*instrument, options.sampleRate, options.blockSize);

    // Rounded up, so a fraction of a sample at the end is not cut off. The demo at the defaults
    // gives 7 * 48000 = 336000 samples.
    const auto totalSamples = (juce::int64) std::ceil (lengthSeconds * options.sampleRate);
    tools::LevelMeter meter;
    bool writeFailed = false;

    // After the first failed write the short circuit skips further ones, while the render runs on
    // and the meter still sees all blocks. The failure is reported once, after the file is closed.
    const double renderSeconds = tools::renderOffline (*instrument, events, options.sampleRate, options.blockSize, totalSamples,
                                                       [&] (juce::AudioBuffer<float>& block, int numSamples)
                                                       {
                                                           meter.add (block, numSamples);
                                                           writeFailed = writeFailed || ! writer.write (block, numSamples);
                                                       });
    writer.close();

    if (writeFailed)
        return fail ("writing " + outputFile.getFullPathName() + " failed (disk full?)");

    // Worked out from the whole number of samples, so the printed length is that of the file and
    // not the unrounded request.
    const double audioSeconds = (double) totalSamples / options.sampleRate;
    std::cout << "Output:  " << outputFile.getFullPathName().toStdString() << '\n'
              << "Length:  " << juce::String (audioSeconds, 2).toStdString() << " s\n"
              << "Peak:    " << tools::formatDbfs (meter.peak).toStdString() << '\n'
              << "RMS:     " << tools::formatDbfs (meter.rms()).toStdString() << '\n'
              << "Speed:   " << juce::String (audioSeconds / juce::jmax (renderSeconds, 1.0e-9), 1).toStdString()
              << "x real time\n";

    // Classic Sounds: which banks played, or why none did. Nothing is said when no sound asked for them.
    for (int slot : { 2, 3 })
    {
        // A playing slot is reported on standard output with the results. An idle one is passed
        // over in silence, and any other state gives a warning, with " yet" added while loading is
        // still under way.
        const auto bank = BankLibrary::status (slot);
        const auto name = juce::String ("slot ") + (slot == 2 ? "C" : "D");
        if (bank.state == BankLibrary::SlotStatus::playing)
            std::cout << "Bank:    " << name << ": " << bank.file << ", " << bank.preset << " (loaded in "
                      << juce::String (BankLibrary::loadSeconds(), 2) << " s)\n";
        else if (bank.state != BankLibrary::SlotStatus::idle)
            std::cerr << "kavel-render: warning: " << name << " has no SoundFont bank"
                      << (bank.state == BankLibrary::SlotStatus::loading ? " yet" : "") << ": "
                      << (bank.problem.isNotEmpty() ? bank.problem : juce::String ("it was still loading")) << '\n';
        // A slot can be playing and still carry a problem text, about something that was skipped
        // on the way to the bank in use.
        if (bank.state == BankLibrary::SlotStatus::playing && bank.problem.isNotEmpty())
            std::cerr << "kavel-render: " << name << " skipped " << bank.problem << '\n';
    }

    // The instrument must never produce NaN or infinity; say so rather than hide it in the file.
    if (meter.nonFiniteSamples > 0)
        return fail (juce::String (meter.nonFiniteSamples) + " non-finite samples in the output (written as silence)");

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    RenderOptions options;
    // A negative result means the arguments were accepted and rendering can begin; any other value
    // ends the process with that code.
    if (const int exitCode = tools::readCommandLine ("kavel-render", usage, argc, argv, options, parseArguments); exitCode >= 0)
        return exitCode;

    return run (options);
}
