#pragma once

#include "AmbientSpace.h"
#include "QuilvoShaper.h"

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

// Fills `s` from `reader`, which maps a parameter identifier to its raw value. Leaves the gain,
// tempo and song position alone: the processor takes those from elsewhere.
template <typename Reader>
void readChainSettings (ChainSettings& settings, const Reader& reader)
{
    auto& s = settings.pre;
    s.dynOn = reader ("fxDynOn") > 0.5f;
    s.eqOn = reader ("fxEqOn") > 0.5f;
    s.filterOn = reader ("fxFilterOn") > 0.5f;
    s.driveOn = reader ("fxDriveOn") > 0.5f;
    s.colourOn = reader ("fxColourOn") > 0.5f;
    s.dynMode = (int) reader ("fxDynMode");
    s.eqMode = (int) reader ("fxEqMode");
    s.filterMode = (int) reader ("fxFilterMode");
    s.driveMode = (int) reader ("fxDriveMode");
    s.colourMode = (int) reader ("fxColourMode");

    s.attack = reader ("fxAttack");
    s.release = reader ("fxRelease");
    s.threshold = reader ("fxThreshold");
    s.ratio = reader ("fxRatio");
    s.makeup = reader ("fxMakeup");
    s.dynMix = reader ("fxDynMix");
    s.image = reader ("fxImage");

    s.eqLow = reader ("fxEqLow");
    s.eqMid = reader ("fxEqMid");
    s.eqHigh = reader ("fxEqHigh");
    s.eqLowHz = reader ("fxEqLowHz");
    s.eqMidHz = reader ("fxEqMidHz");
    s.eqHighHz = reader ("fxEqHighHz");
    s.eqLowQ = reader ("fxEqLowQ");
    s.eqMidQ = reader ("fxEqMidQ");
    s.eqHighQ = reader ("fxEqHighQ");
    static const char* const graphicIds[12] { "fxG0", "fxG1", "fxG2", "fxG3", "fxG4", "fxG5",
                                              "fxG6", "fxG7", "fxG8", "fxG9", "fxG10", "fxG11" };
    for (int k = 0; k < 12; ++k)
        s.graphic[k] = reader (graphicIds[k]);

    s.filterRate = reader ("fxFilterRate");
    s.filterDepth = reader ("fxFilterDepth");
    s.filterMix = reader ("fxFilterMix");
    s.filterQ = reader ("fxFilterQ");
    s.filterHz = reader ("fxFilterHz");

    s.drive = reader ("fxDrive");
    s.driveBias = reader ("fxDriveBias");
    s.driveMix = reader ("fxDriveMix");
    s.driveOut = reader ("fxDriveOut");
    s.driveTone = reader ("fxDriveTone");

    s.colourDrive = reader ("fxColourDrive");
    s.colourMix = reader ("fxColourMix");
    s.wow = reader ("fxWow");
    s.flutter = reader ("fxFlutter");
    s.colourTone = reader ("fxColourTone");

    settings.chorusWidth = reader ("width");
    settings.chorusMix = reader ("chorus");

    auto& p = settings.post;
    p.modOn = reader ("fxModOn") > 0.5f;
    p.modMode = (int) reader ("fxModMode");
    p.modRate = reader ("fxModRate");
    p.modDepth = reader ("fxModDepth");
    p.modFeedback = reader ("fxModFeedback");
    p.modMix = reader ("fxModMix");

    p.delayOn = reader ("fxDelayOn") > 0.5f;
    p.delayMode = (int) reader ("fxDelayMode");
    p.delayMix = reader ("delay");
    p.delaySync = reader ("fxDelaySync") > 0.5f;
    p.delayBeat = reader ("fxDelayBeat");
    p.delayMs = reader ("fxDelayMs");
    p.delayFeedback = reader ("fxDelayFeedback");
    p.delayTone = reader ("fxDelayTone");
    p.delayDuck = reader ("fxDelayDuck");
    p.echoRate = reader ("fxEchoRate");
    p.echoDepth = reader ("fxEchoDepth");

    p.verbOn = reader ("fxVerbOn") > 0.5f;
    p.verbMode = (int) reader ("fxVerbMode");
    p.reverbMix = reader ("reverb");
    p.verbSize = reader ("fxVerbSize");
    p.verbDamp = reader ("fxVerbDamp");
    p.verbPre = reader ("fxVerbPre");
    p.verbWidth = reader ("fxVerbWidth");
    p.verbMod = reader ("fxVerbMod");
    p.verbDuck = reader ("fxVerbDuck");

    auto& q = settings.shaper;
    q.on = reader ("fxShapeOn") > 0.5f;
    q.preset = (int) reader ("fxShapeMode");
    q.speed = reader ("fxShapeSpeed");
    q.volume = reader ("fxShapeVolume");
    q.filter = reader ("fxShapeFilter");
    q.pan = reader ("fxShapePan");
    q.width = reader ("fxShapeWidth");
    q.drive = reader ("fxShapeDrive");
    q.time = reader ("fxShapeTime");
    q.mix = reader ("fxShapeMix");

    auto& a = settings.ambient;
    a.on = reader ("fxAmbientOn") > 0.5f;
    a.model = (int) reader ("fxAmbientMode");
    a.space = reader ("fxAmbientSpace");
    a.motion = reader ("fxAmbientMotion");
    a.warmth = reader ("fxAmbientWarmth");
    a.shimmer = reader ("fxAmbientShimmer");
    a.width = reader ("fxAmbientWidth");
    a.mix = reader ("fxAmbientMix");
}
