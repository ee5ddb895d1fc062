/*
 * Keeps a combo box in step with the recorded presets the processor lists and the choice it holds
 * for one layer. A pick runs through onChange to chosen, which hands it to the processor inside an
 * undoable edit. refresh goes the other way and sets the selection without notification, so that
 * it is not taken for a pick. Item ids tie the two together: 1 is the slot's preset and listed[i]
 * has id i + 2.
 */
#include "RecordedPresetBox.h"

#include "plugin/EditHistory.h"
#include "plugin/InstrumentProcessor.h"

RecordedPresetBox::RecordedPresetBox (InstrumentProcessor& s, int layer) : synth (s), layerIndex (layer)
{
    setTitle ("Recorded preset, layer " + juce::String (layer + 1));
    setComponentID ("recordedPreset" + juce::String (layer + 1));
    setTooltip (defaultTooltip);
    setTextWhenNothingSelected (defaultText());
    onChange = [this] { chosen(); };
    refresh();
}

void RecordedPresetBox::refresh()
{
    auto presets = synth.recordedPresets();
    // The item count check makes the first call add the default item even when no preset is
    // listed.
    if (presets.size() != listed.size() || getNumItems() == 0)
    {
        listed = std::move (presets);
        clear (juce::dontSendNotification);
        auto* root = getRootMenu();
        root->addItem (defaultId, defaultText());
        juce::PopupMenu file;
        for (size_t i = 0; i < listed.size(); ++i)
        {
            file.addItem (defaultId + 1 + (int) i, listed[i].label());
            // A sub-menu ends where the path changes, so presets of one file must stand next to
            // each other in the list.
            if (i + 1 == listed.size() || listed[i + 1].path != listed[i].path)
            {
                root->addSubMenu (juce::File (listed[i].path).getFileName(), file);
                file = {};
            }
        }
    }

    const auto status = synth.recordedPreset (layerIndex);
    const auto& wanted = status.wanted;
    // What the loader said (found elsewhere, refused, fell back) shows where the menu is.
    const auto tip = status.message.isNotEmpty() ? status.message : juce::String (defaultTooltip);
    if (getTooltip() != tip)
        setTooltip (tip);
    // 0 means not found yet; a default choice skips the search.
    int id = wanted.isDefault() ? defaultId : 0;
    for (size_t i = 0; i < listed.size() && id == 0; ++i)
        if (listed[i].path == wanted.path && listed[i].bank == wanted.bank && listed[i].program == wanted.program)
            id = defaultId + 1 + (int) i;
    if (id != 0)
    {
        if (getSelectedId() != id)
            setSelectedId (id, juce::dontSendNotification);
    }
    else if (getText() != wanted.label())
        setText (wanted.label(), juce::dontSendNotification); // a saved choice not read (yet)
}

void RecordedPresetBox::chosen()
{
    const int id = getSelectedId();
    if (id <= 0)
        return;
    BankLibrary::PresetChoice choice;
    // The inverse of the numbering in refresh: id 4 gives listed[2].
    if (id > defaultId && id - defaultId - 1 < (int) listed.size())
        choice = listed[(size_t) (id - defaultId - 1)];
    // Picking what is already wanted leaves no undo step.
    if (choice == synth.recordedPreset (layerIndex).wanted)
        return;
    // Opened before the choice is made, since the history takes its picture of the old presets on
    // opening.
    EditHistory::Scope edit (synth.history(), "Recorded preset");
    synth.chooseRecordedPreset (layerIndex, choice);
}

void RecordedPresetBox::showPopup()
{
    // A layer row's box is short, and a menu row as tall as the box is unreadable once the
    // editor is scaled down: the long preset lists keep a row height of their own.
    BankLibrary::request(); // the list fills as the banks arrive
    refresh();
    // A copy, so that ticks and look stay out of the box's own menu.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID != 0)
            item.getItem().isTicked = item.getItem().itemID == selected;
    menu.setLookAndFeel (&getLookAndFeel());
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1).withStandardItemHeight (juce::jmax (getHeight(), 26));
    // The menu answers later, when the box may be gone, hence the SafePointer.
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<RecordedPresetBox> (this)] (int id)
    {
        if (safe != nullptr)
        {
            // Needed for a dismissed menu (id 0) too: until then the box takes its popup to be
            // open.
            safe->hidePopup();
            if (id != 0)
                safe->setSelectedId (id);
        }
    });
}
