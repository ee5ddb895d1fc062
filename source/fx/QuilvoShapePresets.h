#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One generated preset of the rhythmic shaper.
struct QuilvoShapePreset
{
    juce::String name;
    int curve = 0;
    float beats = 1.0f;
    float phaseOffset = 0.0f;
    float volumeDepth = 0.0f, filterDepth = 0.0f, panDepth = 0.0f, widthDepth = 0.0f, driveDepth = 0.0f, timeDepth = 0.0f;
};

const std::vector<QuilvoShapePreset>& quilvoShapePresets();

// Curve value 0..1 at position x (only its fractional part counts). Types 0..6 are Rise, Fall,
// Sine, Triangle, Pulse, Double and Triplet; any other type is Steps.
float quilvoCurve (double x, int type);
