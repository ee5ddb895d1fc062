#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "looks/BelkoraLook.h"
#include "engine/BankLibrary.h"

class InstrumentProcessor;

// Pianos and keys: the piano, five large knobs, the current sound and the piano bank status.
class BelkoraPanel : public juce::Component
{
public:
    explicit BelkoraPanel (InstrumentProcessor& synth);
    ~BelkoraPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // What the page writes about the current sound and the bank that plays it (slot C for the
    // piano, slot D for the other keyboards), as the loader reports it.
    struct Texts
    {
        juce::String subtitle, description, status, credit;
        bool bankPresent = false;
        juce::uint32 statusColour = 0;
        BankLibrary::SlotStatus::State state = BankLibrary::SlotStatus::idle;
    };
    Texts texts() const;

    // Where the page learns the loader's state; never waits for a load.
    std::function<BankLibrary::SlotStatus (int slot)> bankStatus { BankLibrary::status };

    InstrumentProcessor& synth;
    BelkoraLook look;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
};
