#include <gtest/gtest.h>

#include "SoundFontWriter.h"
#include "SynthTestSupport.h"
#include "editor/LayerPanel.h"
#include "engine/BankLibrary.h"
#include "pages/BelkoraPanel.h"
#include "plugin/EditHistory.h"

namespace
{
juce::File writeBank (const juce::File& folder, const juce::String& name, const std::vector<std::pair<int, std::string>>& presets)
{
    sf2test::Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    for (const auto& [program, presetName] : presets)
    {
        w.instruments.push_back ({ { { sf2test::sampleModes, 1 }, { sf2test::coarseTune, (int16_t) program }, { sf2test::sampleID, 0 } } });
        w.presets.push_back ({ (uint16_t) program, 0, { { { sf2test::instrument, (int16_t) (w.instruments.size() - 1) } } }, presetName });
    }
    const auto bytes = w.build();
    auto file = folder.getChildFile (name);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// Picks the menu item with this text, as a click on it does.
bool pick (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
            return true;
        }
    return false;
}

struct Folder
{
    juce::File root = juce::File::createTempFile ("kavel-page-banks");
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
};
} // namespace

// Open a bank on the BELKORA page, choose one of its presets from the page's menu: the page
// says what plays; undo goes back to the slot's own preset and the menu shows it.
TEST (RecordedPresetPages, BelkoraPageOpensABankAndChoosesItsPreset)
{
    Folder folder;
    const auto file = writeBank (folder.root, "page.sf2", { { 2, "Glass Keys" }, { 7, "Dark Choir" } });
    InstrumentProcessor synth;
    BelkoraPanel page (synth);
    page.setBounds (0, 0, 808, 338);

    page.openSoundFont (file);
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    EXPECT_EQ (page.texts().opened, "page.sf2: 2 presets added to the preset menus");
    page.presetBox.refresh();
    EXPECT_EQ (page.presetBox.getText(), "Slot preset");
    ASSERT_TRUE (pick (page.presetBox, "000:007 Dark Choir"));
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    EXPECT_EQ (page.texts().credit, "Layer 1: Dark Choir from page.sf2");
    EXPECT_EQ (synth.recordedPreset (0).playing.label(), "000:007 Dark Choir");

    ASSERT_TRUE (synth.editHistory->undo());
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    page.presetBox.refresh();
    EXPECT_EQ (page.presetBox.getText(), "Slot preset");
    EXPECT_TRUE (synth.recordedPreset (0).playing.isDefault());

    // A file that is no SoundFont: the page names it and says why; the menus do not change.
    const auto items = page.presetBox.getNumItems();
    const auto bad = folder.root.getChildFile ("notes.sf2");
    bad.replaceWithText ("not a bank");
    page.openSoundFont (bad);
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    EXPECT_TRUE (page.texts().opened.startsWith ("notes.sf2 was not opened: ")) << page.texts().opened;
    page.presetBox.refresh();
    EXPECT_EQ (page.presetBox.getNumItems(), items);
}

// Each row of the LAYERS page chooses its own layer's preset.
TEST (RecordedPresetPages, LayerRowsChooseTheirOwnLayersPreset)
{
    Folder folder;
    const auto file = writeBank (folder.root, "rows.sf2", { { 11, "Row Eleven" } });
    InstrumentProcessor synth;
    BankLibrary::openFile (file);
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    LayerPanel page (synth);
    page.setBounds (0, 0, 800, 286);
    page.presetBoxes[2]->refresh();
    ASSERT_TRUE (pick (*page.presetBoxes[2], "000:011 Row Eleven"));
    ASSERT_TRUE (BankLibrary::waitForJobs (120000));
    EXPECT_EQ (synth.recordedPreset (2).playing.label(), "000:011 Row Eleven");
    for (int other : { 0, 1, 3 })
        EXPECT_TRUE (synth.recordedPreset (other).wanted.isDefault());
    page.presetBoxes[2]->refresh();
    EXPECT_EQ (page.presetBoxes[2]->getText(), "000:011 Row Eleven");
    EXPECT_EQ (page.presetBoxes[2]->getTooltip(), "Row Eleven from rows.sf2"); // what the loader said, where the row is
}
