/*
 * Paints single components off screen into images and checks chosen pixels, so the drawing tests
 * need neither a window nor stored reference pictures. A drawing test builds a component, sets its
 * size and state, passes it to render directly or through renderKnob, and samples the result at
 * points worked out from the look's geometry. Where gradients or anti-aliasing bend a colour, the
 * checks allow a tolerance or compare channels with each other. Colour ids and label fonts are
 * asked of the looks directly, without painting.
 */
#include <gtest/gtest.h>

#include "looks/BelkoraLook.h"
#include "looks/Classic.h"
#include "looks/OriginalLook.h"
#include "looks/RackLook.h"
#include "looks/StageLook.h"
#include "pages/ArpPanel.h"

namespace
{
// Paints a component alone, with the given look, onto a black or transparent image.
juce::Image render (juce::Component& c, juce::LookAndFeel& look, bool blackBackground = false)
{
    // The component must already have its size, since the image takes its dimensions from it. The
    // look is detached again before returning because JUCE asserts when a look is destroyed while
    // a component still refers to it.
    c.setLookAndFeel (&look);
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        // The inner scope ends the graphics context before the image is returned, so all drawing
        // has reached the pixels.
        juce::Graphics g (image);
        if (blackBackground)
            g.fillAll (juce::Colours::black);
        c.paintEntireComponent (g, false);
    }
    c.setLookAndFeel (nullptr);
    return image;
}

// The brightest pixel (by red) in the 3 x 3 block around a point.
juce::Colour brightestNear (const juce::Image& image, juce::Point<float> p)
{
    // Starts as transparent black, and pixels outside the image read the same, so a result with
    // red 0 means nothing was found there.
    juce::Colour best;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = image.getPixelAt (juce::roundToInt (p.x) + dx, juce::roundToInt (p.y) + dy);
            if (c.getRed() > best.getRed())
                best = c;
        }
    return best;
}

// With a range of 0 to 1 the value is also the knob's position along its travel, and without a
// text box the rotary drawing gets the whole square.
juce::Image renderKnob (juce::LookAndFeel& look, int size, double pos, bool enabled = true)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (pos, juce::dontSendNotification);
    knob.setEnabled (enabled);
    knob.setSize (size, size);
    return render (knob, look, true);
}
} // namespace

TEST (Looks, OriginalToggleIsACompactSwitchWhenNarrowAndCaptionedWhenWide)
{
    OriginalLook look;
    const int h = 40;
    struct Case
    {
        int width;
        bool captioned;
        int symbolX;
    };
    for (const auto& c : { Case { 59, false, 29 }, Case { 60, true, 20 }, Case { 200, true, 20 } })
    {
        SCOPED_TRACE (c.width);
        juce::ToggleButton toggle;
        toggle.setSize (c.width, h);
        toggle.setToggleState (true, juce::dontSendNotification);
        // Painted without the black fill, so untouched pixels keep alpha 0; the plate check at
        // column 40 depends on that.
        const auto image = render (toggle, look);

        // The power stroke sits at the symbol's centre, in the lit ink.
        const auto stroke = image.getPixelAt (c.symbolX, h / 2 - 5);
        EXPECT_GT (stroke.getBlue(), 200);
        EXPECT_GT (stroke.getGreen(), 180);

        // Narrow: the plate runs to w - 2. Wide: it stops at 38, and "ACTIVE" follows at 45.
        const bool plateAt40 = image.getPixelAt (40, 6).getAlpha() > 0;
        EXPECT_EQ (plateAt40, ! c.captioned);
        int inkInCaption = 0;
        // Inside the plate's outline, where only the caption can put ink.
        for (int y = 8; y < h - 8; ++y)
            for (int x = 45; x < c.width - 6; ++x)
                inkInCaption += image.getPixelAt (x, y).getBlue() > 150 ? 1 : 0;
        // At width 59 the scan still covers columns 45 to 52, so the narrow case really tests that
        // no caption is drawn.
        EXPECT_EQ (inkInCaption > 0, c.captioned);
    }
}

TEST (Looks, OriginalPresetRowsWrapOntoTwoLinesOtherButtonsKeepOne)
{
    OriginalLook look;
    const juce::String longName = "Wide Analog Brass Ensemble With Slow Filter Sweep";
    auto rowsWithText = [&] (const juce::String& name)
    {
        juce::TextButton button (longName);
        // Changes only the component's name, which selects the layout; the button text stays
        // longName in all three cases.
        button.setName (name);
        button.setSize (230, 50);
        const auto image = render (button, look, true);
        int lines = 0;
        bool inText = false;
        for (int y = 0; y < 50; ++y)
        {
            bool textRow = false;
            for (int x = 10; x < 210 && ! textRow; ++x)
                textRow = image.getPixelAt (x, y).getRed() > 0xb0;
            // A line is counted where a row with bright pixels follows one without. Text in rows
            // 10 to 20 and 26 to 36, for example, gives 2.
            lines += textRow && ! inText ? 1 : 0;
            inText = textRow;
        }
        return lines;
    };
    EXPECT_EQ (rowsWithText ("preset-row"), 2);
    EXPECT_EQ (rowsWithText ("category-row"), 1);
    EXPECT_EQ (rowsWithText ("navigation"), 1);
}

TEST (Looks, DisabledOriginalKnobDrawsItsValueArcAtAQuarterAlpha)
{
    OriginalLook look;
    // Full travel: the value arc passes 12 o'clock, radius 0.34 * 100 + 5 = 39 around (50, 50).
    const auto enabled = renderKnob (look, 100, 1.0, true).getPixelAt (50, 11);
    const auto disabled = renderKnob (look, 100, 1.0, false).getPixelAt (50, 11);
    EXPECT_NEAR (enabled.getGreen(), 0xdc, 6);
    EXPECT_NEAR (enabled.getBlue(), 0xff, 6);
    // A quarter of the arc colour over the track colour beneath it.
    EXPECT_NEAR (disabled.getGreen(), 0.25 * 0xdc + 0.75 * 0x52, 8);
    // In numbers, green is 55 + 61.5 = 116.5 and red 21 + 40.5 = 61.5; an arc at full alpha would
    // give 220 and 84.
    EXPECT_NEAR (disabled.getRed(), 0.25 * 0x54 + 0.75 * 0x36, 8);
}

TEST (Looks, StageKnobLightsTicksUpToItsPosition)
{
    StageLook look;
    juce::Slider reference (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto rotary = reference.getRotaryParameters();
    const auto image = renderKnob (look, 200, 0.5);
    // The radius is 0.565 * 178 = 100.57, so the tick at twelve o'clock is centred just above the
    // image; the 3 x 3 search still reaches row 0.
    const float d = 178.0f, cx = 100.0f, cy = 100.0f, radius = 0.565f * d;
    for (int i = 0; i <= 20; ++i)
    {
        // JUCE measures rotary angles clockwise from twelve o'clock, hence sine for x and minus
        // cosine for y below.
        const float angle = rotary.startAngleRadians + (float) i * (rotary.endAngleRadians - rotary.startAngleRadians) / 20.0f;
        const auto tick = brightestNear (image, { cx + radius * std::sin (angle), cy - radius * std::cos (angle) });
        // A missing tick would count as unlit and pass for every index above 10, so its presence
        // is checked first.
        ASSERT_GT (tick.getRed(), 0x20) << "tick " << i << " not found";
        // Lit gold has far more red than blue; the dark tick is nearly grey.
        const bool lit = (float) tick.getRed() > 1.55f * (float) tick.getBlue();
        // At position 0.5 the eleventh of the 21 ticks lies exactly at the knob's position and
        // counts as lit.
        EXPECT_EQ (lit, i <= 10) << "tick " << i;
    }
}

TEST (Looks, RackKnobCapTakesTheAccentOnlyInStyleOne)
{
    auto capCentre = [] (int style, juce::uint32 accent)
    {
        RackLook look;
        look.capStyle = style;
        look.accent = juce::Colour (accent);
        return renderKnob (look, 120, 0.0).getPixelAt (60, 60);
    };
    const juce::uint32 red = 0xffd03020, blue = 0xff2040d0;

    const auto redCap = capCentre (1, red), blueCap = capCentre (1, blue);
    EXPECT_GT (redCap.getRed(), redCap.getBlue() + 40);
    EXPECT_GT (blueCap.getBlue(), blueCap.getRed() + 40);

    for (int style : { 0, 2 })
    {
        SCOPED_TRACE (style);
        // Exact equality is possible because only the accent differs between the two renderings.
        EXPECT_EQ (capCentre (style, red).getARGB(), capCentre (style, blue).getARGB());
    }
    const auto steel = capCentre (0, red), cream = capCentre (2, red);
    EXPECT_NEAR (steel.getRed(), steel.getBlue(), 16);
    EXPECT_GT (cream.getRed(), cream.getBlue() + 10);
}

TEST (Looks, ColourSettingsOfEachLook)
{
    Classic classic;
    OriginalLook original;
    StageLook stage;
    BelkoraLook belkora;
    struct Case
    {
        juce::LookAndFeel* look;
        int colourId;
        juce::uint32 expected;
        const char* what;
    };
    // Whole ARGB values are compared, alpha included, so the last row demands a fully transparent
    // outline and would fail on opaque black.
    const Case cases[] = {
        { &classic, juce::ComboBox::textColourId, 0xff8de9fa, "Classic combo text" },
        { &classic, juce::Slider::textBoxBackgroundColourId, 0xff222b36, "Classic text box" },
        { &original, juce::ComboBox::textColourId, 0xffeef6fb, "Original combo text" },
        { &original, juce::ComboBox::outlineColourId, 0xff4a5261, "Original keeps Classic's outline" },
        { &original, juce::ToggleButton::textColourId, 0xffd7eff4, "Original keeps Classic's toggle text" },
        { &original, juce::PopupMenu::highlightedBackgroundColourId, 0xff125b77, "Original menu highlight" },
        { &original, juce::ScrollBar::thumbColourId, 0xff5a93b0, "Original scroll bar" },
        { &stage, juce::ComboBox::outlineColourId, 0xff9d7c4c, "Stage combo outline" },
        { &stage, juce::Slider::textBoxOutlineColourId, 0xff554332, "Stage text box outline" },
        { &belkora, juce::Slider::textBoxTextColourId, 0xffeee4cf, "Belkora text box text" },
        { &belkora, juce::Slider::textBoxOutlineColourId, 0x00000000, "Belkora text box outline" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.look->findColour (c.colourId).getARGB(), c.expected) << c.what;

    juce::Label label ({}, "x");
    label.setFont (juce::Font (10.0f));
    // The label asks for height 10 and gets 15 and 18 from these two looks, while Belkora below
    // hands back 24 as it was set.
    EXPECT_FLOAT_EQ (original.getLabelFont (label).getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (stage.getLabelFont (label).getHeight(), 18.0f);
    label.setFont (juce::Font (24.0f));
    EXPECT_FLOAT_EQ (belkora.getLabelFont (label).getHeight(), 24.0f);
}

TEST (Looks, ButtonFillsFollowTheToggleState)
{
    Classic classic;
    ArpPanel::StepLook step;
    struct Case
    {
        juce::LookAndFeel* look;
        bool toggle;
        bool on;
        juce::uint32 fill; // expected near the vertical middle, at the left inside edge
        const char* what;
    };
    const Case cases[] = {
        { &step, true, true, 0xff299ed2, "step on" },
        { &step, true, false, 0xff373d50, "step off" },
        { &classic, false, true, 0xff51bad5, "Classic on" },
        { &classic, false, false, 0xff3c465b, "Classic off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // JUCE paints the two button classes through different look methods, so the class built
        // here decides which one is tested.
        std::unique_ptr<juce::Button> button;
        if (c.toggle)
            button = std::make_unique<juce::ToggleButton>();
        else
            button = std::make_unique<juce::TextButton>();
        button->setSize (60, 30);
        button->setToggleState (c.on, juce::dontSendNotification);
        const auto pixel = render (*button, *c.look).getPixelAt (4, 14);
        const juce::Colour expected (c.fill);
        // Gradients bend the colour a little around the middle; the hue must match.
        EXPECT_NEAR (pixel.getRed(), expected.getRed(), 30);
        // Green and blue tell on from off: green differs by 97 for the step and 116 for Classic,
        // far beyond the tolerance, while red differs by only 14 and 21.
        EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 30);
        EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 30);
    }
}
