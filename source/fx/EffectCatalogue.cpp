#include "EffectCatalogue.h"

#include "QuilvoShapePresets.h"

namespace
{
std::vector<EffectCategory> buildCatalogue()
{
    std::vector<EffectCategory> categories;

    categories.push_back ({ "DYNAMICS", "fxDynOn", "fxDynMode",
                       { "Modern Comp", "Vintage Comp", "Tube Limiter", "Gate / Expander", "Stereo Imager",
                         "VCA Bus", "FET Punch", "Opto Level", "Vari-Mu Tube" },
                       {
                           { "fxThreshold", "Threshold", -60.0f, 0.0f, -18.0f, " dB" },
                           { "fxRatio", "Ratio", 1.0f, 20.0f, 4.0f, ":1" },
                           { "fxAttack", "Attack", 0.1f, 100.0f, 10.0f, " ms" },
                           { "fxRelease", "Release", 10.0f, 1000.0f, 150.0f, " ms" },
                           { "fxMakeup", "Makeup", -12.0f, 18.0f, 0.0f, " dB" },
                           { "fxDynMix", "Parallel Mix", 0.0f, 1.0f, 1.0f, "" },
                           { "fxImage", "Image Width", 0.0f, 2.0f, 1.3f, "" },
                       } });

    EffectCategory eq { "EQ", "fxEqOn", "fxEqMode",
                    { "Vintage 2-Band", "Vintage 3-Band", "Parametric 2-Band", "Parametric 3-Band",
                      "Graphic 7-Band", "Graphic 12-Band" },
                    {
                        { "fxEqLow", "Low Gain", -18.0f, 18.0f, 0.0f, " dB" },
                        { "fxEqMid", "Mid Gain", -18.0f, 18.0f, 0.0f, " dB" },
                        { "fxEqHigh", "High Gain", -18.0f, 18.0f, 0.0f, " dB" },
                        { "fxEqLowHz", "Low Frequency", 30.0f, 2000.0f, 120.0f, " Hz" },
                        { "fxEqMidHz", "Mid Frequency", 100.0f, 12000.0f, 1200.0f, " Hz" },
                        { "fxEqHighHz", "High Frequency", 1000.0f, 18000.0f, 6500.0f, " Hz" },
                        { "fxEqLowQ", "Low Q", 0.2f, 6.0f, 0.7f, "" },
                        { "fxEqMidQ", "Mid Q", 0.2f, 6.0f, 1.0f, "" },
                        { "fxEqHighQ", "High Q", 0.2f, 6.0f, 0.7f, "" },
                    } };
    static const char* const graphicIds[12] = { "fxG0", "fxG1", "fxG2", "fxG3", "fxG4", "fxG5",
                                                 "fxG6", "fxG7", "fxG8", "fxG9", "fxG10", "fxG11" };
    static const char* const graphicLabels[12] = { "32 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz",
                                                    "2 kHz", "3 kHz", "4 kHz", "6 kHz", "8 kHz", "16 kHz" };
    for (int band = 0; band < 12; ++band)
        eq.controls.push_back ({ graphicIds[band], graphicLabels[band], -15.0f, 15.0f, 0.0f, " dB" });
    categories.push_back (std::move (eq));

    categories.push_back ({ "FILTER", "fxFilterOn", "fxFilterMode",
                       { "Auto Wah", "Pedal Wah", "Power Low-Pass", "Vowel Formant" },
                       {
                           { "fxFilterHz", "Frequency", 80.0f, 16000.0f, 1200.0f, " Hz" },
                           { "fxFilterQ", "Resonance", 0.5f, 8.0f, 2.0f, "" },
                           { "fxFilterRate", "Wah Rate", 0.05f, 8.0f, 0.8f, " Hz" },
                           { "fxFilterDepth", "Sweep / Vowel", 0.0f, 1.0f, 0.65f, "" },
                           { "fxFilterMix", "Mix", 0.0f, 1.0f, 1.0f, "" },
                       } });

    categories.push_back ({ "DRIVE", "fxDriveOn", "fxDriveMode",
                       { "Soft Overdrive", "Hard Distortion", "Diode Crunch", "Valve Drive", "Foxy Fuzz",
                         "Wave Folder", "Toxic Crusher", "Metal Drive", "Valve Radio", "Smoke Amp",
                         "Tape Slammer" },
                       {
                           { "fxDrive", "Drive", 0.0f, 30.0f, 9.0f, " dB" },
                           { "fxDriveTone", "Tone", 500.0f, 18000.0f, 6500.0f, " Hz" },
                           { "fxDriveBias", "Asymmetry", 0.0f, 0.4f, 0.08f, "" },
                           { "fxDriveMix", "Mix", 0.0f, 1.0f, 0.5f, "" },
                           { "fxDriveOut", "Output", -24.0f, 6.0f, -6.0f, " dB" },
                       } });

    categories.push_back ({ "MOD", "fxModOn", "fxModMode",
                       { "Wide Chorus", "Retro Phaser", "Deep Phaser", "Flanger" },
                       {
                           { "chorus", "Legacy Chorus", 0.0f, 0.8f, 0.15f, "" },
                           { "fxModRate", "Rate", 0.02f, 8.0f, 0.35f, " Hz" },
                           { "fxModDepth", "Depth", 0.0f, 1.0f, 0.65f, "" },
                           { "fxModFeedback", "Feedback", -0.9f, 0.9f, 0.25f, "" },
                           { "fxModMix", "New FX Mix", 0.0f, 1.0f, 0.4f, "" },
                       } });

    categories.push_back ({ "DELAY", "fxDelayOn", "fxDelayMode",
                       { "Clean Ping-Pong", "BPM X2", "BPM X3", "Chorus Echo", "Tape Echo", "Radio Echo",
                         "Space 201 Tape Echo" },
                       {
                           { "delay", "Mix", 0.0f, 0.7f, 0.16f, "" },
                           { "fxDelayMs", "Free Time", 20.0f, 2000.0f, 375.0f, " ms" },
                           { "fxDelaySync", "Tempo Sync", 0.0f, 1.0f, 0.0f, "" },
                           { "fxDelayBeat", "Beat Division", 0.0f, 5.0f, 3.0f, "" },
                           { "fxDelayFeedback", "Feedback", 0.0f, 0.9f, 0.32f, "" },
                           { "fxDelayTone", "Echo Tone", 500.0f, 18000.0f, 12000.0f, " Hz" },
                           { "fxDelayDuck", "Ducking", 0.0f, 1.0f, 0.0f, "" },
                           { "fxEchoRate", "Echo Motion", 0.05f, 4.0f, 0.35f, " Hz" },
                           { "fxEchoDepth", "Echo Depth", 0.0f, 1.0f, 0.5f, "" },
                       } });

    categories.push_back ({ "REVERB", "fxVerbOn", "fxVerbMode",
                       { "Room", "Concert Hall", "Plate", "Spring Style" },
                       {
                           { "reverb", "Mix", 0.0f, 0.85f, 0.2f, "" },
                           { "fxVerbSize", "Size", 0.0f, 1.0f, 0.72f, "" },
                           { "fxVerbDamp", "Damping", 0.0f, 1.0f, 0.5f, "" },
                           { "fxVerbPre", "Pre-delay", 0.0f, 200.0f, 0.0f, " ms" },
                           { "fxVerbWidth", "Width", 0.0f, 1.0f, 1.0f, "" },
                           { "fxVerbMod", "Modulation", 0.0f, 1.0f, 0.0f, "" },
                           { "fxVerbDuck", "Ducking", 0.0f, 1.0f, 0.0f, "" },
                       } });

    categories.push_back ({ "COLOUR", "fxColourOn", "fxColourMode",
                       { "Analog Tape", "Console Colour", "Half-Speed Pitch", "Studio 800 Tape", "Master 102 Tape",
                         "Clean Studio Tape", "Lo-Fi 388 Tape", "Studio 90 Tape" },
                       {
                           { "fxColourDrive", "Saturation", 0.0f, 24.0f, 4.0f, " dB" },
                           { "fxWow", "Wow", 0.0f, 1.0f, 0.15f, "" },
                           { "fxFlutter", "Flutter", 0.0f, 1.0f, 0.1f, "" },
                           { "fxColourTone", "Tone", 500.0f, 18000.0f, 10000.0f, " Hz" },
                           { "fxColourMix", "Mix", 0.0f, 1.0f, 0.5f, "" },
                       } });

    juce::StringArray shaperModels;
    for (const auto& preset : quilvoShapePresets())
        shaperModels.add (preset.name);

    categories.push_back ({ "QUILVOSHAPER", "fxShapeOn", "fxShapeMode", shaperModels,
                       {
                           { "fxShapeVolume", "Volume", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapeFilter", "Filter", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapePan", "Pan", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapeWidth", "Width", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapeDrive", "Drive", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapeTime", "Time", 0.0f, 1.0f, 1.0f, "" },
                           { "fxShapeSpeed", "Speed", 0.25f, 4.0f, 1.0f, " x" },
                           { "fxShapeMix", "Mix", 0.0f, 1.0f, 1.0f, "" },
                       } });

    categories.push_back ({ "AURORA SPACE", "fxAmbientOn", "fxAmbientMode",
                       { "Nebula", "Velvet Tape", "Orbit", "Midnight Halo" },
                       {
                           { "fxAmbientSpace", "Space", 0.0f, 1.0f, 0.7f, "" },
                           { "fxAmbientMotion", "Motion", 0.0f, 1.0f, 0.4f, "" },
                           { "fxAmbientWarmth", "Warmth", 0.0f, 1.0f, 0.35f, "" },
                           { "fxAmbientShimmer", "Shimmer", 0.0f, 1.0f, 0.45f, "" },
                           { "fxAmbientWidth", "Width", 0.0f, 1.0f, 1.0f, "" },
                           { "fxAmbientMix", "Mix", 0.0f, 1.0f, 0.35f, "" },
                       } });

    return categories;
}

std::map<juce::String, float> buildDefaults()
{
    std::map<juce::String, float> defaults;
    for (const auto& category : effectCatalogue())
    {
        defaults[category.onId] = isOnByDefault (category) ? 1.0f : 0.0f;
        defaults[category.modeId] = 0.0f;
        for (const auto& control : category.controls)
            if (isOwnFxParameter (control))
                defaults[control.id] = control.defaultValue;
    }
    return defaults;
}
} // namespace

const std::vector<EffectCategory>& effectCatalogue()
{
    static const std::vector<EffectCategory> categories = buildCatalogue();
    return categories;
}

const std::map<juce::String, float>& fxDefaults()
{
    static const std::map<juce::String, float> defaults = buildDefaults();
    return defaults;
}

bool isOwnFxParameter (const EffectControl& control)
{
    return juce::String (control.id).startsWith ("fx");
}

bool isIntegerControl (const EffectControl& control)
{
    const juce::String id (control.id);
    return id == "fxDelaySync" || id == "fxDelayBeat";
}

bool isOnByDefault (const EffectCategory& category)
{
    const juce::String id (category.onId);
    return id == "fxDelayOn" || id == "fxVerbOn";
}
