#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "FxHardwareDisplay.h"
#include "looks/RackLook.h"

class InstrumentProcessor;
struct EffectControl;

// One opened effect of the rack, drawn as a hardware unit: on switch, model selector, LED
// meter, the animated display and one knob (or fader) per control the current model uses.
class FxRackUnit : public juce::Component, public juce::Timer
{
public:
    FxRackUnit (InstrumentProcessor& synth, int category);
    ~FxRackUnit() override;

    void controls();
    void layoutControls();
    // Width of one knob's cell in a strip of the given width.
    static int cellWidth (int stripWidth, int controlCount, bool graphic);
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Moves the LED meter towards the display's level: up at once, down by 0.8 a tick.
    void followLevel (float outputLevel);
    static bool ledLit (float meterLevel, int led);
    static juce::Rectangle<int> meterArea() { return { 27, 168, 123, 5 }; }

    static bool controlShown (int category, int model, const EffectControl& control);
    static bool isGraphicEqModel (int category, int model);
    static juce::String valueText (const EffectControl& control, double value, bool graphicBand);

    RackLook look;
    juce::Colour faceColour;
    InstrumentProcessor& synth;
    int category;
    int shownMode = -1;
    juce::ComboBox modeBox;
    juce::ToggleButton onButton { "ON" };
    juce::Viewport controlView;
    juce::Component controlStrip;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> attachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    FxHardwareDisplay display;
    float meterLevel = 0.0f;

private:
    int currentModel() const;
};
