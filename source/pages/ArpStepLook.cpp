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
