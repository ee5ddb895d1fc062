#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

class InstrumentProcessor;

// One large knob of an instrument page with its caption: knob 0 reads in Hz, the others in percent.
void addInstrumentKnob (juce::Component& page, InstrumentProcessor& synth, int index, const char* parameterId,
                        const juce::String& caption, const juce::String& title, juce::Colour captionColour,
                        juce::OwnedArray<juce::Slider>& knobs, juce::OwnedArray<juce::Label>& knobLabels,
                        juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment>& attachments);

// The category of a program after its first " / ", empty when it has none.
juce::String soundFamilyText (InstrumentProcessor& synth);
