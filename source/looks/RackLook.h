#pragma once

#include "Classic.h"

// The hardware-rack look of an effect unit; the unit sets the colours and cap style from its effect.
class RackLook : public Classic
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float startAngle, float endAngle, juce::Slider&) override;

    // The cap colour for the current style: 1 tints it with the accent, 2 is cream, 0 steel.
    juce::Colour capColour() const;

    juce::Colour accent { 0xffdfd2ad };
    juce::Colour marking { 0xffe7e8e2 };
    int capStyle = 0;
};
