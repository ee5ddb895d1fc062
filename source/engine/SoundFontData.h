#pragma once

// Inside of the SoundFont player: the loaded bank tables (shared, read-only once loaded)
// and a handle's own voices and channels.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SoundFont.h"

namespace sf2
{
enum Generator
{
    startAddrsOffset = 0, endAddrsOffset = 1, startloopAddrsOffset = 2, endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4, modLfoToPitch = 5, vibLfoToPitch = 6, modEnvToPitch = 7,
    initialFilterFc = 8, initialFilterQ = 9, modLfoToFilterFc = 10, modEnvToFilterFc = 11,
    endAddrsCoarseOffset = 12, modLfoToVolume = 13, pan = 17,
    delayModLFO = 21, freqModLFO = 22, delayVibLFO = 23, freqVibLFO = 24,
    delayModEnv = 25, attackModEnv = 26, holdModEnv = 27, decayModEnv = 28, sustainModEnv = 29, releaseModEnv = 30,
    keynumToModEnvHold = 31, keynumToModEnvDecay = 32,
    delayVolEnv = 33, attackVolEnv = 34, holdVolEnv = 35, decayVolEnv = 36, sustainVolEnv = 37, releaseVolEnv = 38,
    keynumToVolEnvHold = 39, keynumToVolEnvDecay = 40,
    instrument = 41, keyRange = 43, velRange = 44, startloopAddrsCoarseOffset = 45, keynum = 46, velocity = 47,
    initialAttenuation = 48, endloopAddrsCoarseOffset = 50, coarseTune = 51, fineTune = 52, sampleID = 53,
    sampleModes = 54, scaleTuning = 56, exclusiveClass = 57, overridingRootKey = 58,
    generatorCount = 61
};

struct GeneratorRecord
{
    uint16_t op;
    int16_t amount; // ranges keep lo in the low byte, hi in the high byte
};

struct Zone
{
    uint32_t firstGenerator, endGenerator; // into the preset or instrument generator table
};

struct PresetRecord
{
    uint16_t program, bank;
    char name[21];
    int globalZone;            // -1 when the preset has none
    uint32_t firstZone, endZone; // into presetZones, global zone excluded
};

struct InstrumentRecord
{
    int globalZone;
    uint32_t firstZone, endZone; // into instrumentZones, global zone excluded
};

struct SampleRecord
{
    uint32_t start, end, loopStart, loopEnd, sampleRate;
    uint8_t originalPitch;
    int8_t pitchCorrection;
};

// The sample pool, held once per file and read straight into place (no zero fill first).
struct SamplePool
{
    std::unique_ptr<int16_t[]> values;
    size_t count = 0;
    const int16_t* data() const { return values.get(); }
    size_t size() const { return count; }
};

struct BankData
{
    SamplePool samples;
    std::vector<GeneratorRecord> presetGenerators, instrumentGenerators;
    std::vector<Zone> presetZones, instrumentZones;
    std::vector<PresetRecord> presets; // ordered by bank, then program
    std::vector<InstrumentRecord> instruments;
    std::vector<SampleRecord> sampleHeaders;
};

// Everything a voice needs from one preset zone + instrument zone pair, in the format's units.
struct ZoneSettings
{
    int g[generatorCount];
    int sample;
};

struct Envelope
{
    enum Segment { delay, attack, hold, decay, sustain, release, finished };
    float delaySeconds = 0, attackSeconds = 0, holdSeconds = 0, decaySeconds = 0, sustainLevel = 1, releaseSeconds = 0;
    bool decibelShaped = true; // the volume envelope decays in dB, the modulation envelope linearly
    int segment = finished;
    float level = 0;       // 0..1
    float segmentTime = 0; // seconds spent in the current segment
    float releaseStartLevel = 0;
};

struct Lfo
{
    float delaySeconds = 0, frequency = 8.176f, phase = 0, elapsed = 0;
};

struct Voice
{
    int playingPreset = -1; // -1: free
    int channel = 0, key = 0;
    unsigned playIndex = 0;
    int exclusiveClass = 0;
    bool held = false;      // note-off arrived while the pedal was down
    bool released = false;

    // sample playback, in sample-data frames
    uint64_t position = 0; // 32.32 fixed point: whole frames above, fraction below
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    int loopMode = 0;
    double sampleRate = 44100;

    float basePitchCents = 0; // relative to the sample's root, before channel and modulation
    float attenuationDb = 0, velocity = 1;
    float panPosition = 0; // -0.5..0.5
    float filterCents = 13500, filterQDb = 0;
    float modLfoToPitch = 0, vibLfoToPitch = 0, modEnvToPitch = 0;
    float modLfoToFilter = 0, modEnvToFilter = 0, modLfoToVolumeDb = 0;

    Envelope volumeEnvelope, modEnvelope;
    Lfo modLfo, vibLfo;
    float filterState[2][2] {};
    float lastGain = -1;

    // Control values from the last control period, recomputed only when their inputs change
    // (held notes mostly keep pitch, cutoff, level and pan): NaN keys force the first computation.
    struct ControlCache
    {
        float cents = NAN, rate = NAN;
        uint64_t step = 0;
        float filterCents = NAN, filterQDb = NAN;
        float cutoff = NAN; // Hz, after the limits: an open filter keeps it while its cents move
        float qDb = NAN, qDenominator = 0; // the resonance's share of the filter's bandwidth
        float b0 = 0, b1 = 0, a1 = 0, a2 = 0;
        float attenuationDb = NAN, attenuationGain = 0;
        float pan = NAN, panLeft = 0, panRight = 0;
    } cache;
};

struct Channel
{
    int presetIndex = 0;
    int bankSelect = 0;
    int pitchWheel = 8192;
    float pitchRange = 2.0f; // semitones
    float tuning = 0.0f;     // semitones
    bool sustain = false;
    float volume = 1.0f;     // gain set by tsf_channel_set_volume
    float pan = 0.5f;
    int volumeController = 100, expressionController = 127, panController = 64, modWheel = 0; // General MIDI's initial volume
    int rpnMsb = 127, rpnLsb = 127;
    int dataMsb = 2;
};
} // namespace sf2

struct tsf
{
    std::shared_ptr<const sf2::BankData> data;
    std::vector<int> presetOrder; // channel preset index -> data->presets
    std::vector<sf2::Voice> voices;
    sf2::Channel channels[16];
    TSFOutputMode outputMode = TSF_STEREO_INTERLEAVED;
    float outputRate = 44100.0f;
    float globalGain = 1.0f;
    unsigned nextPlayIndex = 1;
};

namespace sf2
{
// Loading: the bank tables and samples of a file or a memory image, or null with the reason in
// problem. Every size, count and index from the file is checked before use.
std::shared_ptr<const BankData> loadFile (const char* path, std::string& problem);
std::shared_ptr<const BankData> loadMemory (const void* bytes, size_t size, std::string& problem);
tsf* makeHandle (std::shared_ptr<const BankData> data);

// Zone resolution: fills out with one entry per zone pair the key and velocity select,
// returns how many (at most maxZones).
int resolveZones (const BankData& bank, int presetIndex, int key, int velocity, ZoneSettings* out, int maxZones);

// Voice life: start from resolved settings, render adding into interleaved stereo, release.
void startVoice (tsf& bank, Voice& voice, const ZoneSettings& zone, int channel, int key, float velocity);
void renderVoice (tsf& bank, Voice& voice, float* interleavedStereo, int frames);
void renderVoices (tsf& bank, float* interleavedStereo, int frames); // every playing voice
void releaseVoice (Voice& voice);
void startEnvelope (Envelope& envelope);
} // namespace sf2
