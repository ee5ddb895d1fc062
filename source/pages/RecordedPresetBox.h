#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "engine/BankLibrary.h"

class InstrumentProcessor;

// A layer's recorded-preset menu: "Slot preset" first (the slot's own piano or keys), then every
// preset of every bank read, one sub-menu per bank file, as "000:024 Nylon String Guitar".
// Choosing an item chooses it for the layer as one undoable edit; refresh() follows banks
// opened meanwhile and choices made elsewhere (undo, a restored project).
class RecordedPresetBox : public juce::ComboBox
{
public:
    RecordedPresetBox (InstrumentProcessor& synth, int layerIndex);

    void refresh();
    void showPopup() override;
    static constexpr int defaultId = 1;
    static juce::String defaultText() { return "Slot preset"; }
    static constexpr const char* defaultTooltip = "The SoundFont preset this layer plays on Classic Sounds";

private:
    void chosen();

    InstrumentProcessor& synth;
    int layerIndex;
    std::vector<BankLibrary::PresetChoice> listed;
};
