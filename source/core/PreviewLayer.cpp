#include "core/PreviewLayer.h"

#include <cmath>
#include <utility>

namespace
{
struct Note
{
    double start, length;
    int note;
};

// Middle C and around; the octave switch moves them as it does played notes.
constexpr Note chordNotes[] = { { 0.0, 1.6, 60 }, { 0.0, 1.6, 64 }, { 0.0, 1.6, 67 }, { 0.0, 1.6, 71 } };
constexpr Note bassNotes[] = { { 0.0, 0.3, 36 }, { 0.35, 0.3, 43 }, { 0.7, 0.3, 48 }, { 1.05, 0.55, 43 } };
constexpr Note melodyNotes[] = { { 0.0, 0.28, 60 }, { 0.3, 0.28, 64 }, { 0.6, 0.28, 67 }, { 0.9, 0.7, 72 } };
} // namespace

PreviewLayer::PreviewLayer() = default;
PreviewLayer::~PreviewLayer() = default;

void PreviewLayer::prepare (double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    layer.prepare (sampleRate);
    scratch.setSize (2, juce::jmax (1, blockSize));
    midi.ensureSize (2048);
    playing.store (false);
    position = 0;
    eventCount = nextEvent = 0;
}

void PreviewLayer::start (const LayerSettings& settings, int soundIndex, Phrase phrase)
{
    int expected = handover.load();
    // The audio thread may be reading the slot just now; it is done within a block.
    for (int tries = 0; tries < 1000; ++tries)
    {
        if (expected == free || expected == ready)
        {
            if (handover.compare_exchange_weak (expected, writing))
            {
                pending.settings = settings;
                pending.program = soundIndex;
                pending.phrase = phrase;
                stopRequested.store (false);
                handover.store (ready);
                return;
            }
            continue;
        }
        juce::Thread::sleep (1);
        expected = handover.load();
    }
}

void PreviewLayer::stop()
{
    stopRequested.store (true);
}

void PreviewLayer::begin (const Request& request)
{
    layer.setSettings (request.settings);
    program = request.program;
    const Note* notes = chordNotes;
    int count = (int) std::size (chordNotes);
    if (request.phrase == Phrase::bassLine)
    {
        notes = bassNotes;
        count = (int) std::size (bassNotes);
    }
    else if (request.phrase == Phrase::melody)
    {
        notes = melodyNotes;
        count = (int) std::size (melodyNotes);
    }

    // Note-ons first, then note-offs, in time order.
    eventCount = 0;
    for (int i = 0; i < count; ++i)
        events[(size_t) eventCount++] = { notes[i].start, notes[i].note, true };
    for (int i = 0; i < count; ++i)
        events[(size_t) eventCount++] = { notes[i].start + notes[i].length, notes[i].note, false };
    // Insertion sort: stable, and unlike std::stable_sort it takes no buffer on the audio thread.
    for (int i = 1; i < eventCount; ++i)
        for (int j = i; j > 0 && events[(size_t) j].time < events[(size_t) j - 1].time; --j)
            std::swap (events[(size_t) j], events[(size_t) j - 1]);

    lastOff = 0;
    for (int i = 0; i < eventCount; ++i)
        lastOff = std::max (lastOff, (juce::int64) std::llround (events[(size_t) i].time * sampleRate));
    layer.silenceAllVoices();
    layer.resetVoiceModes();
    nextEvent = 0;
    position = 0;
    playing.store (true);
}

void PreviewLayer::render (juce::AudioBuffer<float>& buffer, bool hostPlaying)
{
    int expected = ready;
    if (handover.compare_exchange_strong (expected, reading))
    {
        const auto request = pending;
        handover.store (free);
        begin (request);
    }
    if (! playing.load())
        return;

    if (stopRequested.exchange (false) || (hostPlaying && ! duringPlayback.load()))
    {
        layer.silenceAllVoices();
        playing.store (false);
        return;
    }

    const int numSamples = buffer.getNumSamples();
    const int chunk = scratch.getNumSamples();
    if (chunk == 0) // never prepared
        return;
    for (int start = 0; start < numSamples && playing.load(); start += chunk)
        renderSpan (buffer, start, juce::jmin (chunk, numSamples - start));
}

void PreviewLayer::renderSpan (juce::AudioBuffer<float>& buffer, int start, int length)
{
    midi.clear();
    while (nextEvent < eventCount)
    {
        const auto& event = events[(size_t) nextEvent];
        const auto at = (juce::int64) std::llround (event.time * sampleRate) - position;
        if (at >= length)
            break;
        const int offset = (int) juce::jmax ((juce::int64) 0, at);
        midi.addEvent (event.on ? juce::MidiMessage::noteOn (1, event.note, (juce::uint8) 100)
                                : juce::MidiMessage::noteOff (1, event.note),
                       offset);
        ++nextEvent;
    }

    juce::AudioBuffer<float> span (scratch.getArrayOfWritePointers(), 2, length);
    span.clear();
    layer.render (span, midi, program, false);
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, start, span, c, 0, length, level);

    position += length;
    const bool released = nextEvent >= eventCount && position > lastOff;
    if (released && (layer.activeVoiceCount() == 0 || position > lastOff + (juce::int64) (tailSeconds * sampleRate)))
    {
        layer.silenceAllVoices();
        playing.store (false);
    }
}
