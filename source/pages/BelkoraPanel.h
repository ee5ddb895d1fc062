#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BelkoraLook.h"

class Synth;

// Pianos and keys: the piano, five large knobs, the current sound and the piano bank status.
class BelkoraPanel : public juce::Component
{
public:
    explicit BelkoraPanel (Synth& synth);
    ~BelkoraPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // What the page writes about the current sound and the piano bank.
    struct Texts
    {
        juce::String subtitle, description, status, credit;
        bool bankPresent = false;
    };
    Texts texts() const;

    Synth& synth;
    BelkoraLook look;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
};
