#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gold-on-dark-green knobs for the keys and guitar pages.
class BelkoraLook : public juce::LookAndFeel_V4
{
public:
    BelkoraLook();

    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos,
                           float startAngle, float endAngle, juce::Slider&) override;
};
