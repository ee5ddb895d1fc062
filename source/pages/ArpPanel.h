#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "looks/OriginalLook.h"

class InstrumentProcessor;

// The arpeggiator page: rate, direction, octaves, length, gate, swing and the 16-step pattern.
// Every control is attached to its parameter, so the page keeps no state of its own.
class ArpPanel : public juce::Component
{
public:
    explicit ArpPanel (InstrumentProcessor& synth);
    ~ArpPanel() override;

    void paint (juce::Graphics&) override;

    // Lit step buttons of the sequencer row.
    class StepLook : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    // Step velocities as level bars filled from the bottom; the canvas look would draw them
    // as performance wheels, all alike whatever their value.
    class VelocityLook : public OriginalLook
    {
    public:
        static constexpr juce::uint32 levelColour = 0xff2fb4e4;
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    };

    void slider (const juce::String& id, const juce::String& label, int x, int y, int w, int h, bool vertical);
    void resetPattern();

    StepLook stepLook;
    VelocityLook velocityLook;
    InstrumentProcessor& synth;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::ToggleButton> steps;
    juce::ComboBox rateBox, directionBox;
    juce::TextButton resetButton { "RESET PATTERN" };
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rateAttachment, directionAttachment;
};
