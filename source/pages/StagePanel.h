#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Synth;

// Placeholder page: placed and shown by the main view; filled in by its own work.
class StagePanel : public juce::Component
{
public:
    explicit StagePanel (Synth& synth);

    Synth& synth;
    juce::ComboBox venueBox; // the main view keeps it in step with the reverb
};
