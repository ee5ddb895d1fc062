/*
 * Sets the colours for combo boxes and slider text boxes once, in the constructor, and supplies
 * larger fonts and a knob whose ticks light up with its value. The fonts and the knob are worked
 * out afresh on each JUCE callback, and no state is kept between paints.
 */
#include "StageLook.h"

#include "Classic.h"

using juce::Colour;

StageLook::StageLook()
{
    setColour (juce::ComboBox::backgroundColourId, Colour (0xff151a20));
    setColour (juce::ComboBox::textColourId, Colour (0xffe9d8b6));
    setColour (juce::ComboBox::outlineColourId, Colour (0xff9d7c4c));
    setColour (juce::Slider::textBoxTextColourId, Colour (0xffeedfc3));
    setColour (juce::Slider::textBoxBackgroundColourId, Colour (0xff141416));
    setColour (juce::Slider::textBoxOutlineColourId, Colour (0xff554332));
}

juce::Font StageLook::getPopupMenuFont() { return juce::Font (18.0f); }
juce::Font StageLook::getComboBoxFont (juce::ComboBox&) { return juce::Font (18.0f); }

juce::Font StageLook::getLabelFont (juce::Label& label)
{
    // Raises small labels to a height of 18 and keeps the typeface and style: 14 becomes 18, while
    // 24 stays 24.
    auto font = label.getFont();
    return font.withHeight (juce::jmax (font.getHeight(), 18.0f));
}

void StageLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                  float startAngle, float endAngle, juce::Slider&)
{
    using namespace LookDrawing;
    // The diameter is the shorter side less 22, so 100 by 80 gives 58. The clamp stops a tiny area
    // from producing a negative size. The ticks reach 0.59 d and stay inside the area up to a
    // diameter of about 122.
    const float d = (float) juce::jmax (0, juce::jmin (width - 22, height - 22));
    const auto inner = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (11.0f);
    const auto knob = juce::Rectangle<float> (d, d).withCentre (inner.getCentre());
    const float cx = knob.getCentreX(), cy = knob.getCentreY();

    for (int i = 0; i <= 20; ++i)
    {
        const float a = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
        // At pos 0.5 ticks 0 to 10 are lit, and tick 0 is lit even at pos 0.
        g.setColour ((float) i <= 20.0f * pos ? Colour (0xffd8b674) : Colour (0xff514b41));
        radialLine (g, cx, cy, a, 0.54f * d, 0.59f * d, 1.0f);
    }

    g.setColour (Colour (0xff050609));
    g.fillEllipse (knob.translated (0.0f, 3.0f));
    g.setGradientFill (juce::ColourGradient (Colour (0xffc3a66d), knob.getX(), knob.getY(),
                                             Colour (0xff423a2e), knob.getRight(), knob.getBottom(), false));
    g.fillEllipse (knob);
    g.setColour (Colour (0xff25272a));
    g.fillEllipse (knob.reduced (4.0f));

    const float angle = startAngle + pos * (endAngle - startAngle);
    g.setColour (Colour (0xffe4c58b));
    radialLine (g, cx, cy, angle, 0.22f * d, 0.39f * d, 2.8f);
}
