#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

#include "core/SoundLayer.h"
#include "settings/InstrumentSettings.h"

struct tsf;

// Plays a short phrase through a sound on a layer of its own, so a sound can be heard from
// the browser without becoming the current one. The message thread hands a phrase over
// lock-free; the audio thread renders it into the block. Nothing is allocated after prepare.
class PreviewLayer
{
public:
    enum class Phrase { chord, bassLine, melody };

    PreviewLayer();
    ~PreviewLayer();

    void prepare (double sampleRate, int blockSize);

    // Message thread. `settings`: the sound's layer settings; `program`: its index, so the
    // layer resets as for a new sound. A phrase playing is replaced.
    void start (const LayerSettings& settings, int program, Phrase phrase);
    void stop();

    // Audio thread: adds the phrase's sound to the block. While the host plays it stays
    // silent unless `duringPlayback` is set.
    void render (juce::AudioBuffer<float>& buffer, bool hostPlaying);

    // A phrase was asked for and has not ended yet.
    bool isPlaying() const { return playing.load() || handover.load() == ready; }
    std::atomic<bool> duringPlayback { false };

    // Audio thread: the tuning the phrase plays, as the layers play it.
    void retune (const TuningTable& table, const std::array<bool, TuningTable::keys>& retunedNow) { layer.retune (table, retunedNow); }

    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct) { layer.receiveBanks (loaded, direct); }
    void adoptLoadedBanks() { layer.adoptLoadedBanks(); }

    static constexpr int maxEvents = 16;
    static constexpr double tailSeconds = 2.5; // a release longer than this is cut
    static constexpr float level = 0.7f;

private:
    struct Request
    {
        LayerSettings settings;
        int program = 0;
        Phrase phrase = Phrase::chord;
    };
    struct Event
    {
        double time;
        int note;
        bool on;
    };

    void begin (const Request& request);
    void renderSpan (juce::AudioBuffer<float>& buffer, int start, int length);

    SoundLayer layer;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    double sampleRate = 44100.0;

    // The request slot: free, being written, ready, being read.
    static constexpr int free = 0, writing = 1, ready = 2, reading = 3;
    std::atomic<int> handover { free };
    Request pending;
    std::atomic<bool> stopRequested { false };

    // Audio thread's phrase
    std::atomic<bool> playing { false };
    int program = 0;
    std::array<Event, maxEvents> events {};
    int eventCount = 0, nextEvent = 0;
    juce::int64 position = 0, lastOff = 0;
};
