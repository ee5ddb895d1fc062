#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "looks/BelkoraLook.h"
#include "engine/BankLibrary.h"
#include "pages/RecordedPresetBox.h"

class InstrumentProcessor;

// Pianos and keys: the piano, five large knobs, the current sound and the piano bank status.
class BelkoraPanel : public juce::Component, private juce::Timer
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
        juce::String opened; // the last SoundFont opened: being read, its presets added, or why it was refused
        juce::uint32 openedColour = 0;
        bool bankPresent = false;
        juce::uint32 statusColour = 0;
        BankLibrary::SlotStatus::State state = BankLibrary::SlotStatus::idle;
    };
    Texts texts() const;

    // Where the page learns the loader's state; never waits for a load.
    std::function<BankLibrary::SlotStatus (int slot)> bankStatus { BankLibrary::status };

    // "Open SoundFont…": the chosen file is read in the background; the status line follows.
    void openSoundFont (const juce::File& file);
    RecordedPresetBox presetBox;
    juce::TextButton openButton { juce::String (juce::CharPointer_UTF8 ("Open SoundFont\xe2\x80\xa6")) };

    InstrumentProcessor& synth;
    BelkoraLook look;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;

private:
    void timerCallback() override;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String shownTexts;
};
