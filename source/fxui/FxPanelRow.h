#pragma once

#include "FxPanel.h"
#include "FxRackUnit.h"

// One slot of the rack: its category, its selector, SHOW/HIDE and REMOVE, and the unit while it is open.
// The widgets are children of the panel's content, placed by FxPanel::rebuild().
struct FxPanel::Row
{
    juce::Label categoryLabel; // the effect the slot holds, beside its model
    juce::ComboBox selector;
    juce::TextButton showButton;
    juce::TextButton removeButton { "REMOVE" };
    std::unique_ptr<FxRackUnit> unit;
};
