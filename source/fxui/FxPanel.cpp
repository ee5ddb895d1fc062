/*
 * Shows the effect rack as a list of slots, each empty or holding one effect category, and lets
 * the user fill, open and remove them. The slots vector holds a category number or -1 per row, and
 * save writes it to the processor as a string. Edits change slots, parameters or openRow and set
 * dirty; the 10 Hz timer then rebuilds the rows. The same timer picks up slot and switch changes
 * made elsewhere, so both directions meet in timerCallback.
 */
#include "FxPanel.h"

#include "FxPanelRow.h"
#include "plugin/EditHistory.h"
#include "plugin/InstrumentProcessor.h"
#include "fx/EffectCatalogue.h"
#include "fx/RackSlots.h"
#include "fx/QuilvoShapePresets.h"

#include <algorithm>

namespace
{
constexpr int emptySlotId = 1;
constexpr int shaperCategory = 8;

// Packs category and model into one menu id: category 2, model 5 gives 3005, which chooseSlot
// unpacks. Models must stay below 1000, or they would run into the next category. Ids start at
// 1000, clear of emptySlotId and of the 0 a combo box reports for no selection.
int selectorId (int category, int model) { return 1000 * (category + 1) + model; }

// One host automation step per change.
void setParameter (InstrumentProcessor& synth, const char* id, float rawValue)
{
    // An id the parameter tree does not know is skipped silently.
    if (auto* p = synth.parameterTree().getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (rawValue));
        p->endChangeGesture();
    }
}

juce::PopupMenu categoryMenu (int category)
{
    const auto& entry = effectCatalogue()[(size_t) category];
    juce::PopupMenu menu;
    if (category != shaperCategory)
    {
        for (int m = 0; m < entry.models.size(); ++m)
            menu.addItem (selectorId (category, m), entry.models[m]);
        return menu;
    }
    // 320 presets read better as ten modes of 32, each titled by its mode name.
    const auto& presets = quilvoShapePresets();
    // The title of each submenu is the part before " / " in its first preset's name, so the
    // presets of a mode have to lie together in blocks of 32.
    for (int first = 0; first < (int) presets.size(); first += 32)
    {
        juce::PopupMenu mode;
        for (int p = first; p < juce::jmin (first + 32, (int) presets.size()); ++p)
            mode.addItem (selectorId (category, p), presets[(size_t) p].name);
        menu.addSubMenu (presets[(size_t) first].name.upToFirstOccurrenceOf (" / ", false, false), mode);
    }
    return menu;
}
} // namespace

FxPanel::FxPanel (InstrumentProcessor& s) : synth (s)
{
    addButton.setBounds (7, 4, 153, 28);
    addButton.onClick = [this]
    {
        EditHistory::Scope edit (synth.history(), "Rack slot added");
        addSlot();
    };
    addAndMakeVisible (addButton);

    statusLabel.setFont (juce::Font (14.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffbcc9d4));
    statusLabel.setBounds (171, 4, 620, 28);
    addAndMakeVisible (statusLabel);

    // The false leaves ownership of content with this panel; the viewport must not delete a
    // member.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (9);
    viewport.setBounds (5, 38, 800, 284);
    addAndMakeVisible (viewport);

    // load has to come first, since rebuild makes one row per entry in slots.
    load();
    rebuild();
    startTimerHz (10);
}

FxPanel::~FxPanel()
{
    // No tick may rebuild rows during teardown, and the rows go while their parent, content, still
    // exists.
    stopTimer();
    rows.clear();
}

bool FxPanel::categoryOn (int category) const
{
    return synth.val (effectCatalogue()[(size_t) category].onId) > 0.5f;
}

int FxPanel::currentModel (int category) const
{
    const auto& entry = effectCatalogue()[(size_t) category];
    // Keeps a stored value within the model list; an empty list gives 0.
    return juce::jlimit (0, juce::jmax (0, entry.models.size() - 1), (int) synth.val (entry.modeId));
}

void FxPanel::switchCategory (int category, bool on)
{
    setParameter (synth, effectCatalogue()[(size_t) category].onId, on ? 1.0f : 0.0f);
}

void FxPanel::switchStates (bool (&on)[10]) const
{
    for (int c = 0; c < 10; ++c)
        on[c] = categoryOn (c);
}

void FxPanel::load()
{
    bool on[10];
    switchStates (on);
    slots = normaliseRackSlots (synth.getRackSlots(), on);
    openRow = -1;
    // Writes the normalised list back, so the next tick finds the processor's string equal to
    // cachedSlots and does not load again.
    save();
}

void FxPanel::save()
{
    cachedSlots = rackSlotsToString (slots);
    synth.setRackSlots (cachedSlots);
    dirty = true;
}

void FxPanel::timerCallback()
{
    // A string that differs from the last one saved here means the slots were changed elsewhere,
    // so the local list is replaced before it is synced with the switches.
    if (synth.getRackSlots() != cachedSlots)
        load();
    // A category switched on elsewhere (host, preset) gets a slot; one switched off keeps its slot.
    bool on[10];
    switchStates (on);
    if (syncRackSlots (slots, on))
        save();

    if (dirty)
    {
        rebuild();
        return;
    }
    // With nothing dirty, rows and slots match index by index, and only the model may have changed
    // elsewhere. The selection is set without notification, or onChange would treat it as a user's
    // choice.
    for (size_t i = 0; i < rows.size() && i < slots.size(); ++i)
        if (slots[i] >= 0)
            rows[i]->selector.setSelectedId (selectorId (slots[i], currentModel (slots[i])), juce::dontSendNotification);
}

void FxPanel::rebuild()
{
    dirty = false;
    // Destroys the old controls, including any whose handler might be running. That is why
    // handlers only set dirty and leave the rebuild to the timer.
    rows.clear();
    const int width = juce::jmax (getWidth() - 24, 790);
    int y = 4;

    for (int i = 0; i < (int) slots.size(); ++i)
    {
        const int category = slots[(size_t) i];
        auto row = std::make_unique<Row>();

        // A closed row names its effect as well as its model: "Room" alone says little.
        auto& caption = row->categoryLabel;
        caption.setText (category >= 0 ? juce::String (effectCatalogue()[(size_t) category].title) : juce::String ("EMPTY"), juce::dontSendNotification);
        caption.setFont (juce::Font (14.0f, juce::Font::bold));
        caption.setMinimumHorizontalScale (0.7f);
        caption.setColour (juce::Label::textColourId, category >= 0 ? juce::Colour (0xff8de9fa) : juce::Colour (0xff6f7f8c));
        caption.setBounds (8, y, 150, 29);
        content.addAndMakeVisible (caption);

        auto& selector = row->selector;
        selector.setTextWhenNothingSelected ("Select an effect...");
        selector.addItem ("Empty slot", emptySlotId);
        for (int c = 0; c < (int) effectCatalogue().size(); ++c)
        {
            // A category held by another slot is greyed out; this row's own stays enabled so its
            // model can be changed.
            const bool usedElsewhere = c != category && std::find (slots.begin(), slots.end(), c) != slots.end();
            selector.getRootMenu()->addSubMenu (effectCatalogue()[(size_t) c].title, categoryMenu (c), ! usedElsewhere);
        }
        selector.setSelectedId (category >= 0 ? selectorId (category, currentModel (category)) : emptySlotId,
                                juce::dontSendNotification);
        selector.setBounds (166, y, width - 413, 29);
        // Captures the index and not the row, whose pointer is moved into rows below.
        selector.onChange = [this, i]
        {
            EditHistory::Scope edit (synth.history(), "Rack slot");
            chooseSlot (i, rows[(size_t) i]->selector.getSelectedId());
        };
        content.addAndMakeVisible (selector);

        row->showButton.setButtonText (i == openRow ? "HIDE" : "SHOW");
        row->showButton.setEnabled (category >= 0);
        row->showButton.setBounds (width - 239, y, 96, 29);
        row->showButton.onClick = [this, i] { toggleRow (i); };
        content.addAndMakeVisible (row->showButton);

        row->removeButton.setBounds (width - 135, y, 119, 29);
        row->removeButton.onClick = [this, i]
        {
            EditHistory::Scope edit (synth.history(), "Rack slot removed");
            removeRow (i);
        };
        content.addAndMakeVisible (row->removeButton);

        // Only the open row builds its unit, so there is at most one. It takes 325 pixels: 35 for
        // the row, 282 for the unit and 8 as a gap.
        if (i == openRow && category >= 0)
        {
            row->unit = std::make_unique<FxRackUnit> (synth, category);
            row->unit->setBounds (0, y + 35, width, 282);
            content.addAndMakeVisible (*row->unit);
            y += 325;
        }
        else
        {
            y += 35;
        }
        rows.push_back (std::move (row));
    }

    content.setSize (width, juce::jmax (y, 40));
    // Comes after setSize, because the viewport limits the position to the content's size. A low
    // panel scrolls right to the unit's top, a taller one keeps the row above in view: for openRow
    // 2 that is 109 against 35.
    if (openRow >= 0)
        viewport.setViewPosition (0, getHeight() < 250 ? openRow * 35 + 39 : juce::jmax (0, (openRow - 1) * 35));

    addButton.setEnabled ((int) slots.size() < maxSlots);
    statusLabel.setText (juce::String ((int) slots.size()) + " / 10 SLOTS  |  SELECT AN EFFECT TO OPEN ITS CONTROLS",
                         juce::dontSendNotification);
}

void FxPanel::resized()
{
    addButton.setBounds (8, 5, 166, 30);
    statusLabel.setBounds (187, 5, juce::jmax (getWidth() - 202, 20), 30);
    viewport.setBounds (5, 40, getWidth() - 10, juce::jmax (getHeight() - 44, 20));
    // Row widths depend on the panel's width, so the next tick lays them out again.
    dirty = true;
}

void FxPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b141c));
    g.setColour (juce::Colour (0xff365265));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}

void FxPanel::chooseSlot (int row, int selectedId)
{
    // Handlers carry the index from the last rebuild, which can lie past the end once a row has
    // been removed.
    if (row < 0 || row >= (int) slots.size())
        return;
    auto& slot = slots[(size_t) row];

    if (selectedId == emptySlotId)
    {
        // The category is switched off as well as taken out, because the timer gives a slot to one
        // that is on and would bring it back.
        if (slot >= 0)
            switchCategory (slot, false);
        slot = -1;
        openRow = -1;
        save();
        return;
    }
    if (selectedId < 1000)
        return;

    // Undoes selectorId: 3005 gives category 2 and model 5.
    const int category = (selectedId - 1000) / 1000;
    const int model = (selectedId - 1000) % 1000;
    // One slot per category: a choice the menu disables elsewhere is refused here too.
    if (category >= (int) effectCatalogue().size() || (category != slot && std::find (slots.begin(), slots.end(), category) != slots.end()))
    {
        dirty = true; // puts the selector back
        return;
    }
    if (slot >= 0 && slot != category)
        switchCategory (slot, false);
    slot = category;
    // The model is set before the switch, so the effect does not come on with its previous model.
    setParameter (synth, effectCatalogue()[(size_t) category].modeId, (float) model);
    switchCategory (category, true);
    openRow = row;
    save();
}

void FxPanel::toggleRow (int row)
{
    // Opening a row closes the one that was open. Nothing is saved, since the stored string holds
    // only the slots.
    openRow = openRow == row ? -1 : row;
    dirty = true;
}

void FxPanel::removeRow (int row)
{
    if (row < 0 || row >= (int) slots.size())
        return;
    if (slots[(size_t) row] >= 0)
        switchCategory (slots[(size_t) row], false);
    // Later rows move up by one, so an openRow kept from before could point at the wrong slot; it
    // is reset below.
    slots.erase (slots.begin() + row);
    openRow = -1;
    save();
}

void FxPanel::addSlot()
{
    if ((int) slots.size() >= maxSlots)
        return;
    // The new slot starts empty, so no effect is switched until one is chosen.
    slots.push_back (-1);
    openRow = -1;
    save();
}
