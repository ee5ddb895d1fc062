#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class InstrumentProcessor;

// The effect rack page: up to ten slots, each showing one effect category, with at most
// one slot opened into its hardware unit. The slot list lives in the processor's
// "fxRackSlots" text; every change goes through save() and the timer rebuilds the rows,
// so a click never deletes the widget that is handling it.
class FxPanel : public juce::Component, public juce::Timer
{
public:
    struct Row;

    static constexpr int maxSlots = 10;

    explicit FxPanel (InstrumentProcessor& synth);
    ~FxPanel() override;

    void load();
    void save();
    void rebuild();
    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Row actions, as the row widgets call them.
    void chooseSlot (int row, int selectedId);
    void toggleRow (int row);
    void removeRow (int row);
    void addSlot();

    InstrumentProcessor& synth;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton addButton { "+ ADD FX SLOT" };
    juce::Label statusLabel;
    std::vector<int> slots;
    std::vector<std::unique_ptr<Row>> rows;
    int openRow = -1;
    bool dirty = false;
    juce::String cachedSlots;

private:
    bool categoryOn (int category) const;
    int currentModel (int category) const;
    void switchCategory (int category, bool on);
    void switchStates (bool (&on)[10]) const;
};
