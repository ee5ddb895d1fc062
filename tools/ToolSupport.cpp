/*
 * Gives the command-line tools their common parts: strict argument and number parsing, MIDI
 * loading, a timed offline render, level metering, WAV output and fixed heavy settings. Functions
 * that take an `error` string return false and fill it when they fail. Notes flow from
 * readMidiFile, as one sequence sorted in seconds, into renderOffline, which cuts them into blocks
 * through collectBlockEvents, plays each block and passes it to a consumer. A consumer that both
 * measures and saves must call LevelMeter::add before WavWriter::write, because write overwrites
 * non-finite samples in the block it is given.
 */
#include "ToolSupport.h"
#include "presets/FactoryTable.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tools
{
namespace
{
// x * 0 is 0 for every finite x and NaN otherwise: one sum answers for the whole block.
bool allFinite (const float* samples, int numSamples)
{
    // Four separate sums let the compiler vectorise the loop; one NaN in any of them is enough to
    // decide the answer.
    float probe[4] {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int k = 0; k < 4; ++k)
            probe[k] += samples[i + k] * 0.0f;
    // The last one to three samples, when the length is not a multiple of four.
    for (; i < numSamples; ++i)
        probe[0] += samples[i] * 0.0f;
    // NaN survives addition and compares unequal to everything, so one bad sample makes this
    // false. Negative samples contribute -0, which still equals 0. The test relies on IEEE
    // arithmetic, so fast-math options that fold x * 0 to 0 would defeat it.
    return (probe[0] + probe[1]) + (probe[2] + probe[3]) == 0.0f;
}
} // namespace

//==============================================================================
CommandLine::CommandLine (int argc, char* argv[])
{
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
}

juce::String CommandLine::next()
{
    // Past the end a StringArray yields an empty string, so callers test atEnd() first to tell
    // that from an empty argument.
    auto argument = arguments[position++];
    // Set afresh on each call, so a value still pending from the previous option is dropped here.
    // Call takeValue or rejectValue before moving on. Arguments with a single dash are not split.
    hasPendingValue = argument.startsWith ("--") && argument.containsChar ('=');

    if (! hasPendingValue)
        return argument;

    // Both cuts are at the first '=', so "--set=gain=0.5" returns "--set" and keeps "gain=0.5",
    // the form applyAssignment parses.
    pendingValue = argument.fromFirstOccurrenceOf ("=", false, false);
    return argument.upToFirstOccurrenceOf ("=", false, false);
}

bool CommandLine::takeValue (const juce::String& option, juce::String& value, juce::String& error)
{
    if (hasPendingValue)
    {
        // A value attached with '=' is taken as it stands, even if it is empty or starts with
        // "--".
        value = pendingValue;
        // Cleared so that a second takeValue reads the next argument instead of the same value
        // again.
        hasPendingValue = false;
        return true;
    }

    // "--output --rate" is far more likely a forgotten value than a file named "--rate".
    if (atEnd() || arguments[position].startsWith ("--"))
    {
        error = "option " + option + " needs a value";
        return false;
    }

    // Only a double dash counts as another option, so a negative number such as "-6" arrives here
    // as a value.
    value = arguments[position++];
    return true;
}

bool CommandLine::rejectValue (const juce::String& option, juce::String& error)
{
    if (! hasPendingValue)
        return true;

    error = "option " + option + " takes no value";
    return false;
}

bool parseNumber (const juce::String& text, double& result)
{
    const auto utf8 = text.toStdString();

    // strtod would skip leading spaces, so they are refused here. The cast matters because isspace
    // is undefined for negative char values, which UTF-8 bytes can be.
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()))
        return false;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    // "12abc" stops strtod after two of five characters and fails the first test; "inf", "nan" and
    // an overflowing "1e999" are read to the end and fail the second. `result` keeps its old value
    // on failure.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool parseInteger (const juce::String& text, int& result)
{
    double value = 0.0;

    // Going through double means "1e3" and "5.0" are accepted while "2.5" is not. A double holds
    // both int limits exactly, so the range test is exact and must come before the cast, which is
    // undefined out of range.
    if (! parseNumber (text, value) || value != std::floor (value)
        || value < (double) std::numeric_limits<int>::min() || value > (double) std::numeric_limits<int>::max())
        return false;

    result = (int) value;
    return true;
}

namespace
{
// Common body of the two range parsers, which differ in type, parse function and wording. Both
// bounds are inclusive, and `result` is written only on success.
template <typename Value, typename Parse>
bool parseInRange (const juce::String& option, const juce::String& text, Value lo, Value hi, Value& result,
                   juce::String& error, Parse parse, const char* expected)
{
    Value value {};
    if (! parse (text, value))
    {
        error = option + " expects " + expected + ", not '" + text + "'";
        return false;
    }
    if (value < lo || value > hi)
    {
        error = option + " must be between " + juce::String (lo) + " and " + juce::String (hi) + ", not " + text;
        return false;
    }
    result = value;
    return true;
}
} // namespace

bool parseNumberInRange (const juce::String& option, const juce::String& text, double lo, double hi,
                         double& result, juce::String& error)
{
    return parseInRange (option, text, lo, hi, result, error, parseNumber, "a number");
}

bool parseIntegerInRange (const juce::String& option, const juce::String& text, int lo, int hi,
                          int& result, juce::String& error)
{
    return parseInRange (option, text, lo, hi, result, error, parseInteger, "a whole number");
}

//==============================================================================
std::unique_ptr<InstrumentPlayer> createInstrument()
{
    return std::make_unique<InstrumentPlayer>();
}

bool setParameter (InstrumentPlayer& instrument, const juce::String& id, float rawValue, juce::String& error)
{
    return instrument.setParameter (id, rawValue, error);
}

bool applyAssignment (InstrumentPlayer& instrument, const juce::String& assignment, juce::String& error)
{
    // Trimming allows "id = 0.5"; parseNumber would otherwise reject the space before the number.
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    double value = 0.0;

    // Without an '=' the cut above returns the whole text as the id, so the missing sign has to be
    // tested for itself.
    if (! assignment.containsChar ('=') || id.isEmpty())
    {
        error = "--set expects id=value, not '" + assignment + "'";
        return false;
    }

    if (! parseNumber (valueText, value))
    {
        error = "--set " + id + " expects a number, not '" + valueText + "'";
        return false;
    }

    return setParameter (instrument, id, (float) value, error);
}

// Call this before renderOffline with the same rate and block size: the render sends blocks of up
// to that length and places events by that rate.
void prepareInstrument (InstrumentPlayer& instrument, double sampleRate, int blockSize)
{
    instrument.prepare (sampleRate, blockSize);
}

//==============================================================================
bool readMidiFile (juce::InputStream& input, juce::MidiMessageSequence& events, juce::String& error)
{
    juce::MidiFile file;

    if (! file.readFrom (input, true))
    {
        error = "not a valid Standard MIDI File (bad header or damaged track data)";
        return false;
    }

    // Division 0, or SMPTE with 0 ticks per frame, gives no way to turn ticks into time.
    const int timeFormat = file.getTimeFormat();

    // A negative format keeps its ticks per frame in the low byte: -6360 is 0xE728, and 0x28 gives
    // 40 ticks per frame.
    if (timeFormat == 0 || (timeFormat < 0 && (timeFormat & 0xff) == 0))
    {
        error = "the MIDI file has an invalid time division";
        return false;
    }

    // Must run before meta events are dropped, since the tempo changes that set the length of a
    // tick are among them.
    file.convertTimestampTicksToSeconds();
    events.clear();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);

        for (const auto* holder : track)
        {
            if (holder->message.isMetaEvent())
                continue;

            // A NaN time would upset the sort below and has no sample position in
            // collectBlockEvents. After this failure `events` may hold part of the file.
            if (! std::isfinite (holder->message.getTimeStamp()))
            {
                error = "the MIDI file has events at invalid times";
                return false;
            }

            events.addEvent (holder->message);
        }
    }

    events.sort();
    // The sequence holds copies, so links made between notes in the file's own tracks do not carry
    // over. Matching looks forward from each note-on and therefore needs the sorted order.
    events.updateMatchedPairs();
    return true;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot find MIDI file " + file.getFullPathName();
        return false;
    }

    juce::FileInputStream input (file);

    if (! input.openedOk())
    {
        error = "cannot read " + file.getFullPathName() + ": " + input.getStatus().getErrorMessage();
        return false;
    }

    if (! readMidiFile (input, events, error))
    {
        // The stream overload knows no file name, so the path is put in front of its message here.
        error = file.getFullPathName() + ": " + error;
        return false;
    }

    return true;
}

void collectBlockEvents (const juce::MidiMessageSequence& events, int& nextEvent, juce::int64 blockStart,
                         int blockLength, double sampleRate, juce::MidiBuffer& block)
{
    const auto blockEnd = blockStart + blockLength;

    for (; nextEvent < events.getNumEvents(); ++nextEvent)
    {
        const auto& message = events.getEventPointer (nextEvent)->message;
        // Each position is computed from the start of the piece, so rounding does not add up over
        // blocks. At 44100 Hz an event at 0.01 s is sample 441, offset 185 in a block starting at
        // 256.
        const auto samplePosition = (juce::int64) std::llround (message.getTimeStamp() * sampleRate);

        // Stopping here relies on sorted events. `nextEvent` stays on this one, so an event
        // exactly at blockEnd opens the next block at offset 0.
        if (samplePosition >= blockEnd)
            break;

        // An event from before this block, such as one with a negative time, plays at its first
        // sample instead of a negative offset.
        block.addEvent (message, (int) juce::jmax ((juce::int64) 0, samplePosition - blockStart));
    }
}

//==============================================================================
double renderOffline (InstrumentPlayer& instrument, const juce::MidiMessageSequence& events,
                      double sampleRate, int blockSize, juce::int64 totalSamples,
                      const BlockConsumer& consumeBlock)
{
    const int numChannels = 2;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    int nextEvent = 0;
    std::chrono::steady_clock::duration busy {};

    // blockSize must be positive, or `position` would never advance.
    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 256 give 256, 256, 256 and 232.
        const int length = (int) juce::jmin ((juce::int64) blockSize, totalSamples - position);
        // A view onto the start of `buffer`, with no copy, so the instrument and the consumer see
        // exactly `length` samples.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, length);
        block.clear();
        midi.clear();
        collectBlockEvents (events, nextEvent, position, length, sampleRate, midi);

        // Only process() is timed; gathering events and the consumer's work, such as writing a
        // file, stay out of the result.
        const auto started = std::chrono::steady_clock::now();
        {
            juce::ScopedNoDenormals noDenormals;
            instrument.process (block, midi);
        }
        busy += std::chrono::steady_clock::now() - started;

        if (consumeBlock)
            consumeBlock (block, length);
    }

    return std::chrono::duration<double> (busy).count();
}

void LevelMeter::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const float* samples = block.getReadPointer (channel);

        // One check per channel picks the quick path; only a channel with a bad sample pays for
        // the careful loop.
        if (! allFinite (samples, numSamples))
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const double sample = samples[i];

                if (! std::isfinite (sample))
                {
                    // Bad samples are counted but kept out of the sums: a single NaN would
                    // otherwise stay in sumOfSquares for good.
                    ++nonFiniteSamples;
                    continue;
                }

                peak = juce::jmax (peak, std::abs (sample));
                sumOfSquares += sample * sample;
                ++samplesMeasured;
            }
            continue;
        }

        // Four running sums instead of one keep the additions from waiting on each other.
        float largest = 0.0f;
        // Doubles keep quiet samples from being rounded away in the large total of a long render.
        double sums[4] {};
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                const double sample = samples[i + k];
                largest = std::max (largest, std::abs (samples[i + k]));
                sums[k] += sample * sample;
            }
        for (; i < numSamples; ++i)
        {
            const double sample = samples[i];
            largest = std::max (largest, std::abs (samples[i]));
            sums[0] += sample * sample;
        }
        peak = juce::jmax (peak, (double) largest);
        sumOfSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        // Counts every channel, so a stereo block of 512 adds 1024 and rms() averages over both
        // sides.
        samplesMeasured += numSamples;
    }
}

double LevelMeter::rms() const
{
    // Samples 0.6 and 0.8 have squares summing to 1, so the result is sqrt(1 / 2), about 0.707.
    // With nothing measured it is 0 instead of 0 / 0.
    return samplesMeasured > 0 ? std::sqrt (sumOfSquares / (double) samplesMeasured) : 0.0;
}

double gainToDbfs (double gain)
{
    // A gain of 0.5 gives about -6.02. The test keeps log10 away from zero and negative values.
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}

juce::String formatDbfs (double gain)
{
    const auto db = gainToDbfs (gain);
    return std::isfinite (db) ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}

//==============================================================================
bool WavWriter::open (const juce::File& file, double sampleRate, int numChannels, juce::String& error)
{
    if (! file.getParentDirectory().isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": its folder does not exist";
        return false;
    }

    if (file.isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": it is a folder";
        return false;
    }

    // FileOutputStream appends, so an old file has to go first.
    if (file.existsAsFile() && ! file.deleteFile())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    juce::WavAudioFormat format;
    // If this yields no writer, `stream` still owns the file stream and deletes it on return;
    // ownership moves only by the release() below.
    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot create a 24-bit WAV writer for " + file.getFullPathName();
        return false;
    }

    stream.release(); // the writer owns it now
    return true;
}

bool WavWriter::write (juce::AudioBuffer<float>& block, int numSamples)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        float* samples = block.getWritePointer (channel);

        // Changes the caller's block in place, and only in channels that fail the check.
        if (! allFinite (samples, numSamples))
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
    }

    // False when no file is open, so a write before open() or after close() is reported, not
    // ignored.
    return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, numSamples);
}
//==============================================================================
// Fixed scenarios

const Settings& everyEffectOn()
{
    // Built once, on the first call; the returned reference stays valid for the rest of the run.
    static const Settings settings {
        { "fxDynOn", 1.0f }, { "fxDynMode", 8.0f }, { "fxEqOn", 1.0f }, { "fxEqMode", 5.0f },
        { "fxFilterOn", 1.0f }, { "fxFilterMode", 3.0f }, { "fxDriveOn", 1.0f }, { "fxDriveMode", 4.0f },
        { "fxModOn", 1.0f }, { "fxModMode", 0.0f }, { "fxDelayOn", 1.0f }, { "fxDelayMode", 6.0f },
        { "fxVerbOn", 1.0f }, { "fxVerbMode", 3.0f }, { "fxColourOn", 1.0f }, { "fxColourMode", 3.0f },
        { "fxShapeOn", 1.0f }, { "fxShapeMode", 8.0f * 32.0f + 7.0f }, { "fxAmbientOn", 1.0f }, { "fxAmbientMode", 0.0f },
    };
    return settings;
}

Settings with (Settings settings, const Settings& more)
{
    // `settings` is the function's own copy, so the caller's list is untouched. Repeated ids are
    // kept, and when the list is applied in order the later value wins.
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}

int heaviestFactorySound (int engine)
{
    int best = 0;
    // Starts below zero so that a matching row of weight 0 can still be chosen.
    float bestWeight = -1.0f;
    for (size_t i = 0; i < patches.size(); ++i)
    {
        const auto& row = patches[i];
        // One unit of values[5] counts as much as ten of the others: 2 with the rest at 0 scores
        // 20, while 1 with the other three at 1 scores 13.
        const float weight = 10.0f * row.values[5] + row.values[8] + row.values[9] + row.values[12];
        // Rows with a sampleProgram are passed over, and the strict comparison keeps the earliest
        // of equal rows. If no row matches, the result is 0.
        if (row.engine == engine && row.sampleProgram < 0 && weight > bestWeight)
        {
            best = (int) i;
            bestWeight = weight;
        }
    }
    return best;
}

Settings worstCaseSettings()
{
    Settings settings { { "engine", 6.0f }, { "octave", 0.0f } };
    const int engines[] = { 4, 1, 2 };
    for (int k = 1; k <= 3; ++k)
    {
        // The ids count from 1 and the array from 0: k = 2 sets stack2On and gives stack2Preset
        // the heaviest sound of engine 1.
        settings.push_back ({ "stack" + juce::String (k) + "On", 1.0f });
        settings.push_back ({ "stack" + juce::String (k) + "Preset", (float) heaviestFactorySound (engines[k - 1]) });
    }
    return with (settings, everyEffectOn());
}
} // namespace tools

