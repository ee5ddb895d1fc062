#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Synth;

// Placeholder page: placed and shown by the main view; filled in by its own work.
class LayerPanel : public juce::Component
{
public:
    explicit LayerPanel (Synth& synth);

    Synth& synth;
};
