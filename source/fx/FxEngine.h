#pragma once

#include "fx/ReverbStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "AmbientSpace.h"
#include "QuilvoShaper.h"

using ParameterReader = std::function<float (const char*)>;

// The master effects around the processor's own chorus: pre (dynamics, EQ, filter, drive,
// colour) before it, post (modulation, delay, reverb, shaper, ambient space) after it.
class FxEngine
{
public:
    // One second-order section, transposed direct form II, shared by both channels.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1[2] {}, z2[2] {};

        // Types: 0 low-pass, 1 band-pass (0 dB peak), 2 peaking, 3 low shelf, else high shelf.
        void set (int type, double frequency, double q, double gainDb, double sampleRate);
        void reset() { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

        double process (double x, int channel)
        {
            const double y = b0 * x + z1[channel];
            z1[channel] = b1 * x - a1 * y + z2[channel];
            z2[channel] = b2 * x - a2 * y;
            return y;
        }
    };

    // One sample's step of an LFO phase, kept below 2 pi.
    static void stepPhase (double& phase, double step)
    {
        phase += step;
        if (phase >= juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;
    }

    // Where a fractional read `delay` samples behind writeIndex falls in a circular line of n.
    struct LinePoint
    {
        int i, next;
        float frac;
    };
    static LinePoint linePoint (int n, int writeIndex, double delay)
    {
        const double d = juce::jlimit (1.0, (double) (n - 2), delay);
        double pos = writeIndex - d;
        while (pos < 0.0)
            pos += n;
        const int i = juce::jmin ((int) pos, n - 1);
        return { i, i + 1 < n ? i + 1 : 0, (float) (pos - i) };
    }

    // Fractional read `delay` samples behind writeIndex in one channel of a circular line.
    // Inline: the effects call it several times per sample.
    static float read (const juce::AudioBuffer<float>& line, int channel, int writeIndex, double delay)
    {
        const int n = line.getNumSamples();
        if (n < 4)
            return 0.0f;
        const auto p = linePoint (n, writeIndex, delay);
        const float* data = line.getReadPointer (channel);
        return data[p.i] + p.frac * (data[p.next] - data[p.i]);
    }

    // As read(), for a line emptied without clearing it: only the `fresh` samples written last
    // (behind writeIndex) hold sound; anything older reads as silence.
    static float readFresh (const juce::AudioBuffer<float>& line, int channel, int writeIndex, double delay, int fresh)
    {
        const int n = line.getNumSamples();
        if (n < 4)
            return 0.0f;
        const auto p = linePoint (n, writeIndex, delay);
        const float* data = line.getReadPointer (channel);
        const int age = writeIndex - p.i > 0 ? writeIndex - p.i : writeIndex - p.i + n; // 1: the newest
        const int nextAge = age > 1 ? age - 1 : n;
        const float a = age <= fresh ? data[p.i] : 0.0f;
        const float b = nextAge <= fresh ? data[p.next] : 0.0f;
        return a + p.frac * (b - a);
    }

    // True when every sample is exactly zero: silent stages with silent memory are skipped.
    static bool isSilent (const float* data, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            if (data[i] != 0.0f)
                return false;
        return true;
    }

    // Below this a state or tail counts as silent (-140 dB).
    static constexpr float silenceFloor = 1.0e-7f;

    // True when every state is below the floor; they are then set to exactly zero.
    static bool settle (float* states, int count)
    {
        for (int i = 0; i < count; ++i)
            if (! (std::abs (states[i]) < silenceFloor))
                return false;
        std::fill (states, states + count, 0.0f);
        return true;
    }

    // Tests turn this off to compare the skipping with the full computation.
    bool skipSilence = true;

    double sampleRate = 44100.0;

    // Sizes and resets both chains; called by the processor's prepare step.
    void prepare (double newSampleRate, int blockSize);

    // Empties every filter, line and envelope without allocating, after a non-finite sample
    // reached the output: whatever let it in, none of it may stay in a memory.
    void recover();

    // `reader` maps a parameter identifier to its raw value. Each chain reads its parameters
    // once at the start of the block, then processes the first two channels in place.
    // Defined in PreChain.h and PostChain.h.
    template <typename Reader>
    void pre (juce::AudioBuffer<float>& buffer, const Reader& reader);
    template <typename Reader>
    void post (juce::AudioBuffer<float>& buffer, const Reader& reader, double bpm, double ppqPosition);

    // Pre-chain: dynamics, EQ, filter, drive, colour.
    void preparePre (int blockSize);

    // The pre-chain's parameters, read once per block, and what the block derives from them.
    struct PreSettings
    {
        bool dynOn = false, eqOn = false, filterOn = false, driveOn = false, colourOn = false;
        int dynMode = 0, eqMode = 0, filterMode = 0, driveMode = 0, colourMode = 0;
        float attack = 10.0f, release = 150.0f, threshold = -18.0f, ratio = 4.0f, makeup = 0.0f;
        float dynMix = 1.0f, image = 1.3f;
        float eqLow = 0.0f, eqMid = 0.0f, eqHigh = 0.0f;
        float eqLowHz = 120.0f, eqMidHz = 1200.0f, eqHighHz = 6500.0f;
        float eqLowQ = 0.7f, eqMidQ = 1.0f, eqHighQ = 0.7f;
        float graphic[12] {};
        float filterRate = 0.8f, filterDepth = 0.65f, filterMix = 1.0f, filterQ = 2.0f, filterHz = 1200.0f;
        float drive = 9.0f, driveBias = 0.08f, driveMix = 0.5f, driveOut = -6.0f, driveTone = 6500.0f;
        float colourDrive = 4.0f, colourMix = 0.5f, wow = 0.15f, flutter = 0.1f, colourTone = 10000.0f;

        // Block coefficients.
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f, makeupGain = 1.0f;
        int eqBandCount = 0;
        float driveGain = 1.0f, driveOutGain = 1.0f, driveToneCoefficient = 1.0f;
        float saturation = 1.0f, colourToneCoefficient = 1.0f, headBumpCoefficient = 1.0f;
    };

    // Runs the pre-chain on two channels of n samples with settings read by pre().
    void processPre (float* left, float* right, int numSamples, PreSettings& settings);

    // One stage each; every stage runs over the whole block, frame by frame.
    void dynamics (float* left, float* right, int numSamples, const PreSettings& settings);
    void setUpEqualiser (PreSettings& settings);
    void equalise (float* left, float* right, int numSamples, const PreSettings& settings);
    void setUpFilter (const PreSettings& settings);
    void filter (float* left, float* right, int numSamples, const PreSettings& settings);
    void drive (float* left, float* right, int numSamples, const PreSettings& settings);
    void colour (float* left, float* right, int numSamples, const PreSettings& settings);

    // The drive curve of one model for a driven sample u.
    static float driveShape (int model, float u, float bias);

    Biquad eqBands[12];
    Biquad filterBands[3];
    float envelope = 0.0f;
    float optoMemory = 0.0f;
    float gateGain = 1.0f;
    double filterLfoPhase = 0.0;
    juce::AudioBuffer<float> colourLine;
    int colourWriteIndex = 0;
    double tapePhase = 0.0;
    double pitchPhase = 0.0;
    float driveState[2] {};
    float colourToneState[2] {};
    float headBumpState[2] {};
    float dcInput[2] {};
    float dcOutput[2] {};
    int colourQuietWrites = 0;            // zeros written to the colour line in a row

    // Post-chain: modulation, delay, reverb, rhythmic shaper, ambient space.
    void preparePost (int blockSize);

    // The post-chain's parameters for one block, raw as the reader gives them.
    struct PostSettings
    {
        bool modOn = false;
        int modMode = 0;
        float modRate = 0.35f, modDepth = 0.65f, modFeedback = 0.25f, modMix = 0.4f;

        bool delayOn = true, delaySync = false;
        int delayMode = 0;
        float delayMix = 0.16f, delayMs = 375.0f, delayBeat = 3.0f, delayFeedback = 0.32f;
        float delayTone = 12000.0f, delayDuck = 0.0f, echoRate = 0.35f, echoDepth = 0.5f;

        bool verbOn = true;
        int verbMode = 0;
        float reverbMix = 0.2f, verbSize = 0.72f, verbDamp = 0.5f, verbPre = 0.0f;
        float verbWidth = 1.0f, verbMod = 0.0f, verbDuck = 0.0f;
    };

    enum ModModel { wideChorus, retroPhaser, deepPhaser, flanger };
    enum DelayModel { cleanPingPong, bpmX2, bpmX3, chorusEcho, tapeEcho, radioEcho, space201 };
    enum ReverbModel { room, concertHall, plate, springStyle };

    // Echo time in seconds: synced to the beat for Tempo Sync and the BPM models, then
    // kept within 5 ms .. 6 s.
    static double delayTimeSeconds (const PostSettings& settings, double bpm);

    // Runs modulation, delay and reverb on the block (the shaper and ambient space follow).
    void processPost (juce::AudioBuffer<float>& buffer, const PostSettings& settings, double bpm);

    juce::dsp::Chorus<float> modChorus;
    juce::dsp::Phaser<float> modPhaser;
    int modChunkSize = 1;                 // block size the chorus and phaser were prepared for
    juce::AudioBuffer<float> flangerLine;
    int flangerWriteIndex = 0;
    double flangerPhase = 0.0;

    juce::AudioBuffer<float> delayLine;
    int delayWriteIndex = 0;
    bool delayLineSilent = true;          // emptied since DELAY was last on
    int delayFresh = 0;                   // samples written behind delayWriteIndex since the line was emptied; older ones read as silence
    int echoQuietSamples = 0;             // near-silent writes to the echo line in a row
    double echoPhase = 0.0;
    float echoToneState[2] {};
    float spaceEchoState[2] {};
    float duckEnvelope = 0.0f;

    juce::AudioBuffer<float> preDelayLine;
    int preDelayWriteIndex = 0;
    double reverbModPhase = 0.0;
    juce::AudioBuffer<float> reverbSend;  // one chunk of reverb input, processed in place
    ReverbStage rackReverb;
    int preDelayQuietSamples = 0;         // silent writes to the pre-delay line in a row
    int reverbQuietSamples = 0;           // silent send and return in a row
    bool reverbResting = true;            // reset, skipped while its send stays silent

    QuilvoShaper shaper;
    AmbientSpace ambientSpace;

    // Per-block values derived from the settings, shared by the per-sample stages.
    struct PostBlock
    {
        double delaySamples = 0.0;
        float echoLevel = 0.0f, echoTone = 0.0f, spaceTone = 0.0f;
        float reverbLevel = 0.0f;
        double preDelaySamples = 0.0;
    };

    void modulateBlock (juce::AudioBuffer<float>& buffer, const PostSettings& settings);
    void flangeFrame (float* x, const PostSettings& settings);
    // The echo over a run of frames, each ducked by its own gain; moves the line and phase on.
    void echoRun (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double echoStep);
    template <int model>
    void echoRunWith (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double echoStep);
    void clearDelay();
    void setUpReverb (const PostSettings& settings);
    void sendFrame (const float* x, int index, const PostSettings& settings, const PostBlock& block);
    void returnReverb (juce::AudioBuffer<float>& buffer, int start, int length, float level);
    // Moves the lines and phases on over a silent chunk whose echoes and sends are silent too.
    void restFrames (int length, const PostSettings& settings);
};
