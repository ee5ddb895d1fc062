/*
 * Moves notes both ways between the on-screen keyboard and the audio block through two queues.
 * Keys pressed on screen arrive in the listener callbacks, are stamped with the time and wait in
 * one queue until mergeInto() places them among the host's events. The host's notes take the other
 * queue and are replayed into the keyboard state by a 30 Hz timer. That replay fires the same
 * callbacks, so a flag keeps the notes from coming back as keys.
 */
#include "plugin/OnScreenKeyboard.h"

#include <cstring>

namespace
{
// Set while the display is updated with the host's notes, which must not come back as keys.
thread_local bool showingHostNotes = false;

// The keyboard state kept a played key for half a second while no block took it.
constexpr std::uint32_t keyLifetimeMs = 500;
} // namespace

OnScreenKeyboard::OnScreenKeyboard (juce::MidiKeyboardState& s) : state (s)
{
    state.addListener (this);
    startTimerHz (30);
}

OnScreenKeyboard::~OnScreenKeyboard()
{
    stopTimer();
    state.removeListener (this);
}

void OnScreenKeyboard::push (const juce::MidiMessage& message)
{
    // The slot is handed to the reader when scope is destroyed at the end of the function, after
    // the event is filled in.
    const auto scope = keyFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return; // a thousand keys no block took: this one is dropped
    auto& event = keys[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::memcpy (event.bytes, message.getRawData(), 3);
    event.milliseconds = juce::Time::getMillisecondCounter();
}

void OnScreenKeyboard::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! showingHostNotes)
        push (juce::MidiMessage::noteOn (channel, note, velocity));
}

void OnScreenKeyboard::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! showingHostNotes)
        push (juce::MidiMessage::noteOff (channel, note, velocity));
}

void OnScreenKeyboard::mergeInto (const juce::MidiBuffer& incoming, juce::MidiBuffer& output, int numSamples)
{
    output.clear();
    for (const auto metadata : incoming)
    {
        if (metadata.numBytes > 3)
            continue;
        output.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

        const auto status = metadata.data[0] & 0xf0;
        const bool shown = status == 0x80 || status == 0x90
                           || (status == 0xb0 && metadata.numBytes == 3 && metadata.data[1] == 123);
        if (shown)
        {
            // A full queue costs only the display this note; the output already has it.
            const auto scope = displayFifo.write (1);
            if (scope.blockSize1 + scope.blockSize2 > 0)
            {
                auto& event = display[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
                std::memcpy (event.bytes, metadata.data, (size_t) metadata.numBytes);
            }
        }
    }

    const int ready = keyFifo.getNumReady();
    if (ready == 0)
        return;
    int count = 0;
    {
        // The inner block ends the read, which frees the slots for new keys before the positions
        // are worked out. drained has the queue's capacity, so all ready events fit.
        const auto scope = keyFifo.read (ready);
        scope.forEach ([&] (int index) { drained[(size_t) count++] = keys[(size_t) index]; });
    }

    // The keys keep their spacing in time, scaled to the block.
    const auto newest = drained[(size_t) count - 1].milliseconds;
    int first = 0;
    // Stops at the newest key at the latest, whose age is 0. With keys at 1000, 1400 and 1600 ms
    // the first is 600 ms old and is dropped.
    while (newest - drained[(size_t) first].milliseconds > keyLifetimeMs)
        ++first;
    const auto start = drained[(size_t) first].milliseconds;
    // The 1 added keeps the divisor above zero when the keys share one millisecond. With 480
    // samples and keys from 1000 to 1009 ms the scale is 48, so a key at 1005 ms lands on sample
    // 240.
    const double scale = juce::jmax (1, numSamples) / (double) (newest + 1 - start);
    for (int i = first; i < count; ++i)
    {
        const auto& event = drained[(size_t) i];
        const int position = juce::jlimit (0, juce::jmax (0, numSamples - 1), juce::roundToInt ((event.milliseconds - start) * scale));
        output.addEvent (event.bytes, 3, position);
    }
}

void OnScreenKeyboard::showHostNotes()
{
    const int ready = displayFifo.getNumReady();
    if (ready == 0)
        return;
    const auto scope = displayFifo.read (ready);
    showingHostNotes = true;
    scope.forEach ([this] (int index)
    {
        const auto& event = display[(size_t) index];
        state.processNextMidiEvent (juce::MidiMessage (event.bytes, 3));
    });
    showingHostNotes = false;
}
