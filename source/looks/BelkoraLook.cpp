/*
 * Sets the slider text colours, raises small label fonts and paints a gold-marked knob with the
 * shared LookDrawing helpers.
 */
#include "BelkoraLook.h"

#include "Classic.h"

using juce::Colour;

BelkoraLook::BelkoraLook()
{
    setColour (juce::Slider::textBoxTextColourId, Colour (0xffeee4cf));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

juce::Font BelkoraLook::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // Only raises the height: a 15 px font becomes 18, while a 22 px one stays.
    return font.withHeight (juce::jmax (font.getHeight(), 18.0f));
}

void BelkoraLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                    float startAngle, float endAngle, juce::Slider&)
{
    using namespace LookDrawing;
    // Leaves 9 px around the knob for its arc and shadow, so an 80 by 60 area gives a diameter of
    // 42. The floor of 0 keeps tiny areas from giving a negative size.
    const float d = (float) juce::jmax (0, juce::jmin (width - 18, height - 18));
    const auto inner = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (9.0f);
    const auto knob = juce::Rectangle<float> (d, d).withCentre (inner.getCentre());
    const float cx = knob.getCentreX(), cy = knob.getCentreY();
    const float angle = startAngle + pos * (endAngle - startAngle);

    g.setColour (Colour (0xff070909));
    g.fillEllipse (knob.translated (0.0f, 3.0f));
    g.setGradientFill (juce::ColourGradient (Colour (0xff555950), knob.getX(), knob.getY(),
                                             Colour (0xff202721), knob.getRight(), knob.getBottom(), false));
    g.fillEllipse (knob);

    g.setColour (Colour (0xffd6b879));
    // The knob's radius is 0.5 d, so 0.52 d puts the arc just on its rim.
    strokeArc (g, cx, cy, 0.52f * d, startAngle, angle, 2.5f);
    radialLine (g, cx, cy, angle, 0.26f * d, 0.40f * d, 2.5f);
}
