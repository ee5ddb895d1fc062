/*
 * Holds a page tied to one processor, with knobs, captions and attachments in parallel arrays
 * where one index means one knob.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "looks/BelkoraLook.h"

class InstrumentProcessor;

// Recorded guitars: a painted guitar, six large knobs and the current sound.
class GuitarPanel : public juce::Component
{
public:
    explicit GuitarPanel (InstrumentProcessor& synth);
    ~GuitarPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    InstrumentProcessor& synth;
    BelkoraLook look;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    // Declared after knobs so that it is destroyed first: each attachment refers to its slider.
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
};
