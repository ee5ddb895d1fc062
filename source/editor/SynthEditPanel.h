#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

#include "looks/Classic.h"
#include "editor/RecordedPrograms.h"

class InstrumentProcessor;

// The SYNTH EDIT page: layer 1's engine, waveform or recorded program, filter, envelope, tuning
// and output. Every control is attached to its parameter; the page keeps no state of its own.
// Fixed 964 x 408 page coordinates, placed unscaled by the main view.
class SynthEditPanel : public juce::Component, public juce::Timer
{
public:
    SynthEditPanel (InstrumentProcessor& synth, std::function<void()> onSavePreset);
    ~SynthEditPanel() override;

    void knob (const char* parameterId, const juce::String& caption, int x, int y, int width);
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    juce::Slider* findKnob (const juce::String& parameterId) const;

    static juce::String knobText (const juce::String& parameterId, double value);
    static double knobValue (const juce::String& parameterId, const juce::String& text);

    // Corners of the envelope picture, in page pixels: start, attack peak, end of decay,
    // end of sustain, end of release.
    static std::array<juce::Point<float>, 5> envelopePoints (float attack, float decay, float sustain, float release);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    InstrumentProcessor& synth;
    std::function<void()> savePreset;
    Classic look;
    juce::ComboBox engineBox, waveBox, sampleProgramBox;
    juce::ToggleButton customEnvelopeToggle { "Custom Envelope" };
    juce::TextButton savePresetButton { "SAVE PRESET" };
    juce::ToggleButton mpeToggle { "MPE" }; // the instance's switch, not a sound's setting
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    std::vector<std::unique_ptr<SliderAttachment>> knobAttachments;
    std::unique_ptr<ComboBoxAttachment> engineAttachment, waveAttachment;
    std::unique_ptr<ButtonAttachment> customEnvelopeAttachment;

    // The tuning every layer plays: "12-TET", the loaded scale and mapping, an item that asks
    // for a .scl file and/or a .kbm mapping, and items that clear the scale or the mapping
    // alone. A refused file's message shows below it.
    enum TuningItem { equalTemperamentItem = 1, loadedScaleItem, loadTuningItem, clearScaleItem, clearMappingItem };
    juce::ComboBox tuningBox;
    juce::Label tuningMessage;
    void showTuning();
    void loadTuningFiles (const juce::Array<juce::File>& files);
    // What answering the file dialog asked for last does. Tests without a window manager turn
    // the desktop dialog off and answer it themselves.
    std::function<void (const juce::Array<juce::File>&)> tuningFilesChosen;
    bool opensFileDialogs = true;
    std::unique_ptr<juce::FileChooser> tuningChooser;
    juce::String tuningShown;
};
