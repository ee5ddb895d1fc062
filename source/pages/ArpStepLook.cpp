/*
 * Paints the step buttons and the velocity bars of the arpeggiator page from the state of the
 * control passed in. Neither method stores anything, so one look object can serve all the steps.
 */
#include "ArpPanel.h"

void ArpPanel::StepLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    g.setColour (button.getToggleState() ? juce::Colour (0xff299ed2) : juce::Colour (0xff373d50));
    g.fillRoundedRectangle (1.0f, 2.0f, w - 2.0f, h - 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void ArpPanel::VelocityLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        OriginalLook::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    // The trough is 22 wide, centred, and reaches 2 pixels past the track at both ends, so a full
    // bar still has a border.
    const auto trough = juce::Rectangle<float> ((float) x + (float) width / 2.0f - 11.0f, (float) y - 2.0f, 22.0f, (float) height + 4.0f);
    g.setColour (juce::Colour (0xff070d13));
    g.fillRoundedRectangle (trough, 3.0f);
    g.setColour (juce::Colour (0xff344c5c));
    g.drawRoundedRectangle (trough, 3.0f, 1.0f);

    // Positions grow downwards, so a smaller sliderPos means a taller bar. With y 0, height 85 and
    // sliderPos 34, the bar is 51 high, or 60 percent. The clamp keeps it within the track.
    const float top = juce::jlimit ((float) y, (float) (y + height), sliderPos);
    const auto level = juce::Rectangle<float> (trough.getX() + 3.0f, top, trough.getWidth() - 6.0f, (float) (y + height) - top);
    g.setColour (juce::Colour (levelColour).withMultipliedAlpha (slider.isEnabled() ? 1.0f : 0.4f));
    g.fillRect (level);
    // Without this test an empty bar would still show the 2-pixel bright edge.
    if (level.getHeight() > 0.0f)
    {
        g.setColour (juce::Colour (0xffa8ecff));
        g.fillRect (level.withHeight (2.0f));
    }
}
