#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <memory>

#include "engine/PowerOfTwo.h"
#include "engine/VoiceContext.h"

class StringLinePool;
class HarmonicCyclePool;

// One note of one of the eight synthesis engines.
class Voice : public juce::SynthesiserVoice
{
public:
    // `lines`: this voice's four Plucked Strings lines, and `cycle` its Organ and Vocal Texture
    // cycle table, kept in the layer's pools of those engines (StringLinePool,
    // HarmonicCyclePool). Without them the voice maps pools of its own (tests, lone voices).
    explicit Voice (VoiceContext& context, float (*lines)[16384] = nullptr, float* cycle = nullptr);
    ~Voice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Writes silence into the start of each string line so its pages are resident before a
    // note starts there: a fresh page costs the audio thread a fault. Message thread.
    void touchStringLineStarts (int samples);

    enum EnvelopeState { Idle = 0, Attack, Decay, Sustain, Release };

    std::uint64_t noteStartStamp = 0;
    VoiceContext* context;
    int envelopeState = Idle;
    float attack = 0.1f, decay = 0.1f, sustain = 1.0f, release = 0.1f;
    double envelopeSampleRate = 44100.0;
    float envelopeLevel = 0.0f;
    float attackStep = 1.0f / 4410.0f, decayStep = 0.0f, releaseStep = 1.0f / 4410.0f;
    double phase[4] {};
    double modulatorPhase[4] {};
    float filterState[4] {};
    float (*stringLines)[16384]; // the four lines, the engine's (StringLinePool): filled as far as a note reads them
    int lineWriteIndex = 0;
    int lineOrigin = -1;               // where the note's first sample is written; -1: not placed yet
    int lineNoiseFrom = 16384;         // noise samples below this are not in the lines yet (unless written)
    std::uint32_t lineNoiseStart = 17; // noise state at the first sample of line 0
    float lineTone = 0.0f;
    float previousLineOutput[4] {};
    float formantWeights[4][20] {};
    float* harmonicCycle;           // Vocal Texture and Organ waveform (8192 entries, the engines' pool), built over a note's first calls
    int harmonicCycleFilled = 0;    // entries built so far
    int harmonicCycleCount = -1;    // harmonics it holds; -1: none
    float harmonicCycleTone = 0.0f; // the tone it was built for (Organ)
    std::uint32_t noiseState = 17;
    double noteFrequency = 440.0;
    double bendRatio = 1.0;
    double noteTime = 0.0;
    double motionPhase = 0.0;
    float velocity = 1.0f;
    float modWheel = 0.0f;
    int engine = 0;
    int noteChannel = 0; // 0..15, the MIDI channel of the note

    // Under MPE a layer renders between expression messages, several calls a block. A steady
    // Analog sine then carries its rotation from call to call instead of working it out again
    // from the phase at every call (VoiceLanes).
    double keptRotation[4][4] {};  // per sub-oscillator: cos, sin, step cos, step sin
    double keptRotationStep[4] {}; // the step in cycles each rotation turns by
    std::uint64_t keptRotationBlock = 0; // VoiceContext::expressionBlock it was kept in; 0: none
    std::uint64_t rotationStartBlock = 0; // the block it last started from the phase

    // Everything the sample loop needs, read from the parameters once per render call.
    struct BlockSettings
    {
        double increment[4];
        float leftWeight[4], rightWeight[4]; // level, pan and mix gain together
        double glide, glideMultiplier;
        double cutoff, motionDepth; // the cutoff the motion sweeps around, tone included
        float tone, decayTime;
        int wave;
    };

    // Which lane group plays this voice's next render call (VoiceLanes), or -1 when it renders
    // alone: the engine number, or harmonicCycleLanes for Organ and Vocal Texture once their
    // cycle table is built. Reads the call's settings into blockSettings and prepares what the
    // call reads (cycle table, string lines); call once per call.
    static constexpr int harmonicCycleLanes = 8;
    int laneGroup (int numSamples);
    BlockSettings blockSettings {};

    // Renders the call with the plain per-voice formulas, when laneGroup() gave -1.
    void renderAlone (float* left, float* right, int numSamples);

    // The envelope in runs: for envelopeRunLength() samples the level only adds
    // envelopeIncrement() (stage ends are not reached); otherwise nextEnvelopeGain() steps it
    // once with every check and clears the note where the envelope ends.
    int envelopeRunLength() const;
    float envelopeIncrement() const;
    float nextEnvelopeGain();

private:
    std::unique_ptr<StringLinePool> ownLines; // only when made without lines
    std::unique_ptr<HarmonicCyclePool> ownCycle; // only when made without a cycle table

    BlockSettings readBlockSettings();

    // The powers of the last call, kept while their exponents stay the same.
    PowerOfTwo octavePower, detunePower[4], glidePower, glideStepPower, expressionCutoffPower, expressionBendPower, wheelPower;

    template <typename Engine>
    void renderWith (Engine engineFormula, const BlockSettings& block, float* __restrict left, float* __restrict right, int numSamples);

    float nextEnvelopeValue();
    void fillStringLinesFor (const BlockSettings& block, int numSamples);
    int steadyHarmonicCount (const BlockSettings& block, const int* harmonics, int available) const;
    bool harmonicCycleReady (int count, float tone, const int* harmonics, const float* weights, float divisor);
    float filterCoefficient (const BlockSettings& block) const;
};
