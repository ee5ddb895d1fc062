#pragma once

#include "ChainSettings.h"

// The DELAY category: ping-pong, tempo-locked multi-taps and tape-style echoes on an 8 s line.
class DelayStage
{
public:
    enum Model { cleanPingPong, bpmX2, bpmX3, chorusEcho, tapeEcho, radioEcho, space201 };

    void prepare (double newSampleRate);
    // Empties the line by forgetting it and silences the filters.
    void reset();

    // Echo time in seconds: synced to the beat for Tempo Sync and the BPM models, then
    // kept within 5 ms .. 6 s.
    static double delayTimeSeconds (const PostSettings& settings, double bpm);

    // At the start of a block: switching off forgets the line, so old echoes never return.
    void follow (const PostSettings& settings);

    // True when nothing written to the line can still be heard: off, or its echoes died away.
    bool isSilent (const PostSettings& settings, const PostBlock& block);

    // The echo over a run of frames, each ducked by its own gain; moves the line and phase on.
    // While off the line is passed over unwritten.
    void run (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block);

    // Notes whether the chunk written from `start` left the line quiet.
    void noteChunk (int start, int length, const PostSettings& settings);

    // Moves the line and phase on over a silent chunk whose echoes are silent too.
    void rest (int length, const PostSettings& settings);

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    bool lineSilent = true;          // emptied since DELAY was last on
    int fresh = 0;                   // samples written behind writeIndex since the line was emptied; older ones read as silence
    int quietSamples = 0;            // near-silent writes to the line in a row
    double phase = 0.0;
    float toneState[2] {};
    float spaceState[2] {};

private:
    template <int model>
    void runWith (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double step);
    double phaseStep (const PostSettings& settings) const;
};
