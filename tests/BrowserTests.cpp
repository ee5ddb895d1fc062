/*
 * Checks the preset browser of the instrument's editor: how a sound gets its family, which rows a
 * search or a category choice leaves visible, and what saving, exporting and adding library files
 * do to the list. Apart from the table test of browserCategory, the tests build a processor, open
 * an editor on it and call the view's callbacks directly, so no mouse or real dialog is needed.
 * The processor's library and its revision counter are the shared state: a test changes them and
 * the view follows in timerCallback, or at once when finishLibraryChoice installs a sound. Factory
 * sounds hold indices 0 to 499 and library sounds follow from 500, which the literal indices below
 * rely on.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "SynthTestSupport.h"
#include "PageTestSupport.h"
#include "editor/SynthEditPanel.h"
#include "presets/LibraryFile.h"

#include <functional>

#include <optional>

// What MessageManager::runDispatchLoopUntil uses; that call is compiled out without modal loops.
namespace juce
{
// The signature has to match JUCE's own definition, or the tests will not link. Called with true,
// it returns false once the queue is empty instead of waiting for a message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// An editor whose file actions report without opening a desktop window: the test display
// has no window manager, and a top-level window there stops the process.
struct BrowserEditor : OpenEditor
{
    explicit BrowserEditor (InstrumentProcessor& s) : OpenEditor (s)
    {
        // With both flags off the view keeps its last message in messageTitle, messageIcon and
        // messageText and its last dialog request in fileRequest, where the tests read them.
        view().opensMessageBox = false;
        view().opensFileDialogs = false;
    }
};

using Icon = juce::MessageBoxIconType;

// A folder of its own under the system's temporary folder, removed afterwards.
struct TempFolder
{
    // Takes a name that is not in use yet, so a folder left behind by an earlier run is neither
    // reused nor deleted.
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavel-browser", {}))
    {
        folder.createDirectory();
    }
    // The tests declare their TempFolder first, so it is destroyed last, after the editor and the
    // processor that worked with its files.
    ~TempFolder() { folder.deleteRecursively(); }
    // Only builds the path. The file exists once something writes it, which is why tests can also
    // use this for a missing file.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

// Types over whatever the search box holds; the box tells the browser through its own
// change callback, which the text editor posts as a message.
void search (InstrumentView& v, const juce::String& text)
{
    // With everything selected, the insert replaces the old text. Inserting an empty string just
    // deletes the selection, which is how tests clear the search.
    v.searchBox.selectAll();
    v.searchBox.insertTextAtCaret (text);
    // Runs messages until none is left, so the filter has been applied before the caller reads the
    // rows.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    // A failed ASSERT in a helper returns from the helper only; the calling test records the
    // failure and carries on.
    ASSERT_EQ (v.searchBox.getText(), text);
}

// Gives sound indices in ascending order, so results can be compared with ==. isVisible is the
// row's own flag, so rows scrolled out of view count as well.
std::vector<int> visibleRows (InstrumentView& v)
{
    std::vector<int> rows;
    for (int t = 0; t < v.presetRows.size(); ++t)
        if (v.presetRows[t]->isVisible())
            rows.push_back (t);
    return rows;
}

// The visible rows are stacked from the top, 54 apart, in sound order.
void expectStacked (InstrumentView& v, const std::vector<int>& rows)
{
    // The place in the filtered list sets the position, not the sound index: rows { 3, 7 } sit at
    // y 0 and y 54. A row is 50 high, which leaves a gap of 4.
    for (size_t k = 0; k < rows.size(); ++k)
        ASSERT_EQ (v.presetRows[rows[k]]->getBounds(), juce::Rectangle<int> (0, 54 * (int) k, 230, 50)) << "row " << rows[k];
    EXPECT_EQ (v.browserContent.getWidth(), 230);
    // Five rows need 270 and still get the minimum of 280; six rows give 324.
    EXPECT_EQ (v.browserContent.getHeight(), juce::jmax (280, 54 * (int) rows.size()));
}

// Works out the family with the same static function that the table test below checks by itself,
// so the browser tests can take it as the expected value. The first parameter is passed as the
// engine.
juce::String familyOf (InstrumentProcessor& synth, int t)
{
    const auto sound = synth.libraryPatch (t);
    return InstrumentView::browserCategory (sound.category, sound.name, sound.parameters[0]);
}

// Returns nullptr when no row has the caption, which is also how tests show that a family is not
// listed. Look the row up again after a library change instead of keeping the pointer across a
// rebuild.
juce::TextButton* categoryRow (InstrumentView& v, const juce::String& caption)
{
    for (auto* row : v.categoryButtons)
        if (row->getButtonText() == caption)
            return row;
    return nullptr;
}

// Starts from factory sound 0 so that the parameters hold real values; only name and category
// differ. The family therefore follows from those two, or from that sound's engine if they say
// nothing.
void addLibrarySound (InstrumentProcessor& synth, const juce::String& name, const juce::String& category)
{
    auto sound = InstrumentProcessor::factoryPatch (0);
    sound.name = name;
    sound.category = category;
    {
        // The inner scope releases the lock before the revision goes up. By the time a view
        // notices the new number, the sound is already in the list.
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (sound);
    }
    ++synth.libraryRevision;
}

// Counts added sounds only, so a fresh processor gives 0 although it lists 500 factory sounds.
int librarySize (InstrumentProcessor& synth)
{
    const juce::ScopedLock lock (synth.libraryLock);
    return (int) synth.librarySounds.size();
}

// An empty text means the wording is left to the code that reports it: the message must then
// merely not be empty.
void expectMessage (InstrumentView& v, Icon icon, const juce::String& text)
{
    EXPECT_EQ (v.messageTitle, "Kavel Library");
    EXPECT_EQ (v.messageIcon, icon);
    if (text.isNotEmpty())
        EXPECT_EQ (v.messageText, text);
    else
        EXPECT_TRUE (v.messageText.isNotEmpty());
}
} // namespace

TEST (BrowserCategory, FollowsCategoryThenNameThenEngine)
{
    struct Case
    {
        const char* category;
        const char* name;
        // A float because callers pass the raw parameter value. From 0 to 7 it leads to a family
        // of its own, while 8, 9 and -1 end in "Other Instruments".
        float engine;
        const char* expected;
    };
    const Case cases[] = {
        { "Brass Section", "Soft Pad", 0, "Brass" },              // a specific category wins over the name
        { "Log Drums", "Deep Bass", 7, "Drums & Percussion" },
        { "Synth Leads", "Grand Piano", 0, "Pianos" },            // "Synth" yields to a name that says more
        { "Ambient Pads", "Glass Bell", 0, "Bells" },             // so does "Pads & Atmospheres"
        { "Pads", "nuz_Warm Choir", 0, "Choirs & Vocals" },
        { "Synth", "Nothing Here", 2, "Synth" },                  // ...but stands when the name says nothing
        { "Pads & Textures", "Quiet", 7, "Pads & Atmospheres" },
        { "User Sounds", "Sax Lead", 4, "Saxophone" },            // a category that says nothing: the name
        { "User Sounds", "Mystery", 0, "Synth" },                 // neither: the engine
        { "User Sounds", "Mystery", 1, "Keys" },
        { "", "", 2, "Bells" },
        { "", "", 2.9f, "Bells" },                                // truncated, not rounded
        { "", "", 3, "Plucked Strings" },
        { "", "", 4, "Organs" },
        { "", "", 5, "Strings" },
        { "", "", 6, "Choirs & Vocals" },
        { "", "", 7, "Bass" },
        { "", "", 8, "Other Instruments" },
        { "", "", 9, "Other Instruments" },
        { "", "", -1, "Other Instruments" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (InstrumentView::browserCategory (c.category, c.name, c.engine), c.expected)
            << c.category << " / " << c.name << " / engine " << c.engine;
}

TEST (Browser, ListsEverySoundAndTheNonEmptyCategories)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();

    // ASSERT rather than EXPECT, since the loop below indexes both lists up to 499.
    ASSERT_EQ (v.presetRows.size(), 500);
    ASSERT_EQ (v.presetBox.getNumItems(), 500);
    int counts[InstrumentView::browserCategoryCount] {};
    for (int t = 0; t < 500; ++t)
    {
        auto* row = v.presetRows[t];
        const auto name = synth.getProgramName (t);
        const auto family = familyOf (synth, t);
        ASSERT_EQ (row->getButtonText(), name);
        ASSERT_EQ (row->getName(), "preset-row");
        ASSERT_EQ (row->getTooltip(), name + " / " + family + " / " + synth.getCategory (t));
        ASSERT_EQ (v.presetBox.getItemText (t), name);
        // JUCE combo boxes keep id 0 for "nothing selected", so ids start at 1: sound 123 has id
        // 124.
        ASSERT_EQ (v.presetBox.getItemId (t), t + 1);
        // Tallies by position in the fixed family table, so the expected list can be built in that
        // order and leave out families with a count of 0.
        for (int c = 0; c < InstrumentView::browserCategoryCount; ++c)
            counts[c] += family == InstrumentView::browserCategories[c] ? 1 : 0;
    }

    // "All Sounds", then the families that have sounds, in the fixed order; the box lists the same.
    juce::StringArray expected { "All Sounds" };
    juce::StringArray expectedTooltips { "500 presets" };
    for (int c = 0; c < InstrumentView::browserCategoryCount; ++c)
    {
        if (counts[c] > 0)
        {
            expected.add (InstrumentView::browserCategories[c]);
            expectedTooltips.add (juce::String (counts[c]) + " presets");
        }
    }
    ASSERT_EQ (v.categoryButtons.size(), expected.size());
    ASSERT_EQ (v.categoryBox.getNumItems(), expected.size());
    // The box words its first entry differently from the first row, so it is checked here and the
    // loop compares box texts from index 1 on.
    EXPECT_EQ (v.categoryBox.getItemText (0), "All instruments");
    for (int i = 0; i < expected.size(); ++i)
    {
        auto* row = v.categoryButtons[i];
        EXPECT_EQ (row->getButtonText(), expected[i]);
        EXPECT_EQ (row->getName(), "category-row");
        EXPECT_EQ (row->getTooltip(), expectedTooltips[i]);
        // Rows are 24 high at a distance of 26, so row 3 starts at 208 + 78 = 286.
        EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (28, 208 + 26 * i, 232, 24));
        EXPECT_EQ (row->getParentComponent(), &v);
        EXPECT_TRUE (row->isVisible());
        EXPECT_EQ (v.categoryBox.getItemId (i), i + 1);
        if (i > 0)
            EXPECT_EQ (v.categoryBox.getItemText (i), expected[i]);
    }

    // An empty search with "All instruments" shows every sound.
    EXPECT_EQ (v.categoryBox.getSelectedId(), 1);
    EXPECT_TRUE (v.categoryButtons[0]->getToggleState());
    EXPECT_EQ (visibleRows (v).size(), 500u);
    expectStacked (v, visibleRows (v));
    EXPECT_EQ (v.browserContent.getHeight(), 54 * 500);

    // A click on a row plays that sound and highlights it.
    v.presetRows[123]->onClick();
    // Calling onClick directly skips the button's own click handling, so the highlight checked
    // below has to come from the browser.
    EXPECT_EQ (synth.getCurrentProgram(), 123);
    EXPECT_EQ (v.presetBox.getSelectedId(), 124);
    EXPECT_TRUE (v.presetRows[123]->getToggleState());
}

TEST (Browser, SearchMatchesNameCategoryOrFamilyInAnyCase)
{
    InstrumentProcessor synth;
    // Added before the editor opens, so the first build of the list already holds them and no
    // timer tick is needed. They take indices 500, 501 and 502 in this order.
    addLibrarySound (synth, "Velvet Strings", "User Pads"); // matches "pad" by its category text only
    addLibrarySound (synth, "Padded Room", "User Sounds");  // by its name
    addLibrarySound (synth, "Misty Haze", "Ambient");       // by its family only
    OpenEditor open (synth);
    auto& v = open.view();
    const int n = v.presetRows.size();
    ASSERT_EQ (n, 503);
    // Secures the premise for sound 502: "pad" is in neither its name nor its category, so only
    // the family can make it match.
    ASSERT_EQ (familyOf (synth, 502), "Pads & Atmospheres");

    // Worked out from the sounds themselves and not from the rows, in sound order, so it can be
    // compared with visibleRows directly.
    std::vector<int> expected;
    for (int t = 0; t < n; ++t)
    {
        const auto sound = synth.libraryPatch (t);
        if (sound.name.containsIgnoreCase ("pad") || sound.category.containsIgnoreCase ("pad") || familyOf (synth, t).containsIgnoreCase ("pad"))
            expected.push_back (t);
    }
    ASSERT_GE (expected.size(), 3u);

    for (const auto* query : { "pad", "PAD", "pAd" })
    {
        SCOPED_TRACE (query);
        // Scrolls down first; otherwise the check for position 0 below would hold even if a search
        // left the scroll position alone.
        v.browserViewport.setViewPosition (0, 500);
        search (v, query);
        const auto rows = visibleRows (v);
        EXPECT_EQ (rows, expected);
        expectStacked (v, rows);
        EXPECT_EQ (v.browserViewport.getViewPositionY(), 0);
        for (int t = 0; t < n; ++t)
            if (familyOf (synth, t) == "Pads & Atmospheres")
                EXPECT_TRUE (v.presetRows[t]->isVisible()) << t;
        for (int t : { 500, 501, 502 })
            EXPECT_TRUE (v.presetRows[t]->isVisible()) << t;
    }

    // Nothing matches: every row hidden, the content keeps its minimum height.
    search (v, "no sound is called this");
    EXPECT_TRUE (visibleRows (v).empty());
    // The origin of the content moves with scrolling, so only its size is compared.
    EXPECT_EQ (v.browserContent.getBounds().withZeroOrigin(), juce::Rectangle<int> (230, 280));

    search (v, "");
    EXPECT_EQ ((int) visibleRows (v).size(), n);
}

TEST (Browser, CategoryRowsNarrowTheListAndClearTheSearch)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();

    search (v, "pad");
    auto* bells = categoryRow (v, "Bells");
    ASSERT_NE (bells, nullptr);
    const int bellsIndex = v.categoryButtons.indexOf (bells);
    // No messages are run between this click and the checks, so the search box, the combo box and
    // the rows must all be up to date when onClick returns.
    bells->onClick();

    EXPECT_TRUE (v.searchBox.isEmpty());
    // Row i and box id i + 1 stand for the same filter; the row for "All Sounds" is index 0 and id
    // 1.
    EXPECT_EQ (v.categoryBox.getSelectedId(), bellsIndex + 1);
    EXPECT_EQ (v.categoryBox.getText(), "Bells");
    for (int i = 0; i < v.categoryButtons.size(); ++i)
        EXPECT_EQ (v.categoryButtons[i]->getToggleState(), i == bellsIndex) << i;
    const auto rows = visibleRows (v);
    // The tooltip counts the whole family, so it equals the number of visible rows only because
    // the click has cleared the search text.
    EXPECT_EQ (juce::String (rows.size()) + " presets", bells->getTooltip());
    for (int t : rows)
        EXPECT_EQ (familyOf (synth, t), "Bells") << t;
    expectStacked (v, rows);

    // The search then narrows within the category.
    search (v, rows.empty() ? juce::String() : synth.getProgramName (rows.front()));
    for (int t : visibleRows (v))
        EXPECT_EQ (familyOf (synth, t), "Bells");
    // Without this check the loop above would also pass on an empty list. It also reports the case
    // of no bells at all, in which the search text was left empty to avoid calling front() on an
    // empty vector.
    EXPECT_FALSE (visibleRows (v).empty());

    // The box chooses the same filters as the rows.
    search (v, "");
    // "Bells" is still selected at this point, and choosing the id a combo box already has sends
    // no notification. Going back to "All Sounds" first makes the next line a real change.
    v.categoryButtons[0]->onClick();
    // sendNotificationSync runs the change callback before the call returns, so no messages need
    // to be run here.
    v.categoryBox.setSelectedId (bellsIndex + 1, juce::sendNotificationSync);
    EXPECT_EQ (visibleRows (v), rows);
    expectStacked (v, rows);
    EXPECT_TRUE (bells->getToggleState());

    v.categoryButtons[0]->onClick();
    EXPECT_EQ (v.categoryBox.getSelectedId(), 1);
    EXPECT_TRUE (v.categoryButtons[0]->getToggleState());
    EXPECT_FALSE (bells->getToggleState());
    EXPECT_EQ (visibleRows (v).size(), 500u);
}

TEST (Browser, LibraryChangesRebuildWithinATimerTickAndKeepTheCategoryByName)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    // A family no factory sound belongs to, and one after it in the fixed order.
    ASSERT_EQ (categoryRow (v, "Saxophone"), nullptr);
    ASSERT_NE (categoryRow (v, "Synth"), nullptr);

    // A new family before the chosen one moves its id; the choice follows its name.
    categoryRow (v, "Synth")->onClick();
    const auto synthRows = visibleRows (v);
    addLibrarySound (synth, "Smoky Tenor", "Saxophones");
    // Stands in for the timer tick, so the test need not wait for one. The raised revision is the
    // sign that the list has to be built again.
    v.timerCallback();
    ASSERT_EQ (v.presetRows.size(), 501);
    ASSERT_NE (categoryRow (v, "Saxophone"), nullptr);
    EXPECT_EQ (categoryRow (v, "Saxophone")->getTooltip(), "1 presets");
    EXPECT_EQ (v.categoryButtons[0]->getTooltip(), "501 presets");
    EXPECT_EQ (v.categoryBox.getText(), "Synth");
    // "Saxophone" now sits before "Synth" and has pushed its id up by one. A selection kept as a
    // number would point at a different family.
    EXPECT_EQ (v.categoryBox.getSelectedId(), v.categoryButtons.indexOf (categoryRow (v, "Synth")) + 1);
    EXPECT_TRUE (categoryRow (v, "Synth")->getToggleState());
    EXPECT_EQ (visibleRows (v), synthRows);

    // Removing the last sound of the chosen family brings back "All instruments".
    categoryRow (v, "Saxophone")->onClick();
    EXPECT_EQ (visibleRows (v), std::vector<int> { 500 });
    {
        // Same order as in addLibrarySound: change the list under the lock, then raise the
        // revision.
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.clear();
    }
    ++synth.libraryRevision;
    v.timerCallback();
    EXPECT_EQ (v.presetRows.size(), 500);
    EXPECT_EQ (categoryRow (v, "Saxophone"), nullptr);
    EXPECT_EQ (v.categoryBox.getSelectedId(), 1);
    EXPECT_EQ (v.categoryBox.getText(), "All instruments");
    EXPECT_EQ (visibleRows (v).size(), 500u);

    // The search text survives a rebuild.
    search (v, "grand");
    const auto grand = visibleRows (v);
    // The library was emptied above, so this sound gets index 500. As the highest index it belongs
    // at the end of the expected rows.
    addLibrarySound (synth, "Tiny Grand", "User Sounds");
    v.timerCallback();
    EXPECT_EQ (v.searchBox.getText(), "grand");
    auto expected = grand;
    expected.push_back (500);
    EXPECT_EQ (visibleRows (v), expected);
}

TEST (BrowserFiles, ExportBankWritesEverySound)
{
    TempFolder temp;
    InstrumentProcessor synth;
    addLibrarySound (synth, "Library Sound", "User Sounds");
    BrowserEditor open (synth);
    auto& v = open.view();
    // Kept to compare addresses later: the same pointer means that the rows were not created anew.
    auto* firstRow = v.presetRows[0];

    const auto file = temp.file ("Kavel-Library.solvane");
    // Mode 0 adds a file, 1 saves the current sound and 2 exports the whole list. Here that is 500
    // factory sounds plus the one added above.
    v.finishLibraryChoice (2, file);
    expectMessage (v, Icon::InfoIcon, "501 presets exported.");
    EXPECT_EQ (v.presetRows[0], firstRow); // nothing to rebuild
    EXPECT_EQ (librarySize (synth), 1);

    // A second processor reads the file back. Its imported sounds follow its own 500 factory
    // sounds, so sound 42 of the file becomes 542 and the library sound, number 500 in the file,
    // becomes 1000.
    InstrumentProcessor other;
    juce::String message;
    ASSERT_TRUE (importSolvaneLibrary (other, file, message, false)) << message;
    ASSERT_EQ (librarySize (other), 501);
    EXPECT_EQ (other.libraryPatch (500 + 500).name, "Library Sound");
    EXPECT_TRUE (sameSound (other.libraryPatch (500 + 42), InstrumentProcessor::factoryPatch (42)));
}

TEST (BrowserFiles, SaveSoundWritesTheCurrentSoundAndInstallsIt)
{
    TempFolder temp;
    InstrumentProcessor synth;
    BrowserEditor open (synth);
    auto& v = open.view();
    synth.patch (3);
    // Moves a control away from factory sound 3, so the saved value shows that the live state was
    // written and not the stored patch.
    test::setRaw (synth, "cut", 1234.0f);

    const auto file = temp.file ("Night Drive.solvane");
    v.finishLibraryChoice (1, file);
    expectMessage (v, Icon::InfoIcon, "Sound saved to " + file.getFullPathName() + " and added to the presets.");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (librarySize (synth), 1);
    const auto saved = synth.libraryPatch (500);
    // The name is taken from the file name without its extension.
    EXPECT_EQ (saved.name, "Night Drive");
    EXPECT_EQ (saved.category, "User Sounds");
    for (int i = 0; i < 20; ++i)
        if (juce::String (InstrumentProcessor::parameterId (i)) == "cut")
            EXPECT_FLOAT_EQ (saved.parameters[(size_t) i], 1234.0f);

    // The browser lists it at once, under the family its name or engine gives.
    ASSERT_EQ (v.presetRows.size(), 501);
    EXPECT_EQ (v.presetRows[500]->getButtonText(), "Night Drive");
    EXPECT_EQ (v.presetBox.getNumItems(), 501);
    EXPECT_EQ (v.categoryButtons[0]->getTooltip(), "501 presets");
    // Saving does not switch to the new sound: program 3 stays current, and its box id is 4.
    EXPECT_EQ (synth.getCurrentProgram(), 3);
    EXPECT_EQ (v.presetBox.getSelectedId(), 4);

    // Saving the same sound again writes the file, says so, and installs no copy.
    ASSERT_TRUE (file.deleteFile());
    // The file was deleted just before, so finding it again below proves that the second save
    // wrote it and did not stop at the duplicate.
    v.finishLibraryChoice (1, file);
    expectMessage (v, Icon::InfoIcon, "Sound saved to " + file.getFullPathName() + "; it is already among the presets.");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (librarySize (synth), 1);
    EXPECT_EQ (v.presetRows.size(), 501);
}

TEST (BrowserFiles, AddLibraryAppendsItsSoundsToTheList)
{
    TempFolder temp;
    const auto file = temp.file ("Friends.solvane");
    {
        InstrumentProcessor friendSynth;
        friendSynth.patch (210);
        juce::String message;
        // The exported sound is named after the file. Moving the file to another name afterwards
        // lets the test show that an import goes by the name stored inside, not by "Friends".
        ASSERT_TRUE (friendSynth.exportLibrary (temp.file ("Quokka Bell Pad.solvane"), true, message)) << message;
        ASSERT_TRUE (temp.file ("Quokka Bell Pad.solvane").moveFileTo (file));
    }

    InstrumentProcessor synth;
    BrowserEditor open (synth);
    auto& v = open.view();
    // getIntValue reads the leading number of the tooltip, so "12 presets" gives 12.
    const auto bellsBefore = categoryRow (v, "Bells")->getTooltip().getIntValue();
    // Establishes that no factory sound matches, so the one row seen later must come from the
    // file.
    search (v, "quokka");
    EXPECT_TRUE (visibleRows (v).empty());

    v.finishLibraryChoice (0, file);
    expectMessage (v, Icon::InfoIcon, "1 preset added.");
    ASSERT_EQ (v.presetRows.size(), 501);
    // "User Sounds" says nothing about the family, so the name decides, and in it "Bell" goes
    // before "Pad".
    EXPECT_EQ (v.presetRows[500]->getTooltip(), "Quokka Bell Pad / Bells / User Sounds");
    EXPECT_EQ (categoryRow (v, "Bells")->getTooltip().getIntValue(), bellsBefore + 1);
    EXPECT_EQ (visibleRows (v), std::vector<int> { 500 }); // the search still applies

    // Adding the same file again adds nothing: there is no way to delete user sounds.
    v.finishLibraryChoice (0, file);
    expectMessage (v, Icon::InfoIcon, "Nothing added: the preset is already installed.");
    EXPECT_EQ (librarySize (synth), 1);
}

TEST (BrowserFiles, RefusedFilesWarnAndChangeNothing)
{
    TempFolder temp;
    const auto notALibrary = temp.file ("notes.solvane");
    ASSERT_TRUE (notALibrary.replaceWithText ("these are my notes, not presets"));
    const auto aFile = temp.file ("plain.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    // No file can be created below a path that is itself a regular file, so the write fails
    // whatever rights the process has.
    const auto unwritable = aFile.getChildFile ("Sound.solvane"); // its folder is a file

    struct Case
    {
        int mode;
        juce::File file;
        const char* message; // empty: whatever the reader says
    };
    const Case cases[] = {
        { 0, notALibrary, "" },
        { 0, temp.file ("missing.solvane"), "" },
        { 1, unwritable, "Could not write the library file." },
        { 2, unwritable, "Could not write the library file." },
    };

    InstrumentProcessor synth;
    BrowserEditor open (synth);
    auto& v = open.view();
    auto* firstRow = v.presetRows[0];
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName() + " mode " + juce::String (c.mode));
        v.finishLibraryChoice (c.mode, c.file);
        expectMessage (v, Icon::WarningIcon, c.message);
        EXPECT_EQ (librarySize (synth), 0);
        // The unchanged address shows that a refused file does not set off a rebuild either.
        EXPECT_EQ (v.presetRows[0], firstRow);
        // Checked after each case, so neither writing mode may leave a partial file behind.
        EXPECT_FALSE (unwritable.exists());
    }
}

TEST (BrowserFiles, ACancelledDialogOrAClosedEditorDoesNothing)
{
    TempFolder temp;
    InstrumentProcessor synth;
    // An optional lets the test destroy the editor halfway through while the processor lives on.
    std::optional<BrowserEditor> open (std::in_place, synth);
    auto& v = open->view();
    // An empty File is what a file chooser hands back when it is cancelled. No mode may report
    // anything or touch the library then.
    for (int mode = 0; mode < 3; ++mode)
        v.libraryChoiceHandler (mode) (juce::File());
    EXPECT_TRUE (v.messageTitle.isEmpty());
    EXPECT_EQ (librarySize (synth), 0);

    // The dialog answers after the window was closed.
    auto saveSound = v.libraryChoiceHandler (1);
    auto exportBank = v.libraryChoiceHandler (2);
    // From here on v refers to a destroyed view and must not be used. The two handlers outlive it
    // and have to notice that by themselves.
    open.reset();
    saveSound (temp.file ("late.solvane"));
    exportBank (temp.file ("late-bank.solvane"));
    EXPECT_FALSE (temp.file ("late.solvane").exists());
    EXPECT_FALSE (temp.file ("late-bank.solvane").exists());
    EXPECT_EQ (librarySize (synth), 0);
}

TEST (BrowserFiles, EachButtonOpensTheDialogOfItsOwnMode)
{
    TempFolder temp;
    const auto friends = temp.file ("Quokka Bell Pad.solvane");
    {
        // Sound 210 goes out under the file's own name, which is also the name checked at the end
        // of the test.
        InstrumentProcessor friendSynth;
        friendSynth.patch (210);
        juce::String message;
        ASSERT_TRUE (friendSynth.exportLibrary (friends, true, message)) << message;
    }

    InstrumentProcessor synth;
    BrowserEditor open (synth);
    auto& v = open.view();
    // Makes factory sound 3 current; it is the sound that both save buttons write.
    synth.patch (3);

    // What a click on each button runs; the answer is what the user picks in the dialog.
    struct Case
    {
        // The lambdas hold v by reference, so they are valid only while the editor above is open.
        std::function<void()> click;
        const char* title;
        bool saving;
        juce::File answer;
        // The library size after this click. The cases build on each other, so their order
        // matters: saving gives 1, exporting leaves 1, adding gives 2, and saving the same sound
        // again leaves 2.
        int librarySounds;
        juce::String message;
    };
    const auto mine = temp.file ("Mine.solvane"), bank = temp.file ("Bank.solvane");
    const Case cases[] = {
        { [&] { v.saveSoundButton.onClick(); }, "Save the current sound", true, mine, 1,
          "Sound saved to " + mine.getFullPathName() + " and added to the presets." },
        { [&] { v.exportBankButton.onClick(); }, "Export all presets", true, bank, 1, "501 presets exported." },
        { [&] { v.addLibraryButton.onClick(); }, "Add a Kavel library", false, friends, 2, "1 preset added." },
        { [&] { v.synthEditPage->savePresetButton.onClick(); }, "Save the current sound", true, mine, 2,
          "Sound saved to " + mine.getFullPathName() + "; it is already among the presets." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Cleared so that a click which requests no dialog leaves answer null, instead of passing
        // with the request of the case before.
        v.fileRequest = {};
        c.click();
        EXPECT_EQ (v.fileRequest.title, c.title);
        EXPECT_EQ (v.fileRequest.saving, c.saving);
        ASSERT_TRUE (v.fileRequest.answer != nullptr);
        // Calls the handler by hand, as the dialog would once the user has picked a file.
        v.fileRequest.answer (c.answer);
        expectMessage (v, Icon::InfoIcon, c.message);
        EXPECT_EQ (librarySize (synth), c.librarySounds);
        EXPECT_TRUE (c.answer.existsAsFile());
    }
    EXPECT_EQ (synth.libraryPatch (500).name, "Mine");
    EXPECT_EQ (synth.libraryPatch (501).name, "Quokka Bell Pad");
}

TEST (Browser, TheListsScrollThumbCanBeSeenAndGrabbed)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    open.editor->setSize (1536, 960); // one canvas pixel per screen pixel
    auto& v = open.view();
    const auto bar = v.browserViewport.getBoundsInParent();
    const int x = bar.getRight() - 5; // the middle of the 10 px scroll bar
    // The strip is one pixel wide and as high as the bar, so the number of matching pixels is the
    // visible height of the thumb.
    const auto thumbRows = [&]
    {
        const auto image = open.snapshot();
        return test::countColour (image, { x, bar.getY(), 1, bar.getHeight() }, 0xff5a93b0u); // the thumb colour
    };
    // The content is 27000 high. A thumb in strict proportion would stay below 40 even if the view
    // filled the 960 px canvas, as 960 * 960 / 27000 is about 34, so this needs a minimum thumb
    // size.
    EXPECT_GE (thumbRows(), 40) << "at the top";
    // The full content height lies beyond the last valid position; the viewport limits it to the
    // end of the list.
    v.browserViewport.setViewPosition (0, v.browserContent.getHeight());
    EXPECT_GE (thumbRows(), 40) << "at the end";
    // The thumb still travels the whole track: at the end it touches the bottom.
    const auto image = open.snapshot();
    EXPECT_EQ (image.getPixelAt (x, bar.getBottom() - 4).getARGB(), 0xff5a93b0u);
}
