#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class Synth;

// Placeholder page: placed and shown by the main view; filled in by its own work.
class SynthEditPanel : public juce::Component
{
public:
    SynthEditPanel (Synth& synth, std::function<void()> onSavePreset);

    Synth& synth;
    std::function<void()> savePreset;
};
