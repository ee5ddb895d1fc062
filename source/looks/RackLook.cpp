/*
 * Paints switches, combo boxes, faders and knobs in layers from back to front, so the order of the
 * fill calls decides what stays visible. The colours come from constants and from the public
 * fields accent, marking and capStyle, which are read at paint time; a change to them shows once
 * the components repaint. For a combo box JUCE asks separately for the frame and for the text
 * position, and the two must agree on the room left for the arrow. The knob gets its cap colour
 * from capColour().
 */
#include "RackLook.h"

using juce::Colour;

// Works in fixed pixels: the switch fills x 2 to 39 and the caption x 44 to 100, so a button needs
// about 100 by 24 pixels to show both. The button's own text is not drawn; the caption follows the
// toggle state.
void RackLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    g.setColour (Colour (0xff171a1b));
    g.fillRoundedRectangle (2.0f, 2.0f, 37.0f, 22.0f, 3.0f);

    const auto lampTop = on ? Colour (0xfff08335) : Colour (0xff525655);
    const auto lampBottom = on ? Colour (0xffa3230c) : Colour (0xff202423);
    g.setGradientFill (juce::ColourGradient (lampTop, 0.0f, 3.0f, lampBottom, 0.0f, 23.0f, false));
    g.fillRoundedRectangle (5.0f, 4.0f, 31.0f, 18.0f, 2.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (on ? Colour (0xffffe8a4) : Colour (0xffa1a5a1));
    g.drawText (on ? "I" : "O", juce::Rectangle<int> (5, 4, 31, 18), juce::Justification::centred, false);

    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.setColour (marking);
    g.drawText (on ? "ACTIVE" : "BYPASS", juce::Rectangle<int> (44, 4, 56, 18), juce::Justification::centredLeft, true);

    // Hovering and pressing share one outline, drawn last so that it lies over the lamp.
    if (highlighted || down)
    {
        g.setColour (Colour (0x50ffffff));
        g.drawRoundedRectangle (3.0f, 3.0f, 35.0f, 20.0f, 2.0f, 1.0f);
    }
}

void RackLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (Colour (0xff080c0e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    g.setColour (Colour (0xff737975));
    // The half-pixel inset puts the one-pixel stroke on whole pixels inside the bounds instead of
    // half outside them.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 2.0f, 1.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff152820), 0.0f, 2.0f, Colour (0xff263d2b), 0.0f, h - 2.0f, false));
    g.fillRect (3.0f, 3.0f, w - 6.0f, h - 6.0f);

    juce::Path arrow;
    // The arrow has a fixed width and a height that scales: in a box 30 high it runs from y 12.6
    // down to 19.5, between 16 and 8 pixels from the right edge.
    arrow.addTriangle (w - 16.0f, 0.42f * h, w - 8.0f, 0.42f * h, w - 12.0f, 0.65f * h);
    g.setColour (Colour (0xffd2e4a8));
    g.fillPath (arrow);
}

juce::Font RackLook::getComboBoxFont (juce::ComboBox&) { return juce::Font (13.0f, juce::Font::bold); }

void RackLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at width - 19, since it starts at 6 and is 25 narrower than the box. That
    // leaves 3 pixels before the arrow drawn by drawComboBox, so change the two together.
    label.setBounds (6, 1, box.getWidth() - 25, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

void RackLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        // Names LookAndFeel_V4 directly, so the other styles get JUCE's stock drawing whatever
        // Classic does with them.
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float cx = (float) x + (float) width / 2.0f;
    g.setColour (Colour (0xff111718));
    g.fillRoundedRectangle (cx - 3.0f, (float) y, 6.0f, (float) height, 2.0f);

    g.setColour (marking.withAlpha (0.55f));
    // Nine pairs of ticks split the track into eighths. The product is converted to float before
    // the division, so heights that eight doesn't divide keep their fractions; a height of 80
    // gives a tick every 10 pixels.
    for (int k = 0; k <= 8; ++k)
    {
        const float my = (float) y + (float) (k * height) / 8.0f;
        g.drawLine (cx - 11.0f, my, cx - 5.0f, my, 1.0f);
        g.drawLine (cx + 5.0f, my, cx + 11.0f, my, 1.0f);
    }

    // sliderPos is already a y coordinate. The cap is 12 high and centred on it, so at either end
    // of the track it hangs over by 6 pixels.
    const float s = sliderPos;
    g.setColour (Colour (0x80000000));
    g.fillRoundedRectangle (cx - 10.0f, s - 4.0f, 22.0f, 13.0f, 2.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xffe3e0d5), 0.0f, s - 6.0f, Colour (0xff6e7475), 0.0f, s + 6.0f, false));
    g.fillRoundedRectangle (cx - 10.0f, s - 6.0f, 20.0f, 12.0f, 2.0f);
    g.setColour (Colour (0xff202628));
    g.drawLine (cx - 8.0f, s, cx + 8.0f, s, 2.0f);
}

// Any style other than 1 or 2 falls back to steel, and accent has an effect only in style 1.
juce::Colour RackLook::capColour() const
{
    if (capStyle == 1)
        return accent.darker (0.25f);
    return capStyle == 2 ? Colour (0xffe3d8bc) : Colour (0xff9da7aa);
}

void RackLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                 float startAngle, float endAngle, juce::Slider&)
{
    using namespace LookDrawing;
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    const float cx = area.getCentreX(), cy = area.getCentreY();
    // The radius follows the shorter side and leaves room for ticks reaching r + 9. An area of 100
    // by 100 gives r = 34 and ticks out to 43 of the available 50; below about 57 pixels the major
    // ticks pass the edge of the area.
    const float r = 0.34f * (float) juce::jmin (width, height);

    for (int i = 0; i <= 24; ++i)
    {
        const float a = startAngle + (float) i * (endAngle - startAngle) / 24.0f;
        // With 25 ticks, every third one is major, which makes nine and puts a major tick at both
        // ends of the travel.
        const bool major = i % 3 == 0;
        g.setColour (marking.withAlpha (major ? 0.95f : 0.45f));
        radialLine (g, cx, cy, a, r + 5.0f, major ? r + 9.0f : r + 7.0f, major ? 1.2f : 0.7f);
    }

    // From here the discs shrink as they stack: shadow, bright rim at r + 1, dark body at r - 1.
    // Each one leaves a ring of the one beneath it showing.
    g.setColour (Colour (0x99000000));
    g.fillEllipse (cx - r - 2.0f, cy - r + 3.0f, 2.0f * r + 6.0f, 2.0f * r + 6.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xffb7bfc0), cx - r, cy - r, Colour (0xff15191b), cx + r, cy + r, false));
    g.fillEllipse (cx - r - 1.0f, cy - r - 1.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    g.setColour (Colour (0xff131719));
    g.fillEllipse (cx - r + 1.0f, cy - r + 1.0f, 2.0f * r - 2.0f, 2.0f * r - 2.0f);

    // Forty ridges stand 9 degrees apart. The count must stay even, or two light ridges would meet
    // where the circle closes. They don't depend on pos, so they stand still while the pointer
    // turns.
    for (int k = 0; k < 40; ++k)
    {
        g.setColour (k % 2 == 0 ? Colour (0xff596062) : Colour (0xff080b0d));
        radialLine (g, cx, cy, juce::MathConstants<float>::twoPi * (float) k / 40.0f, r - 4.0f, r - 1.0f, 1.5f);
    }

    // The cap stops one pixel inside the ridges, which begin at r - 4, so it doesn't cover them.
    const float v = r - 5.0f;
    const auto cap = capColour();
    g.setGradientFill (juce::ColourGradient (cap.brighter (0.6f), cx - v, cy - v, cap.darker (0.7f), cx + v, cy + v, false));
    g.fillEllipse (cx - v, cy - v, 2.0f * v, 2.0f * v);
    g.setColour (Colour (0x65ffffff));
    g.drawEllipse (cx - v + 1.0f, cy - v + 1.0f, 2.0f * v - 2.0f, 2.0f * v - 2.0f, 0.8f);
    g.setColour (Colour (0x16ffffff));
    // Rings sit at eighths of the cap radius; 0 and 8 are left out because they would be a dot and
    // the rim itself.
    for (int k = 1; k <= 7; ++k)
    {
        const float ring = (float) k * v / 8.0f;
        g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 0.5f);
    }
    g.setColour (Colour (0x90ffffff));
    strokeArc (g, cx, cy, v - 1.0f, -1.1f, 0.6f, 1.5f);

    // Maps pos linearly onto the travel: with angles of 1.2 pi and 2.8 pi, pos 0.5 gives 2 pi,
    // straight up.
    const float angle = startAngle + pos * (endAngle - startAngle);
    g.setColour (Colour (0xff090c0e));
    // The dark line is wider and slightly longer than the light one drawn over it, which leaves a
    // dark border around the pointer.
    radialLine (g, cx, cy, angle, 0.26f * r, 0.82f * r, 4.0f);
    g.setColour (Colour (0xfff8eed7));
    radialLine (g, cx, cy, angle, 0.29f * r, 0.79f * r, 1.4f);
}
