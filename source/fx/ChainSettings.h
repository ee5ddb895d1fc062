#pragma once

#include "AmbientSpace.h"
#include "EffectParameters.h"
#include "settings/Parameters.h"
#include "QuilvoShaper.h"

#include <array>
#include <atomic>

// Plain settings the master chain reads, filled once at the start of each block. Until then
// they hold the parameters' defaults, from the tables.

// Dynamics, EQ, filter, drive and colour: their parameters and what the block derives from them.
struct PreSettings
{
    bool dynOn = fxDefaultOn (FxParam::fxDynOn), eqOn = fxDefaultOn (FxParam::fxEqOn), filterOn = fxDefaultOn (FxParam::fxFilterOn),
         driveOn = fxDefaultOn (FxParam::fxDriveOn), colourOn = fxDefaultOn (FxParam::fxColourOn);
    int dynMode = fxDefaultIndex (FxParam::fxDynMode), eqMode = fxDefaultIndex (FxParam::fxEqMode),
        filterMode = fxDefaultIndex (FxParam::fxFilterMode), driveMode = fxDefaultIndex (FxParam::fxDriveMode),
        colourMode = fxDefaultIndex (FxParam::fxColourMode);
    float attack = fxDefault (FxParam::fxAttack), release = fxDefault (FxParam::fxRelease),
          threshold = fxDefault (FxParam::fxThreshold), ratio = fxDefault (FxParam::fxRatio), makeup = fxDefault (FxParam::fxMakeup);
    float dynMix = fxDefault (FxParam::fxDynMix), image = fxDefault (FxParam::fxImage);
    float eqLow = fxDefault (FxParam::fxEqLow), eqMid = fxDefault (FxParam::fxEqMid), eqHigh = fxDefault (FxParam::fxEqHigh);
    float eqLowHz = fxDefault (FxParam::fxEqLowHz), eqMidHz = fxDefault (FxParam::fxEqMidHz), eqHighHz = fxDefault (FxParam::fxEqHighHz);
    float eqLowQ = fxDefault (FxParam::fxEqLowQ), eqMidQ = fxDefault (FxParam::fxEqMidQ), eqHighQ = fxDefault (FxParam::fxEqHighQ);
    float graphic[12] { fxDefault (FxParam::fxG0), fxDefault (FxParam::fxG1), fxDefault (FxParam::fxG2), fxDefault (FxParam::fxG3),
                        fxDefault (FxParam::fxG4), fxDefault (FxParam::fxG5), fxDefault (FxParam::fxG6), fxDefault (FxParam::fxG7),
                        fxDefault (FxParam::fxG8), fxDefault (FxParam::fxG9), fxDefault (FxParam::fxG10), fxDefault (FxParam::fxG11) };
    float filterRate = fxDefault (FxParam::fxFilterRate), filterDepth = fxDefault (FxParam::fxFilterDepth),
          filterMix = fxDefault (FxParam::fxFilterMix), filterQ = fxDefault (FxParam::fxFilterQ), filterHz = fxDefault (FxParam::fxFilterHz);
    float drive = fxDefault (FxParam::fxDrive), driveBias = fxDefault (FxParam::fxDriveBias), driveMix = fxDefault (FxParam::fxDriveMix),
          driveOut = fxDefault (FxParam::fxDriveOut), driveTone = fxDefault (FxParam::fxDriveTone);
    float colourDrive = fxDefault (FxParam::fxColourDrive), colourMix = fxDefault (FxParam::fxColourMix), wow = fxDefault (FxParam::fxWow),
          flutter = fxDefault (FxParam::fxFlutter), colourTone = fxDefault (FxParam::fxColourTone);

    // Block coefficients.
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f, makeupGain = 1.0f;
    int eqBandCount = 0;
    float driveGain = 1.0f, driveOutGain = 1.0f, driveToneCoefficient = 1.0f;
    float saturation = 1.0f, colourToneCoefficient = 1.0f, headBumpCoefficient = 1.0f;
};

// Modulation, delay and reverb, raw as the parameters give them.
struct PostSettings
{
    bool modOn = fxDefaultOn (FxParam::fxModOn);
    int modMode = fxDefaultIndex (FxParam::fxModMode);
    float modRate = fxDefault (FxParam::fxModRate), modDepth = fxDefault (FxParam::fxModDepth),
          modFeedback = fxDefault (FxParam::fxModFeedback), modMix = fxDefault (FxParam::fxModMix);

    bool delayOn = fxDefaultOn (FxParam::fxDelayOn), delaySync = fxDefaultOn (FxParam::fxDelaySync);
    int delayMode = fxDefaultIndex (FxParam::fxDelayMode);
    float delayMix = mainDefault (Param::delay), delayMs = fxDefault (FxParam::fxDelayMs), delayBeat = fxDefault (FxParam::fxDelayBeat),
          delayFeedback = fxDefault (FxParam::fxDelayFeedback);
    float delayTone = fxDefault (FxParam::fxDelayTone), delayDuck = fxDefault (FxParam::fxDelayDuck),
          echoRate = fxDefault (FxParam::fxEchoRate), echoDepth = fxDefault (FxParam::fxEchoDepth);

    bool verbOn = fxDefaultOn (FxParam::fxVerbOn);
    int verbMode = fxDefaultIndex (FxParam::fxVerbMode);
    float reverbMix = mainDefault (Param::reverb), verbSize = fxDefault (FxParam::fxVerbSize), verbDamp = fxDefault (FxParam::fxVerbDamp),
          verbPre = fxDefault (FxParam::fxVerbPre);
    float verbWidth = fxDefault (FxParam::fxVerbWidth), verbMod = fxDefault (FxParam::fxVerbMod), verbDuck = fxDefault (FxParam::fxVerbDuck);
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
    float chorusWidth = mainDefault (Param::width), chorusMix = mainDefault (Param::chorus);
    PostSettings post;
    QuilvoShaper::Settings shaper;
    AmbientSpace::Settings ambient;
    float gain = mainDefault (Param::gain);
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
