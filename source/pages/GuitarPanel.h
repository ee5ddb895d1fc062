#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Synth;

// Placeholder page: placed and shown by the main view; filled in by its own work.
class GuitarPanel : public juce::Component
{
public:
    explicit GuitarPanel (Synth& synth);

    Synth& synth;
};
