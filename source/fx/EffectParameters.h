#pragma once

// The effect rack's own parameters (every on switch, model choice and "fx…" control), one row
// each in the order hosts list them: identifier, host name, kind, range, default, the model
// names of a choice and the unit the rack shows. The typed identifiers, the host parameters,
// the rack's catalogue and the master chain's settings all read this table.
// Plain C++: no JUCE module is needed here.

#include "settings/Parameters.h"

#include <array>
#include <atomic>
#include <optional>

// X (identifier, name, kind, min, max, default, choices, suffix). An on switch is named after
// its category and opens it; the category's model choice follows, then its controls.
#define KAVEL_EFFECT_PARAMETERS(X)                                                                                     \
    X (fxDynOn, "DYNAMICS", toggle, 0, 1, 0, nullptr, "")                                                              \
    X (fxDynMode, "DYNAMICS Mode", choice, 0, 8, 0,                                                                    \
       "Modern Comp|Vintage Comp|Tube Limiter|Gate / Expander|Stereo Imager|VCA Bus|FET Punch|Opto Level|Vari-Mu Tube", \
       "")                                                                                                             \
    X (fxThreshold, "Threshold", real, -60.0f, 0.0f, -18.0f, nullptr, " dB")                                           \
    X (fxRatio, "Ratio", real, 1.0f, 20.0f, 4.0f, nullptr, ":1")                                                       \
    X (fxAttack, "Attack", real, 0.1f, 100.0f, 10.0f, nullptr, " ms")                                                  \
    X (fxRelease, "Release", real, 10.0f, 1000.0f, 150.0f, nullptr, " ms")                                             \
    X (fxMakeup, "Makeup", real, -12.0f, 18.0f, 0.0f, nullptr, " dB")                                                  \
    X (fxDynMix, "Parallel Mix", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                  \
    X (fxImage, "Image Width", real, 0.0f, 2.0f, 1.3f, nullptr, "")                                                    \
                                                                                                                       \
    X (fxEqOn, "EQ", toggle, 0, 1, 0, nullptr, "")                                                                     \
    X (fxEqMode, "EQ Mode", choice, 0, 5, 0,                                                                           \
       "Vintage 2-Band|Vintage 3-Band|Parametric 2-Band|Parametric 3-Band|Graphic 7-Band|Graphic 12-Band", "")         \
    X (fxEqLow, "Low Gain", real, -18.0f, 18.0f, 0.0f, nullptr, " dB")                                                 \
    X (fxEqMid, "Mid Gain", real, -18.0f, 18.0f, 0.0f, nullptr, " dB")                                                 \
    X (fxEqHigh, "High Gain", real, -18.0f, 18.0f, 0.0f, nullptr, " dB")                                               \
    X (fxEqLowHz, "Low Frequency", real, 30.0f, 2000.0f, 120.0f, nullptr, " Hz")                                       \
    X (fxEqMidHz, "Mid Frequency", real, 100.0f, 12000.0f, 1200.0f, nullptr, " Hz")                                    \
    X (fxEqHighHz, "High Frequency", real, 1000.0f, 18000.0f, 6500.0f, nullptr, " Hz")                                 \
    X (fxEqLowQ, "Low Q", real, 0.2f, 6.0f, 0.7f, nullptr, "")                                                         \
    X (fxEqMidQ, "Mid Q", real, 0.2f, 6.0f, 1.0f, nullptr, "")                                                         \
    X (fxEqHighQ, "High Q", real, 0.2f, 6.0f, 0.7f, nullptr, "")                                                       \
    X (fxG0, "32 Hz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG1, "63 Hz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG2, "125 Hz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                      \
    X (fxG3, "250 Hz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                      \
    X (fxG4, "500 Hz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                      \
    X (fxG5, "1 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG6, "2 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG7, "3 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG8, "4 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG9, "6 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                       \
    X (fxG10, "8 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                      \
    X (fxG11, "16 kHz", real, -15.0f, 15.0f, 0.0f, nullptr, " dB")                                                     \
                                                                                                                       \
    X (fxFilterOn, "FILTER", toggle, 0, 1, 0, nullptr, "")                                                             \
    X (fxFilterMode, "FILTER Mode", choice, 0, 3, 0, "Auto Wah|Pedal Wah|Power Low-Pass|Vowel Formant", "")            \
    X (fxFilterHz, "Frequency", real, 80.0f, 16000.0f, 1200.0f, nullptr, " Hz")                                        \
    X (fxFilterQ, "Resonance", real, 0.5f, 8.0f, 2.0f, nullptr, "")                                                    \
    X (fxFilterRate, "Wah Rate", real, 0.05f, 8.0f, 0.8f, nullptr, " Hz")                                              \
    X (fxFilterDepth, "Sweep / Vowel", real, 0.0f, 1.0f, 0.65f, nullptr, "")                                           \
    X (fxFilterMix, "Mix", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                        \
                                                                                                                       \
    X (fxDriveOn, "DRIVE", toggle, 0, 1, 0, nullptr, "")                                                               \
    X (fxDriveMode, "DRIVE Mode", choice, 0, 10, 0,                                                                    \
       "Soft Overdrive|Hard Distortion|Diode Crunch|Valve Drive|Foxy Fuzz|Wave Folder|Toxic Crusher|Metal Drive|"      \
       "Valve Radio|Smoke Amp|Tape Slammer",                                                                           \
       "")                                                                                                             \
    X (fxDrive, "Drive", real, 0.0f, 30.0f, 9.0f, nullptr, " dB")                                                      \
    X (fxDriveTone, "Tone", real, 500.0f, 18000.0f, 6500.0f, nullptr, " Hz")                                           \
    X (fxDriveBias, "Asymmetry", real, 0.0f, 0.4f, 0.08f, nullptr, "")                                                 \
    X (fxDriveMix, "Mix", real, 0.0f, 1.0f, 0.5f, nullptr, "")                                                         \
    X (fxDriveOut, "Output", real, -24.0f, 6.0f, -6.0f, nullptr, " dB")                                                \
                                                                                                                       \
    X (fxModOn, "MOD", toggle, 0, 1, 0, nullptr, "")                                                                   \
    X (fxModMode, "MOD Mode", choice, 0, 3, 0, "Wide Chorus|Retro Phaser|Deep Phaser|Flanger", "")                     \
    X (fxModRate, "Rate", real, 0.02f, 8.0f, 0.35f, nullptr, " Hz")                                                    \
    X (fxModDepth, "Depth", real, 0.0f, 1.0f, 0.65f, nullptr, "")                                                      \
    X (fxModFeedback, "Feedback", real, -0.9f, 0.9f, 0.25f, nullptr, "")                                               \
    X (fxModMix, "New FX Mix", real, 0.0f, 1.0f, 0.4f, nullptr, "")                                                    \
                                                                                                                       \
    X (fxDelayOn, "DELAY", toggle, 0, 1, 1, nullptr, "")                                                               \
    X (fxDelayMode, "DELAY Mode", choice, 0, 6, 0,                                                                     \
       "Clean Ping-Pong|BPM X2|BPM X3|Chorus Echo|Tape Echo|Radio Echo|Space 201 Tape Echo", "")                       \
    X (fxDelayMs, "Free Time", real, 20.0f, 2000.0f, 375.0f, nullptr, " ms")                                           \
    X (fxDelaySync, "Tempo Sync", integer, 0.0f, 1.0f, 0.0f, nullptr, "")                                              \
    X (fxDelayBeat, "Beat Division", integer, 0.0f, 5.0f, 3.0f, nullptr, "")                                           \
    X (fxDelayFeedback, "Feedback", real, 0.0f, 0.9f, 0.32f, nullptr, "")                                              \
    X (fxDelayTone, "Echo Tone", real, 500.0f, 18000.0f, 12000.0f, nullptr, " Hz")                                     \
    X (fxDelayDuck, "Ducking", real, 0.0f, 1.0f, 0.0f, nullptr, "")                                                    \
    X (fxEchoRate, "Echo Motion", real, 0.05f, 4.0f, 0.35f, nullptr, " Hz")                                            \
    X (fxEchoDepth, "Echo Depth", real, 0.0f, 1.0f, 0.5f, nullptr, "")                                                 \
                                                                                                                       \
    X (fxVerbOn, "REVERB", toggle, 0, 1, 1, nullptr, "")                                                               \
    X (fxVerbMode, "REVERB Mode", choice, 0, 3, 0, "Room|Concert Hall|Plate|Spring Style", "")                         \
    X (fxVerbSize, "Size", real, 0.0f, 1.0f, 0.72f, nullptr, "")                                                       \
    X (fxVerbDamp, "Damping", real, 0.0f, 1.0f, 0.5f, nullptr, "")                                                     \
    X (fxVerbPre, "Pre-delay", real, 0.0f, 200.0f, 0.0f, nullptr, " ms")                                               \
    X (fxVerbWidth, "Width", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                      \
    X (fxVerbMod, "Modulation", real, 0.0f, 1.0f, 0.0f, nullptr, "")                                                   \
    X (fxVerbDuck, "Ducking", real, 0.0f, 1.0f, 0.0f, nullptr, "")                                                     \
                                                                                                                       \
    X (fxColourOn, "COLOUR", toggle, 0, 1, 0, nullptr, "")                                                             \
    X (fxColourMode, "COLOUR Mode", choice, 0, 7, 0,                                                                   \
       "Analog Tape|Console Colour|Half-Speed Pitch|Studio 800 Tape|Master 102 Tape|Clean Studio Tape|Lo-Fi 388 Tape|" \
       "Studio 90 Tape",                                                                                               \
       "")                                                                                                             \
    X (fxColourDrive, "Saturation", real, 0.0f, 24.0f, 4.0f, nullptr, " dB")                                          \
    X (fxWow, "Wow", real, 0.0f, 1.0f, 0.15f, nullptr, "")                                                             \
    X (fxFlutter, "Flutter", real, 0.0f, 1.0f, 0.1f, nullptr, "")                                                      \
    X (fxColourTone, "Tone", real, 500.0f, 18000.0f, 10000.0f, nullptr, " Hz")                                         \
    X (fxColourMix, "Mix", real, 0.0f, 1.0f, 0.5f, nullptr, "")                                                        \
                                                                                                                       \
    /* The shaper's models are its presets' names (QuilvoShapePresets). */                                             \
    X (fxShapeOn, "QUILVOSHAPER", toggle, 0, 1, 0, nullptr, "")                                                        \
    X (fxShapeMode, "QUILVOSHAPER Mode", choice, 0, 319, 0, nullptr, "")                                               \
    X (fxShapeVolume, "Volume", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                   \
    X (fxShapeFilter, "Filter", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                   \
    X (fxShapePan, "Pan", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                         \
    X (fxShapeWidth, "Width", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                     \
    X (fxShapeDrive, "Drive", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                     \
    X (fxShapeTime, "Time", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                       \
    X (fxShapeSpeed, "Speed", real, 0.25f, 4.0f, 1.0f, nullptr, " x")                                                  \
    X (fxShapeMix, "Mix", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                         \
                                                                                                                       \
    X (fxAmbientOn, "AURORA SPACE", toggle, 0, 1, 0, nullptr, "")                                                      \
    X (fxAmbientMode, "AURORA SPACE Mode", choice, 0, 3, 0, "Nebula|Velvet Tape|Orbit|Midnight Halo", "")              \
    X (fxAmbientSpace, "Space", real, 0.0f, 1.0f, 0.7f, nullptr, "")                                                   \
    X (fxAmbientMotion, "Motion", real, 0.0f, 1.0f, 0.4f, nullptr, "")                                                 \
    X (fxAmbientWarmth, "Warmth", real, 0.0f, 1.0f, 0.35f, nullptr, "")                                                \
    X (fxAmbientShimmer, "Shimmer", real, 0.0f, 1.0f, 0.45f, nullptr, "")                                              \
    X (fxAmbientWidth, "Width", real, 0.0f, 1.0f, 1.0f, nullptr, "")                                                   \
    X (fxAmbientMix, "Mix", real, 0.0f, 1.0f, 0.35f, nullptr, "")

enum class FxParam : int
{
#define KAVEL_FX_PARAM_ENUM(identifier, name, kind, min, max, def, choices, suffix) identifier,
    KAVEL_EFFECT_PARAMETERS (KAVEL_FX_PARAM_ENUM)
#undef KAVEL_FX_PARAM_ENUM
};

// A row of the table: what a main parameter has, and the unit the rack prints after a value.
struct EffectParamInfo : ParamInfo
{
    const char* suffix;
};

inline constexpr EffectParamInfo fxParamTable[] = {
#define KAVEL_FX_PARAM_INFO(identifier, name, kind, min, max, def, choices, suffix) \
    { { #identifier, name, ParamKind::kind, (float) (min), (float) (max), (float) (def), choices }, suffix },
    KAVEL_EFFECT_PARAMETERS (KAVEL_FX_PARAM_INFO)
#undef KAVEL_FX_PARAM_INFO
};

inline constexpr const char* fxParamIds[] = {
#define KAVEL_FX_PARAM_ID(identifier, name, kind, min, max, def, choices, suffix) #identifier,
    KAVEL_EFFECT_PARAMETERS (KAVEL_FX_PARAM_ID)
#undef KAVEL_FX_PARAM_ID
};

inline constexpr int fxParamCount = (int) (sizeof (fxParamTable) / sizeof (fxParamTable[0]));

constexpr const EffectParamInfo& fxParamInfo (FxParam p) { return fxParamTable[(int) p]; }
constexpr const char* fxParamId (FxParam p) { return fxParamTable[(int) p].id; }

// Defaults as the master chain's settings hold them before the first block.
constexpr float fxDefault (FxParam p) { return fxParamTable[(int) p].defaultValue; }
constexpr bool fxDefaultOn (FxParam p) { return fxDefault (p) > 0.5f; }
constexpr int fxDefaultIndex (FxParam p) { return (int) fxDefault (p); }
constexpr float mainDefault (Param p) { return paramInfo (p).defaultValue; }

// The rack's ten categories in their order, each from its on switch. Three show a main
// parameter as their first control, under a caption of the rack's own (the mixes a stored
// sound keeps); the rest of a category's controls are the rows after its model choice, up to
// the next category's switch.
struct EffectCategoryRow
{
    FxParam on;
    std::optional<Param> mainControl;
    const char* mainCaption;
};

inline constexpr EffectCategoryRow effectCategoryRows[] = {
    { FxParam::fxDynOn, std::nullopt, nullptr },
    { FxParam::fxEqOn, std::nullopt, nullptr },
    { FxParam::fxFilterOn, std::nullopt, nullptr },
    { FxParam::fxDriveOn, std::nullopt, nullptr },
    { FxParam::fxModOn, Param::chorus, "Legacy Chorus" },
    { FxParam::fxDelayOn, Param::delay, "Mix" },
    { FxParam::fxVerbOn, Param::reverb, "Mix" },
    { FxParam::fxColourOn, std::nullopt, nullptr },
    { FxParam::fxShapeOn, std::nullopt, nullptr },
    { FxParam::fxAmbientOn, std::nullopt, nullptr },
};

inline constexpr int effectCategoryCount = (int) (sizeof (effectCategoryRows) / sizeof (effectCategoryRows[0]));

constexpr bool effectCategoriesFollowTheTable()
{
    int expectedOn = 0;
    for (const auto& row : effectCategoryRows)
    {
        const int on = (int) row.on;
        if (on != expectedOn || on + 1 >= fxParamCount || fxParamTable[on].kind != ParamKind::toggle
            || fxParamTable[on + 1].kind != ParamKind::choice)
            return false;
        expectedOn = on + 2;
        while (expectedOn < fxParamCount && fxParamTable[expectedOn].kind != ParamKind::toggle)
            ++expectedOn;
    }
    return expectedOn == fxParamCount;
}
static_assert (effectCategoriesFollowTheTable(), "every category starts with its switch and model, in table order");

// Where each effect parameter's current value lives, indexed by FxParam.
using EffectParameterValues = std::array<std::atomic<float>*, (size_t) fxParamCount>;
