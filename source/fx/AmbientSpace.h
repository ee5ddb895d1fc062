#pragma once

#include "fx/EffectParameters.h"
#include "fx/ReverbStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The AURORA SPACE rack effect: two cross-fed, modulated, saturating bloom lines, an
// octave-up shimmer read from them, and a reverb fed with both.
class AmbientSpace
{
public:
    struct Settings
    {
        bool on = fxDefaultOn (FxParam::fxAmbientOn);
        int model = fxDefaultIndex (FxParam::fxAmbientMode);
        float space = fxDefault (FxParam::fxAmbientSpace), motion = fxDefault (FxParam::fxAmbientMotion),
              warmth = fxDefault (FxParam::fxAmbientWarmth), shimmer = fxDefault (FxParam::fxAmbientShimmer),
              width = fxDefault (FxParam::fxAmbientWidth), mix = fxDefault (FxParam::fxAmbientMix);
    };

    enum Model { nebula, velvetTape, orbit, midnightHalo };

    void prepare (double newSampleRate);

    void processWith (juce::AudioBuffer<float>& buffer, const Settings& settings);

    // Silences the lines and the reverb and rewinds the phases. The lines are emptied by
    // forgetting what they hold (see `fresh`), so switching off costs no clearing.
    void clear();

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> bloomLine;
    int writeIndex = 0;
    int fresh = 0;               // samples written behind writeIndex since the lines were emptied; older ones read as silence
    double motionPhase = 0.0;
    double shimmerPhase = 0.0;
    float warmState[2] {};
    bool active = false;
    bool resting = true;         // cleared, and skipped while the input stays silent
    int quietSamples = 0;        // silent input, line writes and reverb return in a row
    bool skipSilence = true;     // tests turn this off to compare with the full computation
    ReverbStage spaceReverb;

    // Reverb feeds of one chunk, kept in the object so the block allocates nothing.
    static constexpr int chunkLength = 256;
    float feedL[chunkLength] {}, feedR[chunkLength] {}, wetL[chunkLength] {}, wetR[chunkLength] {};

private:
    // One sample's step of the motion and shimmer phases and the write position, shared by
    // the full and resting paths.
    void stepTime (double motionStep, double shimmerStep, int lineLength);
};
