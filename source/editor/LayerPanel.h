#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "looks/OriginalLook.h"

class InstrumentProcessor;
class RecordedPresetBox;

// The four sound layers A-D as rows: on/off, instrument thumbnail, sound menu and level, pan,
// tune and low-pass knobs. 800 x 286 page pixels; the main view scales it.
class LayerPanel : public juce::Component, public juce::Timer
{
public:
    explicit LayerPanel (InstrumentProcessor& synth);
    ~LayerPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    enum Column { level, pan, tune, cut };
    static constexpr const char* columnNames[4] = { "Level", "Pan", "Tune", "Cut" };
    static juce::String knobText (int column, double value);
    static double knobValue (int column, const juce::String& text);

    // Left edge of the instrument picture in the artwork for a sound name.
    static int thumbnailX (const juce::String& soundName);
    // The sound a row plays: the current program for layer A, the selector's sound otherwise.
    int rowSound (int layer);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    InstrumentProcessor& synth;
    OriginalLook look;
    juce::Image artwork;
    std::array<juce::ComboBox, 4> soundBoxes;
    std::array<std::unique_ptr<RecordedPresetBox>, 4> presetBoxes; // on Classic Sounds: the layer's SoundFont preset
    std::array<juce::ToggleButton, 4> layerToggles;
    std::array<std::array<juce::Slider, 4>, 4> layerKnobs;
    std::vector<std::unique_ptr<SliderAttachment>> layerAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> soundAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> toggleAttachments;
};
