/*
 * Replaces the popup, combo box and label fonts and the rotary knob, and leaves all other drawing
 * to LookAndFeel_V4.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Brass knobs with lit ticks for the stage page.
class StageLook : public juce::LookAndFeel_V4
{
public:
    StageLook();

    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float startAngle, float endAngle, juce::Slider&) override;
};
