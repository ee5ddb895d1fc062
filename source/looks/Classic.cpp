/*
 * Holds the drawing helpers the looks share and the blue look built on them. The helpers all
 * measure angles clockwise from 12 o'clock, the convention JUCE uses for rotary sliders, so an
 * arc's end and a pointer drawn with the same angle line up. The look sets its widget colours once
 * in the constructor and picks button and knob colours while painting.
 */
#include "Classic.h"

using juce::Colour;

namespace LookDrawing
{
juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
{
    // Screen y grows downwards, hence the minus: angle 0 gives (cx, cy - radius) and a quarter
    // turn gives (cx + radius, cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    // The final true starts a new sub-path, so no line is drawn to the arc from elsewhere.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness));
}

void radialLine (juce::Graphics& g, float cx, float cy, float angle, float inner, float outer, float thickness)
{
    g.drawLine ({ pointAt (cx, cy, inner, angle), pointAt (cx, cy, outer, angle) }, thickness);
}
} // namespace LookDrawing

Classic::Classic()
{
    setColour (juce::ComboBox::backgroundColourId, Colour (0xff111922));
    setColour (juce::ComboBox::textColourId, Colour (0xff8de9fa));
    setColour (juce::ComboBox::outlineColourId, Colour (0xff4a5261));
    setColour (juce::Slider::textBoxTextColourId, Colour (0xffd4edf3));
    setColour (juce::Slider::textBoxBackgroundColourId, Colour (0xff222b36));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::backgroundColourId, Colour (0xff171f29));
    setColour (juce::TextEditor::textColourId, Colour (0xffe0eaf0));
    setColour (juce::TextEditor::outlineColourId, Colour (0xff4f5e70));
    setColour (juce::ToggleButton::textColourId, Colour (0xffd7eff4));
}

void Classic::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool)
{
    // The colour passed in by the button is ignored; the toggle state alone picks the base, and
    // hovering brightens it.
    auto base = button.getToggleState() ? Colour (0xff51bad5) : Colour (0xff3c465b);
    if (highlighted)
        base = base.brighter (0.15f);
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // Inset by half a pixel so that the 1 px outline falls inside the button instead of being cut
    // at its edge.
    const juce::Rectangle<float> shape (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.15f), 0.0f, 0.0f, base.darker (0.25f), 0.0f, h - 1.0f, false));
    g.fillRoundedRectangle (shape, 3.0f);
    g.setColour (Colour (0xff1d2638));
    g.drawRoundedRectangle (shape, 3.0f, 1.0f);
}

void Classic::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.getToggleState() ? Colour (0xff102736) : Colour (0xffd7e1ef));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds().reduced (8, 0),
                juce::Justification::centredLeft, true);
}

void Classic::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                float startAngle, float endAngle, juce::Slider&)
{
    using namespace LookDrawing;
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    const float cx = area.getCentreX(), cy = area.getCentreY();
    // The factor leaves room for the arc outside the knob: in an 80 px square r is 28 and the arc,
    // centred at 33, reaches 34.5 of the 40 available.
    const float r = 0.35f * (float) juce::jmin (width, height);
    // pos runs from 0 to 1, so 0.5 points halfway between the two end angles.
    const float angle = startAngle + pos * (endAngle - startAngle);

    g.setColour (Colour (0xff202a37));
    // The full track goes down first, and the value arc then covers its used part at the same
    // radius.
    strokeArc (g, cx, cy, r + 5.0f, startAngle, endAngle, 3.0f);
    g.setColour (Colour (0xff5ccee8));
    strokeArc (g, cx, cy, r + 5.0f, startAngle, angle, 3.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xffc5cbd0), cx - r, cy - r, Colour (0xff323d4b), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (Colour (0xff121b27));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 2.0f);

    g.setColour (Colour (0xff9deef8));
    radialLine (g, cx, cy, angle, 0.35f * r, 0.82f * r, 3.0f);
}
