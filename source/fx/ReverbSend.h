#pragma once

#include "ChainSettings.h"
#include "ReverbStage.h"

// The REVERB category: a pre-delayed, optionally spring-tapped and modulated send into the
// reverb, whose return is added to the signal.
class ReverbSend
{
public:
    enum Model { room, concertHall, plate, springStyle };

    // `blockSize`: the longest chunk the send takes at once.
    void prepare (double newSampleRate, int blockSize);
    void reset();

    // The reverb's shape for the block.
    void setUp (const PostSettings& settings);

    // True when the pre-delay line holds nothing that can still be sent.
    bool isSilent() const;

    // Writes a run of frames, which start `offset` frames into the chunk, into the send.
    void sendRun (const float* left, const float* right, int offset, int length, const PostSettings& settings, const PostBlock& block);
    // Notes whether the chunk written from `start` left the pre-delay line quiet.
    void noteChunk (int start, int length);
    // Moves the pre-delay line and phase on over a silent chunk, with a silent send.
    void rest (int length);

    // Runs the chunk's send through the reverb and adds it to the buffer at `level`.
    void returnTo (juce::AudioBuffer<float>& buffer, int start, int length, float level);

    int chunkLength() const { return send.getNumSamples(); }

    bool skipSilence = true;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> preDelayLine;
    int writeIndex = 0;
    double modPhase = 0.0;
    juce::AudioBuffer<float> send;     // one chunk of reverb input, processed in place
    ReverbStage reverb;
    int preDelayQuietSamples = 0;      // silent writes to the pre-delay line in a row
    int quietSamples = 0;              // silent send and return in a row
    bool resting = true;               // reset, skipped while its send stays silent
};
