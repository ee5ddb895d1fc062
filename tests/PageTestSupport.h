#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for the editor page tests: what the host hears of gestures, pixels of a painted page,
// and typing into a knob's text box.
namespace test
{
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    int changes = 0, begins = 0, ends = 0;
};

inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
    return n;
}

inline bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    return countColour (image, area, argb) > 0;
}

// Types the way a musician does: the knob's text box hands the text to the slider.
inline void typeInto (juce::Slider& knob, const juce::String& text)
{
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setText (text, juce::sendNotificationSync);
}
} // namespace test
