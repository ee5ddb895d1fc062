/*
 * Tests the effects rack through its widgets and the processor behind them. Most panel tests build
 * a processor with rack(), put an FxPanel on it, act through a selector, a button or a raw
 * parameter write, and then call timerCallback() by hand. That tick is when the panel brings its
 * rows into line with its slot list, the stored slot text and the category switches, so checks on
 * rows come after it. The FxRackUnit tests work on one category at a time and cover its control
 * set, layout, value texts, meter and painting. Categories are indices 0 to 9 into
 * effectCatalogue(), and -1 stands for an empty slot throughout.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"
#include "fx/RackSlots.h"
#include "fxui/FxPanel.h"
#include "fxui/FxPanelRow.h"
#include "fxui/FxRackUnit.h"
#include "EditorTestSupport.h"
#include "PageTestSupport.h"

#include <functional>

namespace
{
// Gives the table in SlotActions a named empty list for a rack that starts with every category
// off.
const std::vector<int> noneOn;

// A processor with exactly the listed categories on and the given slot text stored.
std::unique_ptr<InstrumentProcessor> rack (const juce::String& slotText, const std::vector<int>& on)
{
    auto synth = std::make_unique<InstrumentProcessor>();
    // Writes all ten switches, the off ones too, so a test does not depend on which categories a
    // new processor starts with.
    for (int c = 0; c < 10; ++c)
        test::setRaw (*synth, effectCatalogue()[(size_t) c].onId, std::find (on.begin(), on.end(), c) != on.end() ? 1.0f : 0.0f);
    synth->setRackSlots (slotText);
    return synth;
}

// The result is in ascending category order, whatever the slot order. Expected lists must be
// written the same way: slots "5,0,6,-1" go with { 0, 5, 6 }.
std::vector<int> categoriesOn (InstrumentProcessor& synth)
{
    std::vector<int> on;
    for (int c = 0; c < 10; ++c)
        if (test::raw (synth, effectCatalogue()[(size_t) c].onId) > 0.5f)
            on.push_back (c);
    return on;
}

// Builds the item id a row's selector uses for a model: category 5, model 4 gives 6004. Adding one
// to the category keeps category 0 at 1000 and up, clear of id 1, which is the empty slot. Model
// numbers must stay below 1000 or they would run into the next category.
int id (int category, int model) { return 1000 * (category + 1) + model; }

// The synchronous notification runs the selector's change handler before this returns, so the
// caller can check the slot list or tick the panel straight away. The row must exist; it is not
// checked here.
void choose (FxPanel& panel, int row, int selectorId)
{
    panel.rows[(size_t) row]->selector.setSelectedId (selectorId, juce::sendNotificationSync);
}

// Looks only at the top level of the menu, where the category titles are. A missing title is
// reported as a failure of its own, so a case that expects false cannot pass just because the
// title was misspelt.
bool subMenuEnabled (FxPanel& panel, int row, const char* title)
{
    for (juce::PopupMenu::MenuItemIterator it (*panel.rows[(size_t) row]->selector.getRootMenu()); it.next();)
        if (it.getItem().text == title)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no sub-menu " << title;
    return false;
}

} // namespace

// The second 3 is dropped as a duplicate, both empty slots stay, and the last two entries leave a
// single 0. Building the panel is enough to store the tidied text. Categories 5 and 6 are on but
// get no slot here, as no tick has run.
TEST (FxPanel, WritesTheNormalisedListBack)
{
    auto synth = rack ("3,3,-1,-1,12,x", { 5, 6 });
    FxPanel panel (*synth);
    EXPECT_EQ (synth->getRackSlots(), "3,-1,-1,0");
    EXPECT_EQ (panel.rows.size(), 4u);

    auto fresh = rack ("", { 5, 6 });
    FxPanel defaults (*fresh);
    EXPECT_EQ (fresh->getRackSlots(), "5,6");
}

// Each case starts from a fresh processor and panel, performs one action and ticks once more. The
// table fixes how slots and switches affect each other: filling or clearing a slot moves the
// switches, and a switch turned on from outside claims a slot, but one turned off from outside
// leaves its slot alone.
TEST (FxPanel, SlotActions)
{
    using Action = std::function<void (FxPanel&, InstrumentProcessor&)>;
    // The eleven adds call onClick directly, which a disabled button would not stop, so the limit
    // of ten has to hold in the handler: two filled slots plus eight empty ones. In the full-rack
    // case category 8 already has a slot, so only the list of switches changes. In the reload case
    // the second 2 is dropped, and category 2 gets a row without being switched on.
    const struct
    {
        const char* name;
        const char* start;
        std::vector<int> on;
        Action act;
        // Expected both in the panel's own list and in the text stored by the processor.
        const char* slots;
        std::vector<int> onAfter;
        // Index of the row whose unit is open after the action, or -1 when none is.
        int openRow;
    } cases[] = {
        { "eleven adds stop at ten", "5,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { for (int i = 0; i < 11; ++i) p.addButton.onClick(); },
          "5,6,-1,-1,-1,-1,-1,-1,-1,-1", { 5, 6 }, -1 },
        { "a model in an empty slot switches its category on and opens the row", "-1", noneOn,
          [] (FxPanel& p, InstrumentProcessor&) { choose (p, 0, id (3, 4)); },
          "3", { 3 }, 0 },
        { "another category in a filled slot switches the old one off", "5,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { choose (p, 0, id (1, 2)); },
          "1,6", { 1, 6 }, 0 },
        { "another model of the same category keeps it on", "5,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { choose (p, 1, id (6, 2)); },
          "5,6", { 5, 6 }, 1 },
        { "Empty slot switches the category off", "5,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { choose (p, 1, 1); },
          "5,-1", { 5 }, -1 },
        { "REMOVE switches the category off and closes the rows", "5,6,0", { 0, 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { p.toggleRow (2); p.timerCallback(); p.rows[0]->removeButton.onClick(); },
          "6,0", { 0, 6 }, -1 },
        { "REMOVE on an empty slot only removes the row", "5,-1,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor&) { p.rows[1]->removeButton.onClick(); },
          "5,6", { 5, 6 }, -1 },
        { "a category switched on elsewhere takes the first empty slot", "5,-1,6,-1", { 5, 6 },
          [] (FxPanel&, InstrumentProcessor& s) { test::setRaw (s, "fxDynOn", 1.0f); },
          "5,0,6,-1", { 0, 5, 6 }, -1 },
        { "a category switched on elsewhere is appended", "5,6", { 5, 6 },
          [] (FxPanel&, InstrumentProcessor& s) { test::setRaw (s, "fxEqOn", 1.0f); test::setRaw (s, "fxAmbientOn", 1.0f); },
          "5,6,1,9", { 1, 5, 6, 9 }, -1 },
        { "a switched-off category keeps its slot", "5,6", { 5, 6 },
          [] (FxPanel&, InstrumentProcessor& s) { test::setRaw (s, "fxDelayOn", 0.0f); },
          "5,6", { 6 }, -1 },
        { "a full rack changes nothing when a category comes on", "9,8,7,6,5,4,3,2,1,0", { 5, 6 },
          [] (FxPanel&, InstrumentProcessor& s) { test::setRaw (s, "fxShapeOn", 1.0f); },
          "9,8,7,6,5,4,3,2,1,0", { 5, 6, 8 }, -1 },
        { "a changed slot text reloads the rows", "5,6", { 5, 6 },
          [] (FxPanel& p, InstrumentProcessor& s) { p.toggleRow (0); p.timerCallback(); s.setRackSlots ("6,-1,5,2,2"); },
          "6,-1,5,2", { 5, 6 }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto synth = rack (c.start, c.on);
        FxPanel panel (*synth);
        panel.setSize (964, 408);
        // Settles the starting state first, so that what the next tick finds changed comes from
        // the action alone.
        panel.timerCallback();

        c.act (panel, *synth);
        panel.timerCallback();

        // The slot list exists twice, in the panel and as text in the processor. Both are compared
        // because the panel's copy drives the rows while the stored one is saved with the state.
        EXPECT_EQ (rackSlotsToString (panel.slots), c.slots);
        EXPECT_EQ (synth->getRackSlots(), c.slots);
        EXPECT_EQ (categoriesOn (*synth), c.onAfter);
        EXPECT_EQ (panel.openRow, c.openRow);
        // Stops the case here on a mismatch, since the loop below uses one index for both rows and
        // slots.
        ASSERT_EQ (panel.rows.size(), panel.slots.size());
        EXPECT_EQ (panel.addButton.isEnabled(), panel.slots.size() < 10);
        EXPECT_EQ (panel.statusLabel.getText(),
                   juce::String ((int) panel.slots.size()) + " / 10 SLOTS  |  SELECT AN EFFECT TO OPEN ITS CONTROLS");
        for (size_t i = 0; i < panel.rows.size(); ++i)
        {
            const auto& row = *panel.rows[i];
            // Only the open row owns a unit. With openRow at -1 no index matches, so every row
            // must be without one.
            EXPECT_EQ (row.unit != nullptr, (int) i == c.openRow) << "row " << i;
            EXPECT_EQ (row.showButton.isEnabled(), panel.slots[i] >= 0) << "row " << i;
            EXPECT_EQ (row.showButton.getButtonText(), (int) i == c.openRow ? "HIDE" : "SHOW") << "row " << i;
            const int category = panel.slots[i];
            // The selector must mirror the mode parameter and not merely the last click: category
            // 3 with mode 4 expects 4004, and an empty slot expects 1. This holds for a category
            // that is switched off as well.
            const int expectedId = category < 0 ? 1 : id (category, (int) test::raw (*synth, effectCatalogue()[(size_t) category].modeId));
            EXPECT_EQ (row.selector.getSelectedId(), expectedId) << "row " << i;
        }
    }
}

// Category 8 starts switched off and takes the empty second row. The choice has to set its mode to
// 77, turn it on and open the row, all from one selector change.
TEST (FxPanel, ChoosingAModelSetsItAndOpensTheUnitBelowItsRow)
{
    auto synth = rack ("5,-1", { 5 });
    FxPanel panel (*synth);
    panel.setSize (964, 408);
    panel.timerCallback();

    choose (panel, 1, id (8, 77));
    EXPECT_EQ (panel.rows.size(), 2u) << "rows are rebuilt by the timer, not by the click";
    panel.timerCallback();

    EXPECT_FLOAT_EQ (test::raw (*synth, "fxShapeMode"), 77.0f);
    EXPECT_FLOAT_EQ (test::raw (*synth, "fxShapeOn"), 1.0f);
    ASSERT_NE (panel.rows[1]->unit, nullptr);
    // The rows span the content width, 964 - 24 = 940. Across a row that gives the label from 8 to
    // 158, the selector from 166 to 693, SHOW from 701 to 797 and REMOVE from 805 to 924, with
    // gaps of 8 px.
    const int width = 964 - 24;
    EXPECT_EQ (panel.rows[0]->categoryLabel.getBounds(), juce::Rectangle<int> (8, 4, 150, 29));
    EXPECT_EQ (panel.rows[0]->selector.getBounds(), juce::Rectangle<int> (166, 4, width - 413, 29));
    EXPECT_EQ (panel.rows[1]->selector.getBounds(), juce::Rectangle<int> (166, 39, width - 413, 29));
    EXPECT_EQ (panel.rows[1]->showButton.getBounds(), juce::Rectangle<int> (width - 239, 39, 96, 29));
    EXPECT_EQ (panel.rows[1]->removeButton.getBounds(), juce::Rectangle<int> (width - 135, 39, 119, 29));
    EXPECT_EQ (panel.rows[1]->unit->getBounds(), juce::Rectangle<int> (0, 74, width, 282));
    // A top margin of 4, a closed row of 35 and an open row of 325, which is its 35 px strip, the
    // 282 px unit and 8 px below it.
    EXPECT_EQ (panel.content.getHeight(), 4 + 35 + 325);
    EXPECT_EQ (panel.rows[1]->selector.getText(), effectCatalogue()[8].models[77]);

    // A model chosen from the host shows in the selector on the next tick.
    test::setRaw (*synth, "fxDelayMode", 4.0f);
    panel.timerCallback();
    EXPECT_EQ (panel.rows[0]->selector.getSelectedId(), id (5, 4));
}

// A category can be picked in the row that already holds it, so its model can be changed there,
// and in every row when no slot holds it. The empty third row therefore has both DELAY and REVERB
// disabled but QUILVOSHAPER enabled.
TEST (FxPanel, ACategoryHeldByOneRowIsDisabledInTheOthers)
{
    auto synth = rack ("5,6,-1", { 5, 6 });
    FxPanel panel (*synth);
    const struct
    {
        int row;
        const char* title;
        bool enabled;
    } cases[] = {
        { 0, "DELAY", true }, { 0, "REVERB", false }, { 0, "EQ", true },
        { 1, "DELAY", false }, { 1, "REVERB", true },
        { 2, "DELAY", false }, { 2, "REVERB", false }, { 2, "QUILVOSHAPER", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (subMenuEnabled (panel, c.row, c.title), c.enabled) << "row " << c.row << " " << c.title;

    // The shaper's presets come as ten modes of 32.
    const auto shaper = [&panel]
    {
        for (juce::PopupMenu::MenuItemIterator it (*panel.rows[2]->selector.getRootMenu()); it.next();)
            if (it.getItem().text == "QUILVOSHAPER")
                return *it.getItem().subMenu;
        // An empty menu has no items, so a missing title shows up in the count of ten below.
        return juce::PopupMenu();
    }();
    EXPECT_EQ (shaper.getNumItems(), 10);
    for (juce::PopupMenu::MenuItemIterator it (shaper); it.next();)
    {
        ASSERT_NE (it.getItem().subMenu, nullptr);
        EXPECT_EQ (it.getItem().subMenu->getNumItems(), 32);
    }

    // A choice that would put a category in two slots is refused.
    choose (panel, 2, id (5, 1));
    // Setting the id from code gets past the disabled menu entry, so the panel's handler itself
    // must turn the choice down. The slot list and the DELAY model both have to stay as they were.
    panel.timerCallback();
    EXPECT_EQ (rackSlotsToString (panel.slots), "5,6,-1");
    EXPECT_FLOAT_EQ (test::raw (*synth, "fxDelayMode"), 0.0f);
}

TEST (FxPanel, EveryParameterChangeIsOneGesture)
{
    auto synth = rack ("5,6", { 5, 6 });
    FxPanel panel (*synth);
    panel.timerCallback();
    test::GestureCounter counter;
    // Listening starts after the first tick, so nothing done while setting up is counted.
    synth->addListener (&counter);

    choose (panel, 0, id (2, 3)); // DELAY off, FILTER model and switch
    panel.timerCallback();
    // Replacing DELAY with FILTER touches three parameters, and each needs its own begin and end
    // so that a host can record it as a separate edit. The removal below adds a fourth pair.
    EXPECT_EQ (counter.begins, 3);
    EXPECT_EQ (counter.ends, 3);
    panel.rows[1]->removeButton.onClick(); // REVERB off
    panel.timerCallback();
    EXPECT_EQ (counter.begins, 4);
    EXPECT_EQ (counter.ends, 4);
    EXPECT_GE (counter.changes, 4);
    // The counter is destroyed before the panel and the processor, so it must be unregistered
    // while it still exists.
    synth->removeListener (&counter);
}

TEST (FxPanel, PlacesItsWidgetsAtItsSize)
{
    auto synth = rack ("5", { 5 });
    FxPanel panel (*synth);
    // Read before any setSize, so these are the bounds the constructor leaves. They differ from
    // the ones used after resizing.
    EXPECT_EQ (panel.addButton.getBounds(), juce::Rectangle<int> (7, 4, 153, 28));
    EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (5, 38, 800, 284));

    // The status label is the panel width less 202, and the viewport is the panel less 10 by 44:
    // 964 x 408 gives 762, and 954 x 364. Small panels meet lower limits. At 100 x 50 the label
    // width and the viewport height both stop at 20, and the content never gets narrower than 790,
    // so it scrolls sideways instead.
    const struct
    {
        int w, h;
        juce::Rectangle<int> status, viewport;
        int contentWidth;
    } sizes[] = {
        { 964, 408, { 187, 5, 762, 30 }, { 5, 40, 954, 364 }, 940 },
        { 752, 138, { 187, 5, 550, 30 }, { 5, 40, 742, 94 }, 790 },
        { 100, 50, { 187, 5, 20, 30 }, { 5, 40, 90, 20 }, 790 },
    };
    for (const auto& s : sizes)
    {
        panel.setSize (s.w, s.h);
        panel.timerCallback();
        EXPECT_EQ (panel.addButton.getBounds(), juce::Rectangle<int> (8, 5, 166, 30));
        EXPECT_EQ (panel.statusLabel.getBounds(), s.status);
        EXPECT_EQ (panel.viewport.getBounds(), s.viewport);
        EXPECT_EQ (panel.content.getWidth(), s.contentWidth);
    }
}

// Sliders carry their parameter id as their name, and the comparison is ordered, so each list
// fixes the left-to-right order as well as the set. Parameters the current model does not use get
// no slider at all.
TEST (FxRackUnit, ShowsTheControlsOfTheCurrentModel)
{
    const struct
    {
        int category, model;
        juce::StringArray shown;
    } cases[] = {
        { 0, 0, { "fxThreshold", "fxRatio", "fxAttack", "fxRelease", "fxMakeup", "fxDynMix" } },
        { 0, 2, { "fxThreshold", "fxAttack", "fxRelease", "fxMakeup", "fxDynMix" } },
        { 0, 4, { "fxMakeup", "fxDynMix", "fxImage" } },
        { 1, 0, { "fxEqLow", "fxEqHigh", "fxEqLowHz", "fxEqHighHz", "fxEqLowQ", "fxEqHighQ" } },
        { 1, 2, { "fxEqLow", "fxEqHigh", "fxEqLowHz", "fxEqHighHz", "fxEqLowQ", "fxEqHighQ" } },
        { 1, 3, { "fxEqLow", "fxEqMid", "fxEqHigh", "fxEqLowHz", "fxEqMidHz", "fxEqHighHz", "fxEqLowQ", "fxEqMidQ", "fxEqHighQ" } },
        { 1, 4, { "fxG1", "fxG2", "fxG3", "fxG5", "fxG6", "fxG8", "fxG10" } },
        { 1, 5, { "fxG0", "fxG1", "fxG2", "fxG3", "fxG4", "fxG5", "fxG6", "fxG7", "fxG8", "fxG9", "fxG10", "fxG11" } },
        { 2, 0, { "fxFilterHz", "fxFilterQ", "fxFilterRate", "fxFilterDepth", "fxFilterMix" } },
        { 2, 2, { "fxFilterHz", "fxFilterQ", "fxFilterMix" } },
        { 2, 3, { "fxFilterQ", "fxFilterDepth", "fxFilterMix" } },
        { 3, 0, { "fxDrive", "fxDriveTone", "fxDriveMix", "fxDriveOut" } },
        { 3, 3, { "fxDrive", "fxDriveTone", "fxDriveBias", "fxDriveMix", "fxDriveOut" } },
        { 3, 8, { "fxDrive", "fxDriveTone", "fxDriveBias", "fxDriveMix", "fxDriveOut" } },
        { 4, 1, { "chorus", "fxModRate", "fxModDepth", "fxModFeedback", "fxModMix" } },
        { 5, 0, { "delay", "fxDelayMs", "fxDelaySync", "fxDelayBeat", "fxDelayFeedback", "fxDelayTone", "fxDelayDuck" } },
        { 5, 6, { "delay", "fxDelayMs", "fxDelaySync", "fxDelayBeat", "fxDelayFeedback", "fxDelayTone", "fxDelayDuck", "fxEchoRate", "fxEchoDepth" } },
        { 7, 0, { "fxColourDrive", "fxWow", "fxFlutter", "fxColourTone", "fxColourMix" } },
        { 7, 2, { "fxColourMix" } },
        { 9, 3, { "fxAmbientSpace", "fxAmbientMotion", "fxAmbientWarmth", "fxAmbientShimmer", "fxAmbientWidth", "fxAmbientMix" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (effectCatalogue()[(size_t) c.category].title) + " " + effectCatalogue()[(size_t) c.category].models[c.model]);
        InstrumentProcessor synth;
        // The model is set before the unit is built, because no tick follows and the constructor
        // has to choose the controls.
        test::setRaw (synth, effectCatalogue()[(size_t) c.category].modeId, (float) c.model);
        FxRackUnit unit (synth, c.category);
        unit.setSize (940, 282);

        juce::StringArray shown;
        for (auto* s : unit.sliders)
            shown.add (s->getName());
        EXPECT_EQ (shown, c.shown);
        ASSERT_EQ (unit.labels.size(), unit.sliders.size());

        // Cells of one width side by side, as wide as the strip allows up to 96 px (48 for faders).
        const bool graphic = c.category == 1 && c.model >= 4;
        // The division rounds down, so a row of cells never exceeds the visible width. Twelve
        // faders each get 48 px, or a twelfth of the view if that is less.
        const int cell = juce::jmin (graphic ? 48 : 96, unit.controlView.getWidth() / unit.sliders.size());
        for (int i = 0; i < unit.sliders.size(); ++i)
        {
            // The slider starts at 14 while its label ends at 15, an overlap of one pixel.
            EXPECT_EQ (unit.sliders[i]->getBounds(), juce::Rectangle<int> (cell * i, 14, cell, 81));
            EXPECT_EQ (unit.labels[i]->getBounds(), juce::Rectangle<int> (cell * i, 0, cell, 15));
            EXPECT_EQ (unit.sliders[i]->getSliderStyle(), graphic ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ (unit.labels[i]->getText(), unit.labels[i]->getText().toUpperCase());
        }
        // The strip keeps a minimum width of 454. A model with one knob needs at most 96 px and
        // still gets the full 454.
        EXPECT_EQ (unit.controlStrip.getWidth(), juce::jmax (cell * unit.sliders.size(), 454));
    }
}

TEST (FxRackUnit, RebuildsItsControlsWhenTheModelChangesElsewhere)
{
    InstrumentProcessor synth;
    FxRackUnit unit (synth, 0);
    ASSERT_EQ (unit.sliders.size(), 6);

    test::setRaw (synth, "fxDynMode", 4.0f); // Stereo Imager, from the host
    // The unit polls the mode parameter itself, so a change from the host swaps its controls on
    // the unit's own tick, without a panel.
    unit.timerCallback();
    ASSERT_EQ (unit.sliders.size(), 3);
    EXPECT_EQ (unit.labels[0]->getText(), "MAKEUP");
    EXPECT_EQ (unit.labels[1]->getText(), "PARALLEL MIX");
    EXPECT_EQ (unit.labels[2]->getText(), "IMAGE WIDTH");
    EXPECT_EQ (unit.shownMode, 4);

    // The unit's own selector and switch drive the parameters.
    unit.modeBox.setSelectedId (8, juce::sendNotificationSync);
    unit.onButton.setToggleState (true, juce::sendNotificationSync);
    // The unit's mode box numbers its items from 1, because a JUCE combo box uses 0 for no
    // selection. Id 8 is therefore model 7, unlike the panel's selector, whose ids also contain
    // the category.
    EXPECT_FLOAT_EQ (test::raw (synth, "fxDynMode"), 7.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "fxDynOn"), 1.0f);
    EXPECT_EQ (unit.getName(), "Hardware FX unit");
    EXPECT_EQ (unit.onButton.getName(), "fxDynOn");
    EXPECT_EQ (unit.modeBox.getName(), "fxDynMode");
    EXPECT_EQ (unit.display.getName(), "Hardware motion display");
}

// The format belongs to the parameter, not to the unit of measure: filter and tone frequencies
// show whole hertz, while rates show two decimals. Graphic faders show one decimal and no unit, so
// -7.26 becomes "-7.3".
TEST (FxRackUnit, ValueTexts)
{
    const struct
    {
        int category, model;
        const char* id;
        double value;
        const char* text;
    } cases[] = {
        { 5, 0, "fxDelayMs", 375.0, "375.00 ms" },
        { 5, 0, "fxDelayTone", 12000.0, "12000 Hz" },
        { 2, 0, "fxFilterRate", 0.8, "0.80 Hz" },
        { 2, 0, "fxFilterHz", 80.0, "80 Hz" },
        { 5, 6, "fxEchoRate", 4.0, "4.00 Hz" },
        { 5, 0, "fxDelaySync", 1.0, "SYNC" },
        { 5, 0, "fxDelaySync", 0.0, "FREE" },
        { 5, 0, "fxDelayBeat", 0.0, "1/16" },
        { 5, 0, "fxDelayBeat", 1.0, "1/8" },
        { 5, 0, "fxDelayBeat", 2.0, "1/8 D" },
        { 5, 0, "fxDelayBeat", 3.0, "1/4" },
        { 5, 0, "fxDelayBeat", 4.0, "1/4 D" },
        { 5, 0, "fxDelayBeat", 5.0, "1/2" },
        { 5, 0, "delay", 0.16, "0.16" },
        { 0, 0, "fxThreshold", -18.0, "-18.00 dB" },
        { 0, 0, "fxRatio", 4.0, "4.00:1" },
        { 8, 0, "fxShapeSpeed", 1.5, "1.50 x" },
        { 1, 5, "fxG3", -7.26, "-7.3" },
        { 1, 4, "fxG10", 12.0, "12.0" },
    };
    for (const auto& c : cases)
    {
        InstrumentProcessor synth;
        // Some sliders exist only for certain models, such as fxEchoRate with DELAY model 6, so
        // the model must be in place before the unit is built.
        test::setRaw (synth, effectCatalogue()[(size_t) c.category].modeId, (float) c.model);
        FxRackUnit unit (synth, c.category);
        juce::Slider* slider = nullptr;
        for (auto* s : unit.sliders)
            if (s->getName() == c.id)
                slider = s;
        ASSERT_NE (slider, nullptr) << c.id;
        // Formats the given value without moving the slider.
        EXPECT_EQ (slider->getTextFromValue (c.value), c.text) << c.id << " " << c.value;
    }

    // Typed beat names and SYNC/FREE read back as the values they show.
    InstrumentProcessor synth;
    FxRackUnit unit (synth, 5);
    for (auto* s : unit.sliders)
    {
        if (s->getName() == "fxDelayBeat")
            EXPECT_EQ (s->getValueFromText ("1/4 D"), 4.0);
        if (s->getName() == "fxDelaySync")
            EXPECT_EQ (s->getValueFromText ("SYNC"), 1.0);
    }
}

TEST (FxRackUnit, MeterFollowsTheLevelAndLightsItsLeds)
{
    InstrumentProcessor synth;
    FxRackUnit unit (synth, 5);
    // The steps run in order on one unit, each starting from the level the last one left. The
    // level is read in decibels over a 60 dB range and the meter rises to it at once, but falls by
    // at most a fifth per call. Input 0.1 is -20 dB, or 40/60 = 0.667, above the decayed 0.512.
    // Input 0.001 reads as 0, so the meter falls to 0.667 x 0.8 = 0.533.
    const struct
    {
        float input, meter;
    } steps[] = {
        { 1.0f, 1.0f },
        { 0.0f, 0.8f },
        { 0.0f, 0.64f },
        { 0.1f, 2.0f / 3.0f }, // -20 dBFS
        { 0.001f, 0.5333333f }, // -60 dBFS reads as 0 and the meter falls
        { 0.5f, 0.8996566f },
    };
    for (const auto& s : steps)
    {
        unit.followLevel (s.input);
        EXPECT_NEAR (unit.meterLevel, s.meter, 1e-5f) << s.input;
    }

    // An LED lights when the meter is strictly above its index divided by 14. A level of 0.86 is
    // 12.04 fourteenths and lights 13, while exactly 12/14 lights 12 and not 13.
    const struct
    {
        float meter;
        int lit;
    } leds[] = { { 0.0f, 0 }, { 0.001f, 1 }, { 1.0f / 14.0f, 1 }, { 0.5f, 7 }, { 0.86f, 13 }, { 12.0f / 14.0f, 12 }, { 0.93f, 14 } };
    for (const auto& l : leds)
    {
        int lit = 0;
        for (int i = 0; i < 14; ++i)
            lit += FxRackUnit::ledLit (l.meter, i) ? 1 : 0;
        EXPECT_EQ (lit, l.lit) << l.meter;
    }
}

TEST (FxRackUnit, DrawsEachCategoryInItsFaceColourAndDimsABypassedDisplay)
{
    // Indexed by category, so the order must follow the catalogue.
    const juce::uint32 faces[10] = { 0xffb2bac0, 0xffa8b3b8, 0xffc4bea7, 0xff6c3428, 0xff233d59,
                                     0xff30373e, 0xff34383c, 0xffaeb4b7, 0xff282538, 0xff34474a };
    for (int c = 0; c < 10; ++c)
    {
        SCOPED_TRACE (effectCatalogue()[(size_t) c].title);
        for (const bool on : { true, false })
        {
            InstrumentProcessor synth;
            test::setRaw (synth, effectCatalogue()[(size_t) c].onId, on ? 1.0f : 0.0f);
            FxRackUnit unit (synth, c);
            unit.setSize (940, 282);
            // Taken at scale 1, so component coordinates can be used directly as pixel positions
            // below.
            const auto image = unit.createComponentSnapshot (unit.getLocalBounds(), true, 1.0f);

            // Between the left panel and the display: face gradient under a light brushed line.
            const int y = 141;
            const juce::Colour face (faces[c]);
            // The gradient runs from y = 2 over 278 px, so y = 141 is exactly halfway between the
            // brighter and the darker shade. The brushed line then adds white at an alpha of 24
            // out of 255.
            const auto expected = face.brighter (0.22f).interpolatedWith (face.darker (0.35f), (float) (y - 2) / 278.0f)
                                      .overlaidWith (juce::Colour (0x18ffffff));
            const auto pixel = image.getPixelAt (178, y);
            EXPECT_NEAR (pixel.getRed(), expected.getRed(), 3);
            EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 3);
            EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 3);

            // Counts display pixels whose three channels together differ by less than 12 from one
            // marking colour. The limits of 10 and 60 lie well apart, so a few stray or blended
            // pixels do not decide the result.
            int bypassInk = 0;
            const auto area = unit.display.getBounds();
            for (int py = area.getY(); py < area.getBottom(); ++py)
                for (int px = area.getX(); px < area.getRight(); ++px)
                {
                    const auto p = image.getPixelAt (px, py);
                    bypassInk += std::abs (p.getRed() - 0xd1) + std::abs (p.getGreen() - 0xb5) + std::abs (p.getBlue() - 0x8b) < 12 ? 1 : 0;
                }
            if (on)
                EXPECT_LT (bypassInk, 10);
            else
                EXPECT_GT (bypassInk, 60);
        }
    }
}

TEST (FxPanel, SlotListTravelsWithTheSavedState)
{
    auto synth = rack ("5,6", { 5, 6 });
    FxPanel panel (*synth);
    panel.addButton.onClick();
    panel.timerCallback();

    juce::MemoryBlock saved;
    synth->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("fxRackSlots"), "5,6,-1");

    // Restoring a state from elsewhere replaces the rows on the next tick.
    xml->setAttribute ("fxRackSlots", "7,-1");
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (*xml, other);
    synth->setStateInformation (other.getData(), (int) other.getSize());
    panel.timerCallback();
    // Only the slot attribute was edited, so the restored switches still have 5 and 6 on. The
    // first fills the empty slot and the second is appended. Category 7 keeps its slot without
    // being on.
    EXPECT_EQ (rackSlotsToString (panel.slots), "7,5,6"); // DELAY and REVERB are still on: they take slots
    EXPECT_EQ (panel.rows.size(), 3u);
}

TEST (FxRackUnit, EveryKnobShowsWithoutScrollingAtTheDefaultSize)
{
    // 940 px is the unit's width on the FX page at any window size: the canvas scales as a whole.
    for (int c = 0; c < (int) effectCatalogue().size(); ++c)
    {
        const auto& effect = effectCatalogue()[(size_t) c];
        // Category 8 has 320 models, so only every 31st is built: 0, 31, 62 and so on up to 310. A
        // step just under the 32 models of a mode still reaches all ten modes, at a different
        // place in nearly every one.
        for (int model = 0; model < effect.models.size(); model += c == 8 ? 31 : 1)
        {
            SCOPED_TRACE (juce::String (effect.title) + " / " + effect.models[model]);
            InstrumentProcessor synth;
            test::setRaw (synth, effect.modeId, (float) model);
            FxRackUnit unit (synth, c);
            unit.setSize (940, 282);
            // The visible part of the strip, in the strip's own coordinates, so slider and label
            // bounds compare with it directly.
            const auto shown = unit.controlView.getViewArea();
            for (int i = 0; i < unit.sliders.size(); ++i)
            {
                EXPECT_TRUE (shown.contains (unit.sliders[i]->getBounds())) << unit.sliders[i]->getName();
                EXPECT_TRUE (shown.contains (unit.labels[i]->getBounds())) << unit.labels[i]->getText();
                const bool fader = unit.sliders[i]->getSliderStyle() == juce::Slider::LinearVertical;
                // Fitting everything in must not come from squeezing the controls too narrow.
                EXPECT_GE (unit.sliders[i]->getWidth(), fader ? 40 : 64);
            }
        }
    }
}

// Runs the panel inside the real editor, so the page's own layout decides the width and not a size
// set by the test.
TEST (FxPanel, QuilvoShapersEighthKnobIsInSightOnTheFxPage)
{
    InstrumentProcessor synth;
    OpenEditor open (synth); // the default 1280 x 800 window
    auto& v = open.view();
    v.pageButtons[2]->onClick();
    auto& panel = *v.fxPage;
    panel.timerCallback();
    panel.addButton.onClick();
    panel.timerCallback();
    // Worked out after the tick, since the new row does not exist until then. The added slot is
    // the last one.
    const int row = (int) panel.rows.size() - 1;
    choose (panel, row, id (8, 0));
    panel.timerCallback();
    auto* unit = panel.rows[(size_t) row]->unit.get();
    ASSERT_NE (unit, nullptr);
    ASSERT_EQ (unit->sliders.size(), 8);
    EXPECT_EQ (unit->labels[7]->getText(), "MIX");
    EXPECT_TRUE (unit->controlView.getViewArea().contains (unit->sliders[7]->getBounds()));
    EXPECT_FALSE (unit->controlView.getHorizontalScrollBar().isVisible());
}

TEST (FxPanel, EachRowNamesItsEffectBesideTheModel)
{
    auto synth = rack ("6,9,-1,8", { 6, 9, 8 });
    // Set before the panel is built, so the fourth row has to show a model picked by parameter and
    // not through its selector.
    test::setRaw (*synth, "fxShapeMode", 3.0f);
    FxPanel panel (*synth);
    panel.setSize (964, 408);
    panel.timerCallback();
    ASSERT_EQ (panel.rows.size(), 4u);
    const std::pair<const char*, juce::String> expected[] = {
        { "REVERB", "Room" }, { "AURORA SPACE", "Nebula" }, { "EMPTY", "Empty slot" }, { "QUILVOSHAPER", effectCatalogue()[8].models[3] }
    };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& row = *panel.rows[i];
        EXPECT_EQ (row.categoryLabel.getText(), expected[i].first);
        EXPECT_TRUE (row.categoryLabel.isVisible());
        // The category label must end before the selector begins, and the next check keeps both on
        // the same line.
        EXPECT_LT (row.categoryLabel.getRight(), row.selector.getX());
        EXPECT_EQ (row.categoryLabel.getY(), row.selector.getY());
        EXPECT_EQ (row.selector.getText(), expected[i].second);
    }
}

TEST (FxPanel, RowsBelowAnOpenUnitStayWithinReachOfTheWheel)
{
    // Five rows with one open need 4 + 4 x 35 + 325 = 469 px, while the viewport is 408 - 44 = 364
    // px high. The last row therefore starts out partly hidden, with 105 px left to scroll.
    auto synth = rack ("0,5,6,9,3", { 0, 5, 6, 9, 3 });
    FxPanel panel (*synth);
    panel.setSize (964, 408);
    panel.timerCallback();
    panel.rows[1]->showButton.onClick();
    panel.timerCallback();
    auto* unit = panel.rows[1]->unit.get();
    ASSERT_NE (unit, nullptr);
    ASSERT_GT (unit->sliders.size(), 0);

    // Calls the component's wheel handler directly with a made-up event at its centre. The
    // negative vertical movement scrolls down.
    const auto wheelOver = [] (juce::Component& c)
    {
        const juce::Point<float> at (c.getWidth() / 2.0f, c.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &c, &c, now, at, now, 0, false);
        c.mouseWheelMove (event, { 0.0f, -0.5f, false, false, false });
    };
    // Over any part of the open unit, its knobs included, the wheel scrolls the rack.
    for (auto* part : { (juce::Component*) unit, (juce::Component*) unit->sliders[0], (juce::Component*) &unit->display,
                        (juce::Component*) &unit->controlView, (juce::Component*) &unit->modeBox })
    {
        // Goes back to the top for each part, so every one has to scroll the rack itself.
        panel.viewport.setViewPosition (0, 0);
        const float before = unit->sliders[0]->getValue();
        wheelOver (*part);
        EXPECT_GT (panel.viewport.getViewPositionY(), 0) << part->getName();
        // A JUCE slider turns with the wheel by default, so the knob must hold its value while the
        // rack moves.
        EXPECT_EQ (unit->sliders[0]->getValue(), before);
    }
    // Enough turns bring the last row into view.
    for (int i = 0; i < 40; ++i)
        wheelOver (*unit->sliders[0]);
    // The last selector spans 434 to 463 in the content, which is inside the view only near the
    // end of the scroll range.
    EXPECT_TRUE (panel.viewport.getViewArea().contains (panel.rows[4]->selector.getBounds()));
}
