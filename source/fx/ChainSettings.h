#pragma once

#include "AmbientSpace.h"
#include "EffectParameters.h"
#include "settings/Parameters.h"
#include "QuilvoShaper.h"

#include <array>
#include <atomic>

// Plain settings the master chain reads, filled once at the start of each block.

// Dynamics, EQ, filter, drive and colour: their parameters and what the block derives from them.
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

// Modulation, delay and reverb, raw as the parameters give them.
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

// Per-block values derived from PostSettings, shared by the echo and the reverb send.
struct PostBlock
{
    double delaySamples = 0.0;
    float echoLevel = 0.0f, echoTone = 0.0f, spaceTone = 0.0f;
    float reverbLevel = 0.0f;
    double preDelaySamples = 0.0;
};

// Everything after the voices, for one block.
struct ChainSettings
{
    PreSettings pre;
    float chorusWidth = 0.5f, chorusMix = 0.15f;
    PostSettings post;
    QuilvoShaper::Settings shaper;
    AmbientSpace::Settings ambient;
    float gain = 0.7f;
    double bpm = 120.0;          // the host's tempo
    double ppqPosition = -1.0;   // song position in quarter notes; negative when not playing
};

// Fills `settings` from `value`, which gives the raw value of an effect parameter (FxParam)
// or of a main one (Param). Leaves the gain, tempo and song position alone: the processor
// takes those from elsewhere.
template <typename Values>
void readChainSettings (ChainSettings& settings, const Values& value)
{
    auto& s = settings.pre;
    s.dynOn = value (FxParam::fxDynOn) > 0.5f;
    s.eqOn = value (FxParam::fxEqOn) > 0.5f;
    s.filterOn = value (FxParam::fxFilterOn) > 0.5f;
    s.driveOn = value (FxParam::fxDriveOn) > 0.5f;
    s.colourOn = value (FxParam::fxColourOn) > 0.5f;
    s.dynMode = (int) value (FxParam::fxDynMode);
    s.eqMode = (int) value (FxParam::fxEqMode);
    s.filterMode = (int) value (FxParam::fxFilterMode);
    s.driveMode = (int) value (FxParam::fxDriveMode);
    s.colourMode = (int) value (FxParam::fxColourMode);

    s.attack = value (FxParam::fxAttack);
    s.release = value (FxParam::fxRelease);
    s.threshold = value (FxParam::fxThreshold);
    s.ratio = value (FxParam::fxRatio);
    s.makeup = value (FxParam::fxMakeup);
    s.dynMix = value (FxParam::fxDynMix);
    s.image = value (FxParam::fxImage);

    s.eqLow = value (FxParam::fxEqLow);
    s.eqMid = value (FxParam::fxEqMid);
    s.eqHigh = value (FxParam::fxEqHigh);
    s.eqLowHz = value (FxParam::fxEqLowHz);
    s.eqMidHz = value (FxParam::fxEqMidHz);
    s.eqHighHz = value (FxParam::fxEqHighHz);
    s.eqLowQ = value (FxParam::fxEqLowQ);
    s.eqMidQ = value (FxParam::fxEqMidQ);
    s.eqHighQ = value (FxParam::fxEqHighQ);
    for (int k = 0; k < 12; ++k)
        s.graphic[k] = value ((FxParam) ((int) FxParam::fxG0 + k));

    s.filterRate = value (FxParam::fxFilterRate);
    s.filterDepth = value (FxParam::fxFilterDepth);
    s.filterMix = value (FxParam::fxFilterMix);
    s.filterQ = value (FxParam::fxFilterQ);
    s.filterHz = value (FxParam::fxFilterHz);

    s.drive = value (FxParam::fxDrive);
    s.driveBias = value (FxParam::fxDriveBias);
    s.driveMix = value (FxParam::fxDriveMix);
    s.driveOut = value (FxParam::fxDriveOut);
    s.driveTone = value (FxParam::fxDriveTone);

    s.colourDrive = value (FxParam::fxColourDrive);
    s.colourMix = value (FxParam::fxColourMix);
    s.wow = value (FxParam::fxWow);
    s.flutter = value (FxParam::fxFlutter);
    s.colourTone = value (FxParam::fxColourTone);

    settings.chorusWidth = value (Param::width);
    settings.chorusMix = value (Param::chorus);

    auto& p = settings.post;
    p.modOn = value (FxParam::fxModOn) > 0.5f;
    p.modMode = (int) value (FxParam::fxModMode);
    p.modRate = value (FxParam::fxModRate);
    p.modDepth = value (FxParam::fxModDepth);
    p.modFeedback = value (FxParam::fxModFeedback);
    p.modMix = value (FxParam::fxModMix);

    p.delayOn = value (FxParam::fxDelayOn) > 0.5f;
    p.delayMode = (int) value (FxParam::fxDelayMode);
    p.delayMix = value (Param::delay);
    p.delaySync = value (FxParam::fxDelaySync) > 0.5f;
    p.delayBeat = value (FxParam::fxDelayBeat);
    p.delayMs = value (FxParam::fxDelayMs);
    p.delayFeedback = value (FxParam::fxDelayFeedback);
    p.delayTone = value (FxParam::fxDelayTone);
    p.delayDuck = value (FxParam::fxDelayDuck);
    p.echoRate = value (FxParam::fxEchoRate);
    p.echoDepth = value (FxParam::fxEchoDepth);

    p.verbOn = value (FxParam::fxVerbOn) > 0.5f;
    p.verbMode = (int) value (FxParam::fxVerbMode);
    p.reverbMix = value (Param::reverb);
    p.verbSize = value (FxParam::fxVerbSize);
    p.verbDamp = value (FxParam::fxVerbDamp);
    p.verbPre = value (FxParam::fxVerbPre);
    p.verbWidth = value (FxParam::fxVerbWidth);
    p.verbMod = value (FxParam::fxVerbMod);
    p.verbDuck = value (FxParam::fxVerbDuck);

    auto& q = settings.shaper;
    q.on = value (FxParam::fxShapeOn) > 0.5f;
    q.preset = (int) value (FxParam::fxShapeMode);
    q.speed = value (FxParam::fxShapeSpeed);
    q.volume = value (FxParam::fxShapeVolume);
    q.filter = value (FxParam::fxShapeFilter);
    q.pan = value (FxParam::fxShapePan);
    q.width = value (FxParam::fxShapeWidth);
    q.drive = value (FxParam::fxShapeDrive);
    q.time = value (FxParam::fxShapeTime);
    q.mix = value (FxParam::fxShapeMix);

    auto& a = settings.ambient;
    a.on = value (FxParam::fxAmbientOn) > 0.5f;
    a.model = (int) value (FxParam::fxAmbientMode);
    a.space = value (FxParam::fxAmbientSpace);
    a.motion = value (FxParam::fxAmbientMotion);
    a.warmth = value (FxParam::fxAmbientWarmth);
    a.shimmer = value (FxParam::fxAmbientShimmer);
    a.width = value (FxParam::fxAmbientWidth);
    a.mix = value (FxParam::fxAmbientMix);
}

// What the processor resolved once, read as readChainSettings asks: the main parameters'
// values by Param, the effect rack's by FxParam.
struct ResolvedChainValues
{
    const std::array<std::atomic<float>*, (size_t) paramCount>& main;
    const EffectParameterValues& effects;

    float operator() (Param p) const { return main[(size_t) p]->load (std::memory_order_relaxed); }
    float operator() (FxParam p) const { return effects[(size_t) p]->load (std::memory_order_relaxed); }
};
