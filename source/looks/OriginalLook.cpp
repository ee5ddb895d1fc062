/*
 * Paints the widgets of a dark blue look: buttons, toggles, combo boxes, knobs, tooltips and a
 * wheel-like vertical slider. Colours for widgets that are drawn elsewhere, or looked up by id,
 * are set once in the constructor; the painters mostly carry their own. Some methods work in pairs
 * that share measurements, so a change to one needs the same change in the other: tooltip bounds
 * with tooltip drawing, and the combo box arrow with its text position.
 */
#include "OriginalLook.h"

using juce::Colour;

OriginalLook::OriginalLook()
{
    setColour (juce::ComboBox::backgroundColourId, Colour (0xff0a141d));
    setColour (juce::ComboBox::textColourId, Colour (0xffeef6fb));
    setColour (juce::Slider::textBoxTextColourId, Colour (0xffdae9f3));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::backgroundColourId, Colour (0xff09131c));
    setColour (juce::TextEditor::textColourId, Colour (0xffedf7ff));
    setColour (juce::TextEditor::outlineColourId, Colour (0xff39505e));
    setColour (juce::PopupMenu::backgroundColourId, Colour (0xff111e28));
    setColour (juce::PopupMenu::textColourId, Colour (0xffedf7ff));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colour (0xff125b77));
    setColour (juce::Slider::thumbColourId, Colour (0xff50ddff));
    setColour (juce::Slider::trackColourId, Colour (0xff258ca7));
    setColour (juce::ScrollBar::thumbColourId, Colour (0xff5a93b0)); // stands out from the panels it scrolls
    setColour (juce::TooltipWindow::backgroundColourId, Colour (0xf0111e28));
    setColour (juce::TooltipWindow::textColourId, Colour (0xffedf7ff));
    setColour (juce::TooltipWindow::outlineColourId, Colour (0xff54dbff));
}

namespace
{
// The canvas is scaled down to as little as 0.625, so tips are set larger than the usual 13 px.
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, juce::Font (18.0f), colour);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 460.0f);
    return layout;
}
} // namespace

int OriginalLook::getMinimumScrollbarThumbSize (juce::ScrollBar& bar)
{
    // Caps the minimum at half the bar's longer side, so on a short bar the thumb still has room
    // to travel: a 60 px bar allows at most 30.
    return juce::jmin (minimumThumb, juce::jmax (bar.getWidth(), bar.getHeight()) / 2);
}

juce::Rectangle<int> OriginalLook::getTooltipBounds (const juce::String& text, juce::Point<int> at, juce::Rectangle<int> parentArea)
{
    // The colour doesn't matter here, as this layout is only measured.
    const auto layout = tooltipLayout (text, juce::Colours::black);
    // The extra 20 and 12 px are the margins of 10 and 6 per side that drawTooltip() takes off
    // again. Rounding up keeps the last glyph or line from being cut.
    const int w = (int) std::ceil (layout.getWidth()) + 20, h = (int) std::ceil (layout.getHeight()) + 12;
    // The tip opens towards the middle of the area. With an area 1000 px wide and a 220 px tip, a
    // pointer at x = 700 puts it at 468 to 688, left of the pointer, and one at x = 300 starts it
    // at 324. The final constraint moves a tip that would still cross an edge.
    return juce::Rectangle<int> (at.x > parentArea.getCentreX() ? at.x - (w + 12) : at.x + 24,
                                 at.y > parentArea.getCentreY() ? at.y - (h + 8) : at.y + 12, w, h)
        .constrainedWithin (parentArea);
}

void OriginalLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.2f);
    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds.reduced (10.0f, 6.0f));
}

void OriginalLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const auto base = on ? Colour (0xff36b9f2) : Colour (0xff2b3153);
    // Hovering changes only the top of the gradient; the bottom colour is the same in all states.
    const auto top = highlighted ? base.brighter (0.18f) : base;
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const juce::Rectangle<float> shape (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, Colour (0xff252b48), 0.0f, h - 1.0f, false));
    g.fillRoundedRectangle (shape, 4.0f);
    if (on)
    {
        g.setColour (Colour (0xff54dbff));
        g.drawRoundedRectangle (shape, 4.0f, 1.6f);
        // A wider translucent line inside the bright outline gives the switched-on button its
        // glow.
        g.setColour (Colour (0x5054dbff));
        g.drawRoundedRectangle (2.5f, 2.5f, w - 5.0f, h - 5.0f, 3.0f, 2.0f);
    }
    else
    {
        g.setColour (Colour (0xff344c5c));
        g.drawRoundedRectangle (shape, 4.0f, 1.0f);
    }
    // Pressing lays a dark film over the finished background, so it works alike for on and off.
    // The text is drawn afterwards and stays clear.
    if (down)
    {
        g.setColour (Colour (0x40000000));
        g.fillRoundedRectangle (shape, 4.0f);
    }
}

void OriginalLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The component name selects the text style: both row kinds are bold, 16 px and left-aligned,
    // "navigation" is bold but centred, and any other name gets plain centred text. Renaming such
    // a button changes its look.
    const auto name = button.getName();
    const bool row = name == "preset-row" || name == "category-row";
    const bool bold = row || name == "navigation";

    if (! button.isEnabled())
        g.setColour (Colour (0xff8197a5));
    else
        g.setColour (button.getToggleState() ? Colour (0xff83e8ff) : Colour (0xffe4edf3));
    g.setFont (juce::Font (row ? 16.0f : 15.0f, bold ? juce::Font::bold : juce::Font::plain));

    // Comes to a margin of 9 px left and right and 3 px above and below: a 120 by 30 button leaves
    // 102 by 24.
    const auto area = button.getLocalBounds().translated (9, 3).withTrimmedRight (18).withTrimmedBottom (6);
    // Only preset rows may wrap to a second line. The scale of 1.0 forbids squeezing, so text that
    // is too long is shortened instead.
    g.drawFittedText (button.getButtonText(), area,
                      row ? juce::Justification::centredLeft : juce::Justification::centred,
                      name == "preset-row" ? 2 : 1, 1.0f);
}

void OriginalLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    const int w = button.getWidth(), h = button.getHeight();
    // Below 60 px there is no room for a caption, so the plate takes the whole width and the
    // symbol is centred in it; otherwise the plate is 36 px wide with its centre at x = 20.
    const bool narrow = w < 60;
    const float plateWidth = narrow ? (float) w - 4.0f : 36.0f;
    const juce::Rectangle<float> plate (2.0f, 2.0f, plateWidth, (float) h - 4.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff243949), 0.0f, 0.0f, Colour (0xff09121a), 0.0f, (float) h, false));
    g.fillRoundedRectangle (plate, 5.0f);
    const auto ink = on ? Colour (0xff54ddff) : Colour (0xff6b7e8b);
    g.setColour (ink);
    g.drawRoundedRectangle (plate, 5.0f, 1.0f);

    // Power symbol: an open ring with a stroke through its gap.
    const float c = narrow ? (float) w / 2.0f : 20.0f;
    const float mid = (float) h / 2.0f;
    // The end angle is a full turn minus 0.55, so the gap is symmetrical around 12 o'clock, where
    // the stroke below enters it.
    LookDrawing::strokeArc (g, c, 1.0f + mid, 9.0f, 0.55f, 5.7331853f, 2.0f);
    g.drawLine (c, mid - 11.0f, c, mid, 2.0f);

    if (! narrow)
    {
        auto text = button.getButtonText();
        // A button without text of its own names its state instead.
        if (text.isEmpty())
            text = on ? "ACTIVE" : "BYPASS";
        g.setFont (juce::Font (16.0f));
        // Starts 7 px right of the plate, which ends at 38, and stops 2 px short of the edge.
        g.drawText (text, juce::Rectangle<int> (45, 0, w - 47, h), juce::Justification::centredLeft, true);
    }
}

juce::Font OriginalLook::getPopupMenuFont() { return juce::Font (18.0f); }
juce::Font OriginalLook::getComboBoxFont (juce::ComboBox&) { return juce::Font (17.0f); }

void OriginalLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = (float) width, h = (float) height;
    const juce::Rectangle<float> shape (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff142430), 0.0f, 0.0f, Colour (0xff070f16), 0.0f, h, false));
    g.fillRoundedRectangle (shape, 4.0f);
    g.setColour (Colour (0xff3d5565));
    g.drawRoundedRectangle (shape, 4.0f, 1.0f);

    juce::Path chevron;
    // The arrow covers w - 18 to w - 8; positionComboBoxText() keeps the text out of that strip.
    chevron.startNewSubPath (w - 18.0f, 0.43f * h);
    chevron.lineTo (w - 13.0f, 0.6f * h);
    chevron.lineTo (w - 8.0f, 0.43f * h);
    g.setColour (Colour (0xff80c4df));
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}

void OriginalLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text ends at 9 + (w - 33) = w - 24, which leaves 6 px before the arrow.
    label.setBounds (9, 1, box.getWidth() - 33, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // A scale of 1.0 stops the label from squeezing long names to fit.
    label.setMinimumHorizontalScale (1.0f);
}

juce::Font OriginalLook::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // Fonts below 15 px are raised to it and larger ones keep their size.
    return font.withHeight (juce::jmax (font.getHeight(), 15.0f));
}

void OriginalLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain vertical style is drawn as a wheel; every other style goes to the base class
    // with its arguments unchanged.
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // A performance wheel: a ribbed drum in a dark housing, ribs rolling with the value.
    const float cx = (float) x + (float) width / 2.0f;
    const float top = (float) y + 6.0f, wheelHeight = (float) height - 12.0f;

    const juce::Rectangle<float> housing (cx - 18.0f, (float) y + 2.0f, 36.0f, (float) height - 4.0f);
    g.setColour (Colour (0xff020407));
    g.fillRoundedRectangle (housing, 7.0f);
    g.setColour (Colour (0xff67717b));
    g.drawRoundedRectangle (housing, 7.0f, 1.0f);

    const juce::Rectangle<float> wheel (cx - 12.0f, top, 24.0f, wheelHeight);
    // The gradient runs across the wheel, dark at both sides and lightest near the middle, which
    // makes the flat rectangle look round.
    juce::ColourGradient drum (Colour (0xff080b10), cx - 12.0f, 0.0f, Colour (0xff080b10), cx + 12.0f, 0.0f, false);
    drum.addColour (0.22, Colour (0xff343c43));
    drum.addColour (0.48, Colour (0xff59636b));
    drum.addColour (0.72, Colour (0xff222b33));
    g.setGradientFill (drum);
    g.fillRoundedRectangle (wheel, 6.0f);

    g.saveState();
    // Ribs are drawn past both ends of the wheel, so they must be clipped to it. The saved state
    // is restored at the end, or the clip would stay on for later drawing.
    g.reduceClipRegion (wheel.toNearestInt());
    const float p = (float) slider.valueToProportionOfLength (slider.getValue());
    // Ribs sit 4 px apart and move 18 px over the slider's full range. Starting at -12 keeps the
    // top covered at every value: the first rib lies at top - 44 when p is 0 and top - 26 when it
    // is 1. The last lies at top + 124 when p is 0, which limits how tall a wheel the ribs can
    // fill.
    for (int i = -12; i <= 31; ++i)
    {
        const float yy = top + 4.0f * (float) i + 18.0f * p;
        g.setColour (Colour (0xff080d12));
        g.drawLine (cx - 11.0f, yy, cx + 11.0f, yy, 1.6f);
        g.setColour (Colour (0xff75808a).withAlpha (0.5f));
        g.drawLine (cx - 10.0f, yy + 1.2f, cx + 10.0f, yy + 1.2f, 0.7f);
    }

    // Held 3 px inside the wheel's ends so the marker stays visible at the lowest and highest
    // values.
    const float marker = juce::jlimit (top + 3.0f, top + wheelHeight - 3.0f, sliderPos);
    g.setColour (Colour (0xff8ae4ef));
    g.fillRoundedRectangle (cx - 10.0f, marker - 1.0f, 20.0f, 2.0f, 1.0f);

    // Drawn last so it darkens ribs and marker alike towards both ends; between 25 % and 70 % of
    // the height it is fully transparent.
    juce::ColourGradient shade (Colour (0xf0000000), 0.0f, top, Colour (0xe0000000), 0.0f, top + wheelHeight, false);
    shade.addColour (0.25, juce::Colours::transparentBlack);
    shade.addColour (0.7, juce::Colours::transparentBlack);
    g.setGradientFill (shade);
    g.fillRect (wheel);
    g.restoreState();
}

void OriginalLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                     float startAngle, float endAngle, juce::Slider& slider)
{
    using namespace LookDrawing;
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    const float cx = area.getCentreX(), cy = area.getCentreY();
    const float r = 0.34f * (float) juce::jmin (width, height);
    const float angle = startAngle + pos * (endAngle - startAngle);

    g.setColour (Colour (0xff365267));
    strokeArc (g, cx, cy, r + 5.0f, startAngle, endAngle, 2.5f);
    // A disabled slider fades only this value arc; the knob and its pointer keep their colours.
    g.setColour (Colour (0xff54dcff).withAlpha (slider.isEnabled() ? 1.0f : 0.25f));
    strokeArc (g, cx, cy, r + 5.0f, startAngle, angle, 3.0f);

    g.setColour (Colour (0xaa000000));
    // This shadow has a radius of r + 2 and its centre 4 px below the knob's, so once the knob is
    // painted over it a dark crescent remains underneath.
    g.fillEllipse (cx - r - 2.0f, cy - r + 2.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xfff0f3f1), cx - r, cy - r, Colour (0xff536674), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (Colour (0xff070e15));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.8f);
    g.setColour (Colour (0x90ffffff));
    g.drawEllipse (cx - r + 2.0f, cy - r + 2.0f, 2.0f * r - 4.0f, 2.0f * r - 4.0f, 0.8f);

    g.setColour (Colour (0xff101a24));
    // The pointer stays inside the rim: in an 80 px square r is 27.2 and the line runs from about
    // 6.3 to 22.6 px out.
    radialLine (g, cx, cy, angle, 0.23f * r, 0.83f * r, 2.5f);
}
