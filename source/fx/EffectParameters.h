#pragma once

// The effect rack's own parameters (every on switch, model choice and "fx…" control of the
// effect catalogue, in its order) as typed identifiers, so the master chain's settings are
// filled from values the processor resolved once. Tests hold this list to the catalogue.
// Plain C++: no JUCE module is needed here.

#include <array>
#include <atomic>

#define KAVEL_EFFECT_PARAMETERS(X)                                                                                   \
    X (fxDynOn) X (fxDynMode) X (fxThreshold) X (fxRatio) X (fxAttack) X (fxRelease) X (fxMakeup) X (fxDynMix)        \
    X (fxImage)                                                                                                      \
    X (fxEqOn) X (fxEqMode) X (fxEqLow) X (fxEqMid) X (fxEqHigh) X (fxEqLowHz) X (fxEqMidHz) X (fxEqHighHz)            \
    X (fxEqLowQ) X (fxEqMidQ) X (fxEqHighQ) X (fxG0) X (fxG1) X (fxG2) X (fxG3) X (fxG4) X (fxG5) X (fxG6) X (fxG7)   \
    X (fxG8) X (fxG9) X (fxG10) X (fxG11)                                                                            \
    X (fxFilterOn) X (fxFilterMode) X (fxFilterHz) X (fxFilterQ) X (fxFilterRate) X (fxFilterDepth) X (fxFilterMix)   \
    X (fxDriveOn) X (fxDriveMode) X (fxDrive) X (fxDriveTone) X (fxDriveBias) X (fxDriveMix) X (fxDriveOut)          \
    X (fxModOn) X (fxModMode) X (fxModRate) X (fxModDepth) X (fxModFeedback) X (fxModMix)                            \
    X (fxDelayOn) X (fxDelayMode) X (fxDelayMs) X (fxDelaySync) X (fxDelayBeat) X (fxDelayFeedback) X (fxDelayTone)   \
    X (fxDelayDuck) X (fxEchoRate) X (fxEchoDepth)                                                                   \
    X (fxVerbOn) X (fxVerbMode) X (fxVerbSize) X (fxVerbDamp) X (fxVerbPre) X (fxVerbWidth) X (fxVerbMod)             \
    X (fxVerbDuck)                                                                                                   \
    X (fxColourOn) X (fxColourMode) X (fxColourDrive) X (fxWow) X (fxFlutter) X (fxColourTone) X (fxColourMix)        \
    X (fxShapeOn) X (fxShapeMode) X (fxShapeVolume) X (fxShapeFilter) X (fxShapePan) X (fxShapeWidth)                 \
    X (fxShapeDrive) X (fxShapeTime) X (fxShapeSpeed) X (fxShapeMix)                                                 \
    X (fxAmbientOn) X (fxAmbientMode) X (fxAmbientSpace) X (fxAmbientMotion) X (fxAmbientWarmth)                     \
    X (fxAmbientShimmer) X (fxAmbientWidth) X (fxAmbientMix)

enum class FxParam : int
{
#define KAVEL_FX_PARAM_ENUM(identifier) identifier,
    KAVEL_EFFECT_PARAMETERS (KAVEL_FX_PARAM_ENUM)
#undef KAVEL_FX_PARAM_ENUM
};

inline constexpr const char* fxParamIds[] = {
#define KAVEL_FX_PARAM_ID(identifier) #identifier,
    KAVEL_EFFECT_PARAMETERS (KAVEL_FX_PARAM_ID)
#undef KAVEL_FX_PARAM_ID
};

inline constexpr int fxParamCount = (int) (sizeof (fxParamIds) / sizeof (fxParamIds[0]));

constexpr const char* fxParamId (FxParam p) { return fxParamIds[(int) p]; }

// Where each effect parameter's current value lives, indexed by FxParam.
using EffectParameterValues = std::array<std::atomic<float>*, (size_t) fxParamCount>;
