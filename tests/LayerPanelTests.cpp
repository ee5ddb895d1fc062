/*
 * Builds a LayerPanel on a real InstrumentProcessor and checks both directions of the link:
 * controls write the layer parameters, and the controls follow parameters and programs changed
 * elsewhere. Drawing is tested by painting the page into an image and reading pixels at fixed
 * positions, so those tests depend on the page size and row spacing. Layer A differs from the
 * others throughout: its menu chooses the current program and also lists the user library, while
 * the menus of B to D set a preset parameter and hold factory sounds only.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "SynthTestSupport.h"
#include "editor/LayerPanel.h"
#include "pages/RecordedPresetBox.h"

namespace
{
// The pixel positions used by the tests hold only for this size and for scale 1, where one image
// pixel is one component unit.
juce::Image paintPage (LayerPanel& page)
{
    page.setBounds (0, 0, 800, 286);
    return page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
}

// Matches the word anywhere in the name, in any case, and returns the lowest program number. It
// gives -1 when nothing matches, so callers must check before using the result as a preset.
int firstFactorySoundNamed (InstrumentProcessor& synth, const char* word)
{
    for (int t = 0; t < InstrumentProcessor::factoryCount; ++t)
        if (synth.getProgramName (t).containsIgnoreCase (word))
            return t;
    return -1;
}

// Top-level entries of a sound menu: sub-menu title and the item ids it holds.
std::vector<std::pair<juce::String, std::vector<int>>> menuRuns (juce::ComboBox& box)
{
    std::vector<std::pair<juce::String, std::vector<int>>> runs;
    for (juce::PopupMenu::MenuItemIterator entry (*box.getRootMenu()); entry.next();)
    {
        auto& item = entry.getItem();
        std::vector<int> ids;
        // An entry without a sub-menu is still recorded, with an empty id list, so a stray
        // top-level item would show up in the run count.
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
                ids.push_back (inner.getItem().itemID);
        runs.emplace_back (item.text, ids);
    }
    return runs;
}
} // namespace

TEST (LayerPanel, KnobsShowAndReadTheirTexts)
{
    // `value` and `text` test the display; `typed` and `parsed` test text entry on its own, so the
    // two halves of a case need not describe the same setting.
    struct Case
    {
        int column;
        double value;
        const char* text;
        const char* typed;
        double parsed;
    };
    // Edge cases: 0.004 to either side of the middle still reads CENTRE, and a pan typed without a
    // letter goes right. The cutoff reads OPEN from 17999 up, and 17998.9 shows as 17998, cut down
    // rather than rounded.
    const Case cases[] = {
        { LayerPanel::level, 0.7, "70 %", "120", 1.2 },
        { LayerPanel::pan, -0.25, "25 L", "25 L", -0.25 },
        { LayerPanel::pan, 0.25, "25 R", "25 R", 0.25 },
        { LayerPanel::pan, 0.004, "CENTRE", "25", 0.25 },
        { LayerPanel::pan, -0.004, "CENTRE", "CENTRE", 0.0 },
        { LayerPanel::pan, -1.0, "100 L", "40 l", -0.4 },
        { LayerPanel::tune, 3.0, "+3 st", "3", 3.0 },
        { LayerPanel::tune, -3.0, "-3 st", "-3", -3.0 },
        { LayerPanel::tune, 0.0, "0 st", "0", 0.0 },
        { LayerPanel::cut, 18000.0, "OPEN", "open", 18000.0 },
        { LayerPanel::cut, 17999.0, "OPEN", "OPEN", 18000.0 },
        { LayerPanel::cut, 17998.9, "17998 Hz", "2400", 2400.0 },
    };
    InstrumentProcessor synth;
    LayerPanel page (synth);
    for (int layer = 0; layer < 4; ++layer)
        for (const auto& c : cases)
        {
            auto& knob = page.layerKnobs[(size_t) layer][(size_t) c.column];
            const auto id = "stack" + juce::String (layer) + LayerPanel::columnNames[c.column];
            SCOPED_TRACE (id + " " + c.text);
            EXPECT_EQ (knob.getTitle(), id);
            EXPECT_EQ (knob.getTextFromValue (c.value), c.text);
            test::typeInto (knob, c.typed);
            // The result is read from the processor's parameter, not from the knob, so this also
            // proves that the knob is attached to the right layer and column.
            EXPECT_NEAR (test::raw (synth, id), c.parsed, 1e-4);
        }

    auto& cut = page.layerKnobs[2][LayerPanel::cut];
    // The cutoff knob is skewed: half its travel lands on 2400 Hz, not on the middle of the
    // frequency range.
    EXPECT_NEAR (cut.proportionOfLengthToValue (0.5), 2400.0, 1e-6);
    EXPECT_EQ (cut.getTextBoxWidth(), 88);
    EXPECT_EQ (cut.getTextBoxHeight(), 19);
    EXPECT_TRUE (cut.isTextBoxEditable());
}

TEST (LayerPanel, ThumbnailComesFromTheSoundName)
{
    // The order of the word tests matters when a name holds two of them: "Bass Guitar" takes the
    // guitar picture and "BASS drum" the bass one. A name without a known word, even an empty one,
    // falls back to 780.
    const std::pair<const char*, int> cases[] = {
        { "Nylon Guitar", 460 }, { "Bass Guitar", 460 },  { "Sable Bass", 520 },  { "BASS drum", 520 },
        { "Brass Section", 1140 }, { "Amber Drums", 1350 }, { "Dawn Grand", 780 }, { "", 780 },
    };
    for (auto [name, x] : cases)
        EXPECT_EQ (LayerPanel::thumbnailX (name), x) << name;
}

TEST (LayerPanel, RowsDrawTheirSoundsPictureAndDimSwitchedOffLayers)
{
    InstrumentProcessor synth;
    const int piano = firstFactorySoundNamed (synth, "grand"), drums = firstFactorySoundNamed (synth, "drum");
    ASSERT_GE (piano, 0);
    ASSERT_GE (drums, 0);
    test::setRaw (synth, "stack1Preset", (float) piano);
    test::setRaw (synth, "stack2Preset", (float) drums);
    test::setRaw (synth, "stack3Preset", (float) piano);
    test::setRaw (synth, "stack1On", 1.0f);
    test::setRaw (synth, "stack2On", 1.0f);
    test::setRaw (synth, "stack3On", 0.0f);

    // A plain picture with one colour where the piano sits and another where the drums do.
    const juce::Colour grey (0xff808080), pianoColour (0xffe0a040), drumColour (0xff40c060);
    LayerPanel page (synth);
    // The replacement picture is filled at x = 780 and x = 1350, the offsets that the thumbnail
    // test expects for a grand and for drums, so a row's pixel colour tells which part it was cut
    // from.
    page.artwork = juce::Image (juce::Image::RGB, 1536, 1024, true);
    {
        juce::Graphics g (page.artwork);
        g.fillAll (grey);
        g.setColour (pianoColour);
        g.fillRect (780, 175, 140, 113);
        g.setColour (drumColour);
        g.fillRect (1350, 175, 140, 113);
    }
    const auto image = paintPage (page);

    // Rows are 65 pixels apart. The picture's left edge is at x = 74, so layer 1 is sampled at
    // (103, 120) and layer 2 at (103, 185).
    const auto thumbnailCentre = [] (int layer) { return juce::Point<int> (74 + 29, 32 + 65 * layer + 23); };
    EXPECT_EQ (image.getPixelAt (thumbnailCentre (1).x, thumbnailCentre (1).y), pianoColour);
    EXPECT_EQ (image.getPixelAt (thumbnailCentre (2).x, thumbnailCentre (2).y), drumColour);

    // Layer D is off: its picture at 40 % over the row plate, which shows just left of it.
    const auto off = thumbnailCentre (3);
    const auto plate = image.getPixelAt (70, off.y);
    // The tolerance of 2 per channel leaves room for rounding in the blend.
    expectColourNear (image.getPixelAt (off.x, off.y), plate.interpolatedWith (pianoColour, 0.4f), 2);

    // Layer numbers: lit when on, grey when off.
    const auto numberArea = [] (int layer) { return juce::Rectangle<int> (6, 32 + 65 * layer - 8, 17, 62); };
    // Each colour is checked for presence and absence, so a number drawn in both colours, or in
    // neither, fails.
    for (int layer = 0; layer < 4; ++layer)
    {
        const bool on = layer < 3;
        EXPECT_EQ (test::hasColour (image, numberArea (layer), 0xff59e1ff), on) << layer;
        EXPECT_EQ (test::hasColour (image, numberArea (layer), 0xff65717b), ! on) << layer;
    }
}

TEST (LayerPanel, SoundMenusGroupRunsOfCategories)
{
    InstrumentProcessor synth;
    // The second "Pads" run after "Leads" is deliberate: it shows that the menu groups neighbours
    // instead of sorting by category. The sounds are added before the page is built, so its menu
    // includes them from the start.
    for (const char* category : { "Pads", "Pads", "Leads", "Pads" })
    {
        auto sound = InstrumentProcessor::factoryPatch (0);
        sound.name = juce::String ("User ") + category;
        sound.category = category;
        synth.librarySounds.push_back (sound);
    }
    LayerPanel page (synth);

    const char* factoryRuns[] = { "Piano Keys Synth", "Electric Keys", "Organs", "Clav Keys", "Bells",
                                  "Mallets", "Plucked Strings", "Basses", "Log Drums", "Leads" };
    for (int layer = 0; layer < 4; ++layer)
    {
        SCOPED_TRACE (layer);
        const auto runs = menuRuns (page.soundBoxes[(size_t) layer]);
        // Ten factory runs for each layer, plus three user runs in layer A's menu alone.
        ASSERT_EQ (runs.size(), layer == 0 ? 13u : 10u);
        for (int r = 0; r < 10; ++r)
        {
            EXPECT_EQ (runs[(size_t) r].first, factoryRuns[r]);
            ASSERT_EQ (runs[(size_t) r].second.size(), 50u);
            // Item ids are the program number plus one, because a combo box uses id 0 for "nothing
            // selected". Run 3 therefore holds ids 151 to 200, which are programs 150 to 199.
            EXPECT_EQ (runs[(size_t) r].second.front(), 50 * r + 1);
            EXPECT_EQ (runs[(size_t) r].second.back(), 50 * r + 50);
        }
        EXPECT_EQ (page.soundBoxes[(size_t) layer].getItemText (0), synth.getProgramName (0));
    }

    // The user library: a category that comes back after another one opens a second sub-menu.
    const auto runs = menuRuns (page.soundBoxes[0]);
    EXPECT_EQ (runs[10], (std::pair<juce::String, std::vector<int>> { "Pads", { 501, 502 } }));
    EXPECT_EQ (runs[11], (std::pair<juce::String, std::vector<int>> { "Leads", { 503 } }));
    EXPECT_EQ (runs[12], (std::pair<juce::String, std::vector<int>> { "Pads", { 504 } }));
    // getItemText takes a position counted from 0, not an id: position 500 is the first item after
    // the 500 factory sounds.
    EXPECT_EQ (page.soundBoxes[0].getItemText (500), "User Pads");
}

TEST (LayerPanel, LayerAChangesOnlyTheFirstSound)
{
    InstrumentProcessor synth;
    // These values are set away from what a whole program load might bring, so the checks below
    // can tell choosing layer A's sound from loading everything stored with it.
    test::setRaw (synth, "stack2On", 1.0f);
    test::setRaw (synth, "stack3Preset", 77.0f);
    test::setRaw (synth, "stack0Pan", -0.5f);
    test::setRaw (synth, "fxDriveOn", 1.0f);
    test::setRaw (synth, "gain", 0.3f);
    LayerPanel page (synth);
    EXPECT_EQ (page.soundBoxes[0].getSelectedId(), 1);

    // Id 322 stands for program 321. The synchronous notification runs the page's handler before
    // returning, so the results can be checked at once.
    page.soundBoxes[0].setSelectedId (322, juce::sendNotificationSync);
    EXPECT_EQ (synth.getCurrentProgram(), 321);
    EXPECT_NEAR (test::raw (synth, "cut"), InstrumentProcessor::factoryPatch (321).parameters[2], 1e-3);
    EXPECT_FLOAT_EQ (test::raw (synth, "stack2On"), 1.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "stack3Preset"), 77.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "stack0Pan"), -0.5f);
    EXPECT_FLOAT_EQ (test::raw (synth, "fxDriveOn"), 1.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "gain"), 0.3f);

    // The selector follows a program chosen elsewhere, and names a sound added after it was built.
    synth.setCurrentProgram (42);
    // Called by hand, because no message loop runs here to fire the timer.
    page.timerCallback();
    EXPECT_EQ (page.soundBoxes[0].getSelectedId(), 43);
    auto sound = InstrumentProcessor::factoryPatch (0);
    sound.name = "Late Arrival";
    synth.librarySounds.push_back (sound);
    // The program number is set directly and the menu was built before this sound existed. The
    // selector must still show its name, and showing it must not select another program.
    synth.currentProgram = InstrumentProcessor::factoryCount;
    page.timerCallback();
    EXPECT_EQ (page.soundBoxes[0].getText(), "Late Arrival");
    EXPECT_EQ (synth.getCurrentProgram(), InstrumentProcessor::factoryCount);
}

TEST (LayerPanel, OtherControlsDriveTheirLayersParameters)
{
    InstrumentProcessor synth;
    LayerPanel page (synth);
    page.setBounds (0, 0, 800, 286);
    for (int layer = 0; layer < 4; ++layer)
    {
        const auto p = "stack" + juce::String (layer);
        SCOPED_TRACE (p);
        auto& toggle = page.layerToggles[(size_t) layer];
        EXPECT_EQ (toggle.getTitle(), "Layer " + juce::String::charToString ((juce::juce_wchar) ('A' + layer)) + " active");
        EXPECT_EQ (page.soundBoxes[(size_t) layer].getTitle(), p + "Sound");
        toggle.setToggleState (layer % 2 == 0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (test::raw (synth, p + "On"), layer % 2 == 0 ? 1.0f : 0.0f);

        // Toggles are 65 pixels apart, starting at y = 34, and the other controls of a row are
        // placed relative to its toggle.
        const int y = 34 + 65 * layer;
        EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (24, y, 42, 42));
        // The sound menu above, the layer's recorded-preset menu below it.
        EXPECT_EQ (page.soundBoxes[(size_t) layer].getBounds(), juce::Rectangle<int> (140, y - 3, 260, 27));
        EXPECT_EQ (page.presetBoxes[(size_t) layer]->getBounds(), juce::Rectangle<int> (140, y + 27, 260, 20));
        EXPECT_EQ (page.layerKnobs[(size_t) layer][3].getBounds(), juce::Rectangle<int> (408 + 288, y - 10, 92, 61));

        // Layer A is left out because its menu loads a program instead of setting a preset
        // parameter. For layer 1, id 101 must write preset 100; in the other direction, preset 499
        // must select id 500 without a timer call.
        if (layer > 0)
        {
            page.soundBoxes[(size_t) layer].setSelectedId (100 + layer, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (test::raw (synth, p + "Preset"), (float) (99 + layer));
            test::setRaw (synth, p + "Preset", 499.0f);
            EXPECT_EQ (page.soundBoxes[(size_t) layer].getSelectedId(), 500);
        }
    }
    EXPECT_EQ (synth.getCurrentProgram(), 0) << "layers B-D never load the first layer's sound";
}
