#pragma once

// Shared pieces of the command-line tools that host the instrument in-process:
// argument parsing, parameter setting, MIDI file loading and the offline render loop.

#include <juce_audio_formats/juce_audio_formats.h>

#include "InstrumentPlayer.h"

#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace tools
{
//==============================================================================
// Arguments

// Walks argv. Options take their value from the next argument or from "--name=value".
class CommandLine
{
public:
    CommandLine (int argc, char* argv[]);

    bool atEnd() const { return position >= arguments.size(); }

    // The next argument; for "--name=value" only "--name", keeping the value for takeValue.
    juce::String next();

    // The value of the option just returned by next(). False, with a message, when it is missing.
    bool takeValue (const juce::String& option, juce::String& value, juce::String& error);

    // For options without a value: false, with a message, when given as "--name=value".
    bool rejectValue (const juce::String& option, juce::String& error);

private:
    juce::StringArray arguments;
    int position = 0;
    juce::String pendingValue;
    bool hasPendingValue = false;
};

// Strict number parsing: the whole text must be a finite number.
bool parseNumber (const juce::String& text, double& result);
bool parseInteger (const juce::String& text, int& result);

// parseNumber plus a range check, with a message naming the option on failure.
bool parseNumberInRange (const juce::String& option, const juce::String& text, double lo, double hi,
                         double& result, juce::String& error);
bool parseIntegerInRange (const juce::String& option, const juce::String& text, int lo, int hi,
                          int& result, juce::String& error);

//==============================================================================
// The instrument

std::unique_ptr<InstrumentPlayer> createInstrument();

// Sets a parameter to a raw (denormalised) value, as a host would. False, with a message,
// for an unknown id or a value outside the parameter's range.
bool setParameter (InstrumentPlayer& instrument, const juce::String& id, float rawValue, juce::String& error);

// Parses "id=value" and sets it.
bool applyAssignment (InstrumentPlayer& instrument, const juce::String& assignment, juce::String& error);

void prepareInstrument (InstrumentPlayer& instrument, double sampleRate, int blockSize);

//==============================================================================
// MIDI

// Reads a Standard MIDI File, merges its tracks and returns its channel and sysex events
// with timestamps in seconds. False, with a message, when the data is not a readable MIDI file.
bool readMidiFile (juce::InputStream& input, juce::MidiMessageSequence& events, juce::String& error);
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error);

// Adds to `block` the events (timestamps in seconds) that fall into the samples
// [blockStart, blockStart + blockLength), at their offsets in the block. `nextEvent` is the
// index of the first event not yet handed out; it advances past the events added.
void collectBlockEvents (const juce::MidiMessageSequence& events, int& nextEvent, juce::int64 blockStart,
                         int blockLength, double sampleRate, juce::MidiBuffer& block);

//==============================================================================
// Rendering

// Called with each rendered block (its first numSamples samples are valid).
using BlockConsumer = std::function<void (juce::AudioBuffer<float>& block, int numSamples)>;

// Renders totalSamples samples from a prepared instrument, block by block, handing it each
// block's events at their sample offsets. Returns the wall-clock seconds spent playing blocks.
double renderOffline (InstrumentPlayer& instrument, const juce::MidiMessageSequence& events,
                      double sampleRate, int blockSize, juce::int64 totalSamples,
                      const BlockConsumer& consumeBlock = {});

// Peak and RMS over all channels, accumulated block by block.
struct LevelMeter
{
    void add (const juce::AudioBuffer<float>& block, int numSamples);

    double peak = 0.0;
    double sumOfSquares = 0.0;
    juce::int64 samplesMeasured = 0;
    juce::int64 nonFiniteSamples = 0;

    double rms() const;
};

// Gain as dBFS; silence gives minus infinity.
double gainToDbfs (double gain);
juce::String formatDbfs (double gain);

// Writes blocks to a 24-bit WAV file as they arrive. Non-finite samples are written as
// silence (the integer conversion has no meaning for them); LevelMeter counts them.
class WavWriter
{
public:
    bool open (const juce::File& file, double sampleRate, int numChannels, juce::String& error);
    bool write (juce::AudioBuffer<float>& block, int numSamples);
    void close() { writer.reset(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
// Reads the command line with `parse`. Returns the exit code to stop with (0 after --help,
// 2 after a bad argument, with a message on stderr), or -1 to carry on.
template <typename Options, typename Parse>
int readCommandLine (const char* toolName, const char* usage, int argc, char* argv[], Options& options, Parse parse)
{
    juce::String error;
    if (! parse (argc, argv, options, error))
    {
        std::cerr << toolName << ": " << error.toStdString() << "\nTry '" << toolName << " --help'.\n";
        return 2;
    }
    if (options.showHelp)
    {
        std::cout << usage;
        return 0;
    }
    return -1;
}
//==============================================================================
// Fixed scenarios that the benchmark and the sound reference share

using Settings = std::vector<std::pair<juce::String, float>>;

// All ten effect categories on, each with its heaviest model.
const Settings& everyEffectOn();

// `settings` followed by `more`.
Settings with (Settings settings, const Settings& more);

// The factory sound of an engine that keeps the most going: longest release, then the
// largest delay, reverb and chorus sends.
int heaviestFactorySound (int engine);

// Layer 1 on Vocal Texture, layers 2 to 4 on the heaviest Organ, Electric Keys and Bells
// sounds, and every effect category switched on with its heaviest model.
Settings worstCaseSettings();
} // namespace tools
