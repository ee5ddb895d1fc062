#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Synth;

// Placeholder page: placed and shown by the main view; filled in by its own work.
class ArpPanel : public juce::Component
{
public:
    explicit ArpPanel (Synth& synth);

    // Lit step buttons of the sequencer row.
    class StepLook : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    Synth& synth;
};
