/*
 * Renders one held note of a SoundFont preset twice, in process through the tsf calls and out of
 * process through the fluidsynth command, and compares the two recordings by their spectra. Both
 * paths end in a mono float buffer at the same rate, made with the same half-and-half channel
 * average, so one analysis serves both and its levels can be compared directly. The bank has to be
 * opened and its jobs waited for before the presets are listed, because the entry found by name
 * supplies the in-process choice as well as the bank and program numbers sent to the reference.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/BankLibrary.h"
#include "engine/SoundFont.h"
#include "engine/SoundFontData.h"

// A General MIDI preset chosen by name plays what FluidSynth, the reference SoundFont player,
// plays for the same bank and program: the same partials (within a cent) at the same level
// (within 3 dB, FluidSynth at gain 1.0, reverb and chorus off).

namespace
{
constexpr int rate = 44100;
constexpr int key = 69, velocity = 100;
// Longer than the 1.25 s at which the analysis ends, so the measured stretch holds no release:
// 66150 frames are rendered and the last one read is 55124.
constexpr double heldSeconds = 1.5;
const juce::File generalMidi ("/usr/share/sounds/sf2/FluidR3_GM.sf2");

// At most four partials, each more than 20 Hz from the others and less than 30 dB below the
// strongest.
struct Measured
{
    std::vector<double> partials; // Hz, strongest first
    double rmsDb = -200.0;
};

// The strongest spectral peaks of [0.25 s, 1.25 s): a Hann window, zero-padded, each peak placed
// between bins on the log magnitudes' parabola.
Measured measure (const std::vector<float>& mono)
{
    // 131072 points make bins about 0.34 Hz wide. A cent at 440 Hz is about 0.25 Hz, so bins alone
    // are too coarse for the test's tolerance and the peaks are interpolated.
    constexpr int order = 17, size = 1 << order;
    const int from = rate / 4, length = rate;
    Measured m;
    double sum = 0;
    for (int i = from; i < from + length; ++i)
        sum += (double) mono[(size_t) i] * mono[(size_t) i];
    // The tiny addend keeps the logarithm finite: pure silence reads as -300 dB.
    m.rmsDb = 10.0 * std::log10 (sum / length + 1e-30);

    // JUCE's frequency-only transform works in place and needs room for twice the FFT size; the
    // samples past the first second stay zero as padding.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = mono[(size_t) (from + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1)));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<std::pair<double, double>> peaks; // magnitude, Hz
    const auto db = [&] (int k) { return 20.0 * std::log10 (data[(size_t) k] + 1e-12); };
    // Strict on the left and loose on the right, so two equal top bins count as one peak. It also
    // keeps the parabola's divisor below zero.
    for (int k = 2; k < size / 2 - 2; ++k)
        if (data[(size_t) k] > data[(size_t) k - 1] && data[(size_t) k] >= data[(size_t) k + 1])
        {
            const double a = db (k - 1), b = db (k), c = db (k + 1);
            // The parabola's vertex, in bins from k: levels of -6, 0 and -2 dB give 0.5 * -4 / -8
            // = 0.25, a peak a quarter bin above k.
            const double offset = 0.5 * (a - c) / (a - 2 * b + c);
            peaks.push_back ({ b, (k + offset) * rate / size });
        }
    std::sort (peaks.begin(), peaks.end(), [] (auto& x, auto& y) { return x.first > y.first; });
    for (const auto& [level, hz] : peaks)
    {
        // Peaks of one partial's window skirts are not partials of their own.
        const bool apart = std::all_of (m.partials.begin(), m.partials.end(), [hz = hz] (double p) { return std::abs (p - hz) > 20.0; });
        // Levels are compared only with the strongest peak, so the unnormalised scale of the FFT
        // and window cancels out.
        if (apart && level > peaks.front().first - 30.0)
            m.partials.push_back (hz);
        if (m.partials.size() == 4)
            break;
    }
    return m;
}

std::vector<float> ours (const BankLibrary::PresetChoice& choice)
{
    const auto found = BankLibrary::find (choice);
    if (found.data == nullptr)
        return {};
    // The handle a layer's choice is given: the preset first, sized as a layer's.
    auto* bank = sf2::makeHandle (found.data);
    // After the move the chosen preset is number 0, which is why the channel selects index 0 below
    // and not found.presetIndex.
    tsf_move_preset_first (bank, found.presetIndex);
    tsf_set_output (bank, TSF_STEREO_INTERLEAVED, rate, 0.0f);
    tsf_channel_set_presetindex (bank, 0, 0);
    tsf_channel_note_on (bank, 0, key, velocity / 127.0f);
    const int frames = (int) (heldSeconds * rate);
    std::vector<float> stereo ((size_t) frames * 2), mono ((size_t) frames);
    tsf_render_float (bank, stereo.data(), frames, 0);
    tsf_close (bank);
    for (int i = 0; i < frames; ++i)
        mono[(size_t) i] = 0.5f * (stereo[(size_t) i * 2] + stereo[(size_t) i * 2 + 1]);
    return mono;
}

std::vector<float> reference (int bank, int program, const juce::File& folder)
{
    juce::MidiMessageSequence track;
    // Bank select comes before the program change at the same tick, since a bank takes effect with
    // the next program change.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 0, bank), 0);
    track.addEvent (juce::MidiMessage::programChange (1, program), 0);
    track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, key), heldSeconds * 960); // 120 bpm: 960 ticks a second
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    song.addTrack (track);
    const auto name = juce::String (bank) + "-" + juce::String (program);
    const auto midi = folder.getChildFile (name + ".mid"), wav = folder.getChildFile (name + ".wav");
    {
        // The scope closes the stream, so the whole file is on disk before fluidsynth opens it.
        juce::FileOutputStream out (midi);
        song.writeTo (out);
    }
    juce::ChildProcess fluid;
    if (! fluid.start (juce::StringArray { "fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", juce::String (rate),
                                           "-O", "float", "-F", wav.getFullPathName(), generalMidi.getFullPathName(), midi.getFullPathName() }))
        return {};
    // Reads until the process closes its output, so a full pipe can't stall it; the wait
    // afterwards is for the exit code.
    const auto said = fluid.readAllProcessOutput();
    if (! fluid.waitForProcessToFinish (120000) || fluid.getExitCode() != 0)
    {
        ADD_FAILURE() << "fluidsynth: " << said;
        return {};
    }
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> mono ((size_t) buffer.getNumSamples());
    // With a single channel both indices are 0, and the average is that channel unchanged.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (buffer.getSample (0, i) + buffer.getSample (buffer.getNumChannels() - 1, i));
    return mono;
}
} // namespace

TEST (RecordedPresetReference, PresetsChosenByNamePlayAsFluidSynthPlaysThem)
{
    if (! generalMidi.existsAsFile() || ! juce::File ("/usr/bin/fluidsynth").existsAsFile())
        GTEST_SKIP() << "needs FluidR3_GM.sf2 (fluid-soundfont-gm) and fluidsynth";
    const auto folder = juce::File::createTempFile ("kavel-reference");
    folder.createDirectory();

    BankLibrary::openFile (generalMidi);
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    const auto presets = BankLibrary::presets();

    for (const juce::String name : { "Nylon String Guitar", "Strings", "Church Organ" })
    {
        SCOPED_TRACE (name);
        // The name alone could match a preset of another opened bank, so the path must match too.
        // It is compared with the link's target, which is the file itself when it is no link.
        const auto named = std::find_if (presets.begin(), presets.end(), [&] (const auto& p)
                                         { return p.name == name && juce::File (p.path) == generalMidi.getLinkedTarget(); });
        ASSERT_NE (named, presets.end());
        const auto mine = measure (ours (*named));
        const auto theirs = measure (reference (named->bank, named->program, folder));
        ASSERT_FALSE (theirs.partials.empty());
        ASSERT_FALSE (mine.partials.empty());
        EXPECT_NEAR (mine.rmsDb, theirs.rmsDb, 3.0);
        // Each of the reference's strongest partials is one of ours, within a cent.
        for (const double hz : theirs.partials)
        {
            // A starting value far from any partial, so the first candidate replaces it. Matching
            // goes by distance in cents, not by rank, so two partials of similar strength may swap
            // places between the players.
            double nearest = 1e9;
            for (const double p : mine.partials)
                if (std::abs (1200.0 * std::log2 (p / hz)) < std::abs (1200.0 * std::log2 (nearest / hz)))
                    nearest = p;
            EXPECT_NEAR (1200.0 * std::log2 (nearest / hz), 0.0, 1.0) << hz << " Hz";
        }
        std::cout << name << ": RMS " << mine.rmsDb << " dB, FluidSynth " << theirs.rmsDb << " dB; partials";
        // Pairs by rank up to the shorter list, so a printed pair is not necessarily the pair
        // compared above.
        for (size_t i = 0; i < theirs.partials.size() && i < mine.partials.size(); ++i)
            std::cout << ' ' << theirs.partials[i] << '/' << mine.partials[i];
        std::cout << '\n';
    }
    folder.deleteRecursively();
}
