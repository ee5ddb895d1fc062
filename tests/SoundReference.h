#pragma once

// Renders fixed scenarios on a fresh instrument (the plug-in or the headless core: `Player`,
// whose test::setRaw must be declared before this header) and keeps or checks short windows of their
// output in compressed reference files (tests/reference/*.bin.gz). Setting the environment
// variable KAVEL_WRITE_SOUND_REFERENCE=<dir> writes the files into <dir> instead of checking.

#include "PlayTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef KAVEL_SOUND_REFERENCE_DIR
#error "KAVEL_SOUND_REFERENCE_DIR must name the folder of the stored references"
#endif

namespace soundref
{
// -100 dBFS: what two renders of the same sound may differ by.
constexpr float tolerance = 1.0e-5f;

struct Window
{
    int start, length;
};

template <typename Player>
struct BasicChange
{
    int sample; // applied before the first block that starts at or after it
    std::function<void (Player&)> apply;
};

template <typename Player>
struct BasicScenario
{
    std::string name;
    double sampleRate = 48000.0;
    std::vector<int> blocks { 512 }; // block sizes, used in turn
    std::vector<std::pair<juce::String, float>> settings; // raw values, set before preparing
    std::function<void (Player&)> setUp; // after the settings, before preparing
    std::vector<test::Event> events;
    std::vector<BasicChange<Player>> changes;
    int length = 0;
    std::vector<Window> windows;
};

// A fresh instrument per scenario, so no scenario hears another's tails.
template <typename Player>
juce::AudioBuffer<float> render (const BasicScenario<Player>& s, const std::function<void (Player&)>& prepared = {})
{
    Player synth;
    for (const auto& [id, value] : s.settings)
        test::setRaw (synth, id, value);
    if (s.setUp)
        s.setUp (synth);
    int largest = 1;
    for (int b : s.blocks)
        largest = juce::jmax (largest, b);
    synth.prepareToPlay (s.sampleRate, largest);
    if (prepared)
        prepared (synth);

    juce::AudioBuffer<float> out (2, s.length), block (2, largest);
    juce::MidiBuffer midi;
    size_t nextChange = 0, nextBlock = 0;
    for (int start = 0; start < s.length;)
    {
        while (nextChange < s.changes.size() && s.changes[nextChange].sample <= start)
            s.changes[nextChange++].apply (synth);
        const int n = juce::jmin (s.blocks[nextBlock++ % s.blocks.size()], s.length - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        midi.clear();
        for (const auto& e : s.events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        synth.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
        start += n;
    }
    return out;
}

// One stored scenario: its windows and their frames, channel after channel per window.
struct Entry
{
    std::vector<Window> windows;
    std::vector<float> samples;
};

using Store = std::map<std::string, Entry>;

inline Entry cut (const juce::AudioBuffer<float>& audio, const std::vector<Window>& windows)
{
    Entry entry { windows, {} };
    for (const auto& w : windows)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < w.length; ++i)
                entry.samples.push_back (w.start + i < audio.getNumSamples() ? audio.getSample (c, w.start + i) : 0.0f);
    return entry;
}

// Little-endian, with the floats' bytes split into four planes: the sign and exponent
// bytes then sit together, and the file compresses to about two thirds.
inline void write (const juce::File& file, const Store& store)
{
    juce::MemoryOutputStream raw;
    raw.write ("KAVELREF", 8);
    raw.writeInt (1);
    raw.writeInt ((int) store.size());
    for (const auto& [name, entry] : store)
    {
        raw.writeInt ((int) name.size());
        raw.write (name.data(), name.size());
        raw.writeInt ((int) entry.windows.size());
        for (const auto& w : entry.windows)
        {
            raw.writeInt (w.start);
            raw.writeInt (w.length);
        }
        raw.writeInt ((int) entry.samples.size());
        for (int plane = 0; plane < 4; ++plane)
            for (float x : entry.samples)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &x, 4);
                raw.writeByte ((char) (bits >> (8 * plane)));
            }
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    jassert (out.openedOk());
    juce::GZIPCompressorOutputStream gzip (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
    gzip.write (raw.getData(), raw.getDataSize());
}

// An empty store if the file is missing or not a reference file.
inline Store read (const juce::File& file)
{
    Store store;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return store;
    juce::GZIPDecompressorInputStream gzip (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryBlock data;
    gzip.readIntoMemoryBlock (data);
    juce::MemoryInputStream raw (data, false);
    char magic[8] {};
    if (raw.read (magic, 8) != 8 || std::memcmp (magic, "KAVELREF", 8) != 0 || raw.readInt() != 1)
        return store;
    const int count = raw.readInt();
    for (int e = 0; e < count && ! raw.isExhausted(); ++e)
    {
        const int nameSize = raw.readInt();
        std::string name ((size_t) juce::jlimit (0, 1000, nameSize), '\0');
        raw.read (name.data(), (int) name.size());
        Entry entry;
        const int windowCount = raw.readInt();
        for (int w = 0; w < windowCount; ++w)
        {
            const int start = raw.readInt();
            entry.windows.push_back ({ start, raw.readInt() });
        }
        const int size = raw.readInt();
        std::vector<std::uint32_t> bits ((size_t) juce::jmax (0, size));
        for (int plane = 0; plane < 4; ++plane)
            for (auto& b : bits)
                b |= (std::uint32_t) (std::uint8_t) raw.readByte() << (8 * plane);
        entry.samples.resize (bits.size());
        std::memcpy (entry.samples.data(), bits.data(), 4 * bits.size());
        store[name] = std::move (entry);
    }
    return store;
}

// Where to write references, or an empty string when they are to be checked.
inline juce::String writeDirectory()
{
    const char* dir = std::getenv ("KAVEL_WRITE_SOUND_REFERENCE");
    return dir != nullptr ? juce::String (dir) : juce::String();
}

inline juce::File storedFile (const juce::String& group) { return juce::File (KAVEL_SOUND_REFERENCE_DIR).getChildFile (group + ".bin.gz"); }

// What differs between a render and its stored windows, or an empty string.
inline std::string compare (const std::string& name, const juce::AudioBuffer<float>& audio, const Entry& stored)
{
    const auto now = cut (audio, stored.windows);
    if (now.samples.size() != stored.samples.size())
        return name + ": stored windows do not match the render\n";
    float worst = 0.0f;
    size_t worstAt = 0;
    for (size_t i = 0; i < now.samples.size(); ++i)
    {
        const float d = std::abs (now.samples[i] - stored.samples[i]);
        if (! (d <= worst)) // NaN counts as worst
        {
            worst = std::isnan (d) ? INFINITY : d;
            worstAt = i;
        }
    }
    if (worst <= tolerance)
        return {};

    // Back from the flat index to the frame and channel of the render.
    size_t offset = worstAt;
    int frame = 0, channel = 0;
    for (const auto& w : stored.windows)
    {
        const auto size = (size_t) (2 * w.length);
        if (offset < size)
        {
            channel = (int) (offset / (size_t) w.length);
            frame = w.start + (int) (offset % (size_t) w.length);
            break;
        }
        offset -= size;
    }
    std::ostringstream text;
    text.precision (9);
    text << name << ": worst difference " << juce::Decibels::gainToDecibels (worst, -400.0f) << " dBFS at frame " << frame
         << " channel " << channel << " (stored " << stored.samples[worstAt] << ", now " << now.samples[worstAt] << ")\n";
    return text.str();
}

// Renders every scenario of a group and checks it against the group's file, or writes the
// file when KAVEL_WRITE_SOUND_REFERENCE is set. `stride` > 1 checks every stride-th
// scenario only. Returns the faults found, one line each.
template <typename Player>
std::string checkGroup (const juce::String& group, const std::vector<BasicScenario<Player>>& scenarios, size_t stride = 1)
{
    if (const auto dir = writeDirectory(); dir.isNotEmpty())
    {
        Store store;
        for (const auto& s : scenarios)
            store[s.name] = cut (render (s), s.windows);
        juce::File (dir).createDirectory();
        write (juce::File (dir).getChildFile (group + ".bin.gz"), store);
        return {};
    }

    const auto stored = read (storedFile (group));
    if (stored.empty())
        return "no reference at " + storedFile (group).getFullPathName().toStdString() + "\n";
    std::string faults;
    for (size_t i = 0; i < scenarios.size(); i += stride)
    {
        const auto found = stored.find (scenarios[i].name);
        if (found == stored.end())
            faults += scenarios[i].name + ": not in the stored reference\n";
        else
            faults += compare (scenarios[i].name, render (scenarios[i]), found->second);
    }
    return faults;
}
} // namespace soundref
