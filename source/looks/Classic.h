#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plain blue look of the synth edit and effect rack pages; base of the canvas and rack looks.
class Classic : public juce::LookAndFeel_V4
{
public:
    Classic();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float startAngle, float endAngle, juce::Slider&) override;
};

// Helpers the looks share: a point at an angle clockwise from 12 o'clock, arcs and radial lines.
namespace LookDrawing
{
juce::Point<float> pointAt (float cx, float cy, float radius, float angle);
void strokeArc (juce::Graphics&, float cx, float cy, float radius, float from, float to, float thickness);
void radialLine (juce::Graphics&, float cx, float cy, float angle, float inner, float outer, float thickness);
} // namespace LookDrawing
