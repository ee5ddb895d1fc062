/*
 * Builds a knob with its caption for an instrument page and ties it to a processor parameter, and
 * takes the sound family out of a program's category. The caller's three arrays own what is made.
 * Each call adds one entry to each array, so entries match the knob index as long as the calls
 * come in index order.
 */
#include "InstrumentKnob.h"

#include "plugin/InstrumentProcessor.h"

void addInstrumentKnob (juce::Component& page, InstrumentProcessor& synth, int index, const char* parameterId,
                        const juce::String& caption, const juce::String& title, juce::Colour captionColour,
                        juce::OwnedArray<juce::Slider>& knobs, juce::OwnedArray<juce::Label>& knobLabels,
                        juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment>& attachments)
{
    auto* knob = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 112, 24);
    knob->setTitle (title);
    page.addAndMakeVisible (knob);
    attachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (synth.parameterTree(), parameterId, *knob));
    knob->setComponentID (parameterId); // names the parameter for MIDI learn

    // Set after attaching: the attachment installs the parameter's own text functions.
    if (index == 0)
    {
        knob->textFromValueFunction = [] (double v) { return juce::String ((int) v) + " Hz"; };
        knob->valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    }
    else
    {
        // 0.24 reads "24 %", and typing 24 or 24 % gives 0.24 back, since getDoubleValue stops
        // where the number ends.
        knob->textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };
        knob->valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue() / 100.0; };
    }
    // The box keeps the text made by the attachment's function until it is refreshed.
    knob->updateText();

    auto* label = knobLabels.add (new juce::Label ({}, caption));
    label->setJustificationType (juce::Justification::centred);
    label->setFont (juce::Font (18.0f, juce::Font::bold));
    label->setColour (juce::Label::textColourId, captionColour);
    page.addAndMakeVisible (label);
}

juce::String soundFamilyText (InstrumentProcessor& synth)
{
    const auto category = synth.libraryPatch (synth.getCurrentProgram()).category;
    // A category "A / B / C" gives "B / C", since only the first separator counts.
    return category.contains (" / ") ? category.fromFirstOccurrenceOf (" / ", false, false) : juce::String();
}
