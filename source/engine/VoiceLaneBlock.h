#pragma once

#include "engine/FilterSweep.h"

// One group of voices rendered side by side: lane l of every array belongs to the group's
// l-th voice. Per-sample arrays hold `lanes` values per sample.
constexpr int maxVoiceLanes = 8;
constexpr int voiceLaneChunk = 128; // samples per pass; a multiple of sweepInterval keeps the filter's schedule
static_assert (voiceLaneChunk % sweepInterval == 0);

struct alignas (64) VoiceLaneBlock
{
    int lanes = 0;
    int voices = 0; // lanes holding a voice
    int wave = 0;
    int passLength = 0; // samples in the current pass
    double tone = 0.0, decay = 0.0, timeStep = 0.0;
    double glide = 1.0, glideMultiplier = 1.0;

    const float* cycle[maxVoiceLanes] {}; // each voice's cycle table (Organ, Vocal Texture)
    float (*stringLines[maxVoiceLanes])[16384] {}; // Plucked Strings: each voice's four lines
    int lineWrite[maxVoiceLanes] {};
    alignas (64) double previousLineOutput[4][maxVoiceLanes];
    alignas (64) double motionPhase[maxVoiceLanes];
    alignas (64) double motionDepth[maxVoiceLanes];
    alignas (64) double cutoff[maxVoiceLanes]; // before the sweep, tone included
    alignas (64) double velocity[maxVoiceLanes];
    alignas (64) double noteTime[maxVoiceLanes]; // at the first sample of the pass
    alignas (64) double phase[4][maxVoiceLanes];
    alignas (64) double modulatorPhase[4][maxVoiceLanes];
    alignas (64) double increment[4][maxVoiceLanes];
    alignas (64) double leftWeight[4][maxVoiceLanes];
    alignas (64) double rightWeight[4][maxVoiceLanes];
    alignas (64) double filter[4][maxVoiceLanes]; // low left, low right, out left, out right

    // A steady Analog sine's rotation (cos, sin, step cos, step sin per sub-oscillator), carried
    // from pass to pass within a render call.
    bool rotationReady = false;
    alignas (64) double rotation[4][4][maxVoiceLanes];

    alignas (64) double gains[voiceLaneChunk * maxVoiceLanes];
};
