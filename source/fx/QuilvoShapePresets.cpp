#include "QuilvoShapePresets.h"

#include <cmath>

namespace
{
constexpr int modeCount = 10;
constexpr int presetsPerMode = 32;

const char* const modeNames[modeCount] = { "Pump", "Gate", "Filter Motion", "Pan Dance", "Stereo Motion",
                                           "Drive Pulse", "Time Bend", "Afro Groove", "Trap Motion", "Ambient Flow" };

const char* const curveNames[8] = { "Rise", "Fall", "Sine", "Triangle", "Pulse", "Double", "Triplet", "Steps" };

enum Mode
{
    pump,
    gate,
    filterMotion,
    panDance,
    stereoMotion,
    drivePulse,
    timeBend,
    afroGroove,
    trapMotion,
    ambientFlow
};

QuilvoShapePreset makePreset (int mode, int index)
{
    const int variation = index / 8;
    const float depth = 0.5f + 0.12f * (float) variation;
    const float baseBeats[4] = { 0.5f, 1.0f, 2.0f, 4.0f };

    QuilvoShapePreset p;
    p.curve = index % 8;
    p.name = juce::String (modeNames[mode]) + " / " + curveNames[p.curve] + " " + juce::String (variation + 1);
    p.beats = baseBeats[variation] * (mode == gate ? 0.5f : mode == ambientFlow ? 2.0f : 1.0f);
    p.phaseOffset = (float) (mode % 3) * 0.083333f;

    switch (mode)
    {
        case pump:         p.volumeDepth = depth; break;
        case gate:         p.volumeDepth = 0.95f; break;
        case filterMotion: p.filterDepth = depth; break;
        case panDance:     p.panDepth = depth; break;
        case stereoMotion: p.widthDepth = depth; break;
        case drivePulse:   p.driveDepth = depth; break;
        case timeBend:     p.timeDepth = depth; break;
        case afroGroove:   p.filterDepth = depth; p.volumeDepth = 0.4f; p.panDepth = 0.25f; break;
        case trapMotion:   p.volumeDepth = depth; p.driveDepth = 0.4f; p.timeDepth = 0.22f; break;
        case ambientFlow:  p.widthDepth = depth; p.filterDepth = 0.4f; p.panDepth = 0.3f; break;
        default: break;
    }
    return p;
}

std::vector<QuilvoShapePreset> buildPresets()
{
    std::vector<QuilvoShapePreset> presets;
    presets.reserve (modeCount * presetsPerMode);
    for (int mode = 0; mode < modeCount; ++mode)
        for (int index = 0; index < presetsPerMode; ++index)
            presets.push_back (makePreset (mode, index));
    return presets;
}
} // namespace

const std::vector<QuilvoShapePreset>& quilvoShapePresets()
{
    static const std::vector<QuilvoShapePreset> presets = buildPresets();
    return presets;
}

float quilvoCurve (double x, int type)
{
    // A non-finite position would turn the step index into undefined behaviour.
    // Positions within the first cycle, the usual case, need no floor call.
    const double f = x >= 0.0 && x < 1.0 ? x : std::isfinite (x) ? x - std::floor (x) : 0.0;
    const double twoPi = juce::MathConstants<double>::twoPi;

    switch (type)
    {
        case 0: return (float) (f * f);
        case 1: return (float) ((1.0 - f) * (1.0 - f));
        case 2: return (float) (0.5 - 0.5 * std::cos (twoPi * f));
        case 3: return (float) (1.0 - std::abs (2.0 * f - 1.0));
        case 4: return f < 0.5 ? 1.0f : 0.0f;
        case 5: return (float) (0.5 - 0.5 * std::cos (2.0 * twoPi * f));
        case 6: return (float) (0.5 - 0.5 * std::cos (3.0 * twoPi * f));
        default: break;
    }

    static constexpr float steps[8] = { 0.15f, 0.8f, 0.35f, 1.0f, 0.5f, 0.9f, 0.2f, 0.65f };
    // f can round up to exactly 1 for tiny negative x, hence the limit.
    return steps[juce::jlimit (0, 7, (int) std::floor (8.0 * f))];
}
