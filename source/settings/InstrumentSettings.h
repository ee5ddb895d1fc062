#pragma once

// Plain copies of the parameter values one block plays with. The processor fills them at the
// start of each block from the value pointers it resolved once, so nothing on the audio thread
// looks a parameter up by name. Values stay raw (as the parameter holds them): each reader
// converts them exactly as it always has.

#include "Parameters.h"

#include <array>
#include <atomic>

// Where each parameter's current value lives, indexed by Param.
using ParameterValues = std::array<std::atomic<float>*, (size_t) paramCount>;

inline float readValue (const ParameterValues& values, Param p)
{
    return values[(size_t) p]->load (std::memory_order_relaxed);
}

// What the synthesis voices of one layer read.
struct VoiceSettings
{
    float engine = 0, wave = 1, cut = 2600, attack = 0.025f, decay = 0.8f, sustain = 0.72f, release = 0.8f;
    float detune = 9, motion = 0.12f, tone = 0.45f, width = 0.75f, octave = -2, pitchBend = 0, modWheel = 0;
    std::array<float, 4> levels { 1, 0.55f, 0.55f, 0.55f };
};

// Play mode, voice limit and glide of one layer, and what selects its engine.
struct PlaySettings
{
    float playMode = 0, polyphony = 24, portamento = 0;
    float engine = 0, sampleProgram = -1, wave = 1, octave = -2;
};

// The recorded-instrument bank player of one layer.
struct BankSettings
{
    float sampleProgram = -1, wave = 1, octave = -2;
    float customEnvelope = 0, attack = 0.025f, decay = 0.8f, sustain = 0.72f, release = 0.8f;
    float pitchBend = 0, modWheel = 0, cut = 2600, tone = 0.45f, width = 0.75f;
};

// Everything one sound layer plays with.
struct LayerSettings
{
    VoiceSettings voice;
    PlaySettings play;
    BankSettings bank;
};

// The four layers' mix columns.
struct StackSettings
{
    struct Layer
    {
        float on = 0, level = 0.7f, pan = 0, tune = 0, cut = 18000, preset = 0; // preset: layers 2-4
    };
    std::array<Layer, layerCount> layers {};
};

// Everything the arpeggiator reads for one block, filled from the parameters.
struct KavelArpSettings
{
    int rate = 2;
    int mode = 0;
    int octaves = 1;
    int length = 16;
    float gate = 80.0f;
    float swing = 0.0f;
    int stepPitch[16] {};
    float stepVelocity[16] { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 };
    bool stepOn[16] { true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true };
};

struct ArpeggiatorSettings
{
    bool on = false;
    KavelArpSettings pattern;
};

// Values by Param for a layer that no parameter tree holds.
using PlainValues = std::array<float, (size_t) paramCount>;

LayerSettings readLayerSettings (const ParameterValues& values);
LayerSettings readLayerSettings (const PlainValues& values);
StackSettings readStackSettings (const ParameterValues& values);
StackSettings readStackSettings (const PlainValues& values);
ArpeggiatorSettings readArpeggiatorSettings (const ParameterValues& values);
ArpeggiatorSettings readArpeggiatorSettings (const PlainValues& values);
