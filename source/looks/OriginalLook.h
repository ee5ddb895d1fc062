/*
 * Declares the callbacks JUCE runs when a component with this look paints itself or asks for a
 * font, a text position or a size. Whatever is not overridden here falls through to Classic.
 * ArpPanel::VelocityLook derives from this class to change one slider style and leaves the other
 * styles to it.
 */
#pragma once

#include "Classic.h"

// The dark blue studio look of the main canvas and the layer page.
class OriginalLook : public Classic
{
public:
    OriginalLook();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    // The three slider positions are pixel coordinates along the track, not parameter values.
    // Overrides such as ArpPanel::VelocityLook hand the styles they don't paint back to this
    // method, so it has to stay callable from subclasses.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // Here pos is a proportion from 0 to 1, and the angles are in radians, clockwise from the top.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float startAngle, float endAngle, juce::Slider&) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Long enough to see and grab on a list of hundreds of sounds, in canvas pixels.
    static constexpr int minimumThumb = 48;
};
