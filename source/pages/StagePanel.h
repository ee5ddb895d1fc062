#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "looks/StageLook.h"

class InstrumentProcessor;

// Brass and winds on a stage whose scenery follows the reverb venue.
class StagePanel : public juce::Component
{
public:
    explicit StagePanel (InstrumentProcessor& synth);
    ~StagePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void backdrop (juce::Graphics&, int venue);
    void sax (juce::Graphics&, float x, float y, float scale);
    void chooseVenue (int venue);
    juce::String sourceText() const;

    InstrumentProcessor& synth;
    StageLook look;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    juce::ComboBox venueBox; // the main view keeps it in step with the reverb
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
};
