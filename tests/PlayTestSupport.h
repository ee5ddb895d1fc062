/*
 * Plays a list of timed MIDI events through any object with a JUCE-style processBlock and measures
 * what comes out. Event positions are absolute sample numbers; render turns them into offsets
 * within the block that contains them and joins the blocks into one stereo buffer. The peak and
 * RMS helpers then read that buffer, or a stretch of it.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Helpers for playing an instrument (the plug-in or the headless core) block by block.
namespace test
{
struct Event
{
    int sample;
    juce::MidiMessage message;
};

// Renders `numSamples` in blocks of `blockSize`, delivering each event in its block.
template <typename Player>
juce::AudioBuffer<float> render (Player& synth, int numSamples, int blockSize, const std::vector<Event>& events = {})
{
    juce::AudioBuffer<float> out (2, numSamples);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        // The last block may be shorter: 1000 samples in blocks of 256 end with one of 232. The
        // final argument lets the buffer shrink without reallocating.
        block.setSize (2, n, false, false, true);
        midi.clear();
        // The list need not be sorted, since each block scans it whole; an event at or past
        // numSamples is not delivered.
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        synth.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

inline Event on (int sample, int note, float velocity = 0.8f, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOn (channel, note, velocity) };
}

inline Event off (int sample, int note, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff (channel, note) };
}

inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
{
    // A negative length means from start to the end of the buffer.
    if (length < 0)
        length = buffer.getNumSamples() - start;
    float p = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        p = juce::jmax (p, buffer.getMagnitude (c, start, length));
    return p;
}

inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    return buffer.getRMSLevel (channel, start, length);
}
} // namespace test
