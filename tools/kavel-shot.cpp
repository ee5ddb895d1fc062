// kavel-shot: paints the editor into a PNG, optionally timing how long it takes to open
// and to repaint. Needs no display: the window is painted off-screen.
#include "ToolSupport.h"

#include "plugin/InstrumentProcessor.h"
#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "editor/Editor.h"
#include "editor/MidiLearnMenu.h"
#include "plugin/MidiControl.h"
#include "pages/StagePanel.h"
#include "presets/LibraryFile.h"
#include "fx/EffectCatalogue.h"
#include "fxui/FxPanel.h"
#include "fxui/FxPanelRow.h"
#include "fxui/FxRackUnit.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// The limits quoted in this text are typed by hand, while parseArguments takes the page range and
// the width range from InstrumentView and Editor. When a limit changes there, change the text here
// too.
const char* const usage =
    "usage: kavel-shot [--size WxH] [--page N] [--program N] [--venue N] [--search TEXT] [--library N] [--fx-unit N]\n"
    "                  [--midi-learn ID] [--edit] [--hover-row N] [--tuning FILE.scl [--mapping FILE.kbm]]\n"
    "                  [--time] -o FILE.png\n"
    "  --size WxH     window size, 960x600 to 1920x1200 (default 1280x800)\n"
    "  --page N       page to show, 0-7 (default 0, MAIN)\n"
    "  --program N    load this sound first\n"
    "  --venue N      choose stage venue N (1-5) first, as the stage page's selector does\n"
    "  --search TEXT  type TEXT into the browser's search field\n"
    "  --library N    add N user-library sounds first (copies of factory sounds)\n"
    "  --fx-unit N    show the FX page with effect category N (0-9) on and its unit open, moving with a note\n"
    "  --midi-learn ID  bind CC 74 to parameter ID and open the MIDI-learn menu of its control\n"
    "  --edit         choose the next sound and turn the cutoff knob first, so there is something to undo\n"
    "  --hover-row N  rest the mouse on preset row N, showing its play button\n"
    "  --tuning FILE  play in the tuning of this Scala scale (.scl) first\n"
    "  --mapping FILE with --tuning: lay the scale on the keys with this keyboard mapping (.kbm)\n"
    "  --time         print the time to open the editor and to repaint it, and with\n"
    "                 --library the time to rebuild the browser and to filter it\n"
    "  -o FILE.png    where to write the picture\n";

// Each default also means "not asked for", and run tests for it. Where 0 is a real choice
// (program, fxUnit, hoverRow) the mark is -1; venues start at 1, so 0 is free to mean none.
struct ShotOptions
{
    bool showHelp = false;
    bool time = false;
    int width = 1280, height = 800;
    int page = 0;
    int program = -1;
    int venue = 0;
    int librarySounds = 0;
    juce::String search;
    int fxUnit = -1;
    juce::String midiLearn;
    bool edit = false;
    int hoverRow = -1;
    juce::String outputPath;
    juce::String tuningPath, mappingPath;
};

// Splits at the first x of either case, so "1280x800" gives width 1280 and height 800. The width
// is stored before the height is parsed, so after a false return the options may be half changed
// and should not be used.
bool parseSize (const juce::String& option, const juce::String& text, ShotOptions& options, juce::String& error)
{
    const auto separator = text.indexOfIgnoreCase ("x");
    // Position 0 is refused along with -1 (no x at all), because "x800" has no width to parse.
    if (separator <= 0
        || ! tools::parseIntegerInRange (option, text.substring (0, separator), Editor::minWidth, Editor::maxWidth, options.width, error)
        || ! tools::parseIntegerInRange (option, text.substring (separator + 1), 600, 1200, options.height, error))
    {
        // Without a usable separator neither number is parsed, so this general message fills the
        // gap. A message already set for a bad number is kept.
        if (error.isEmpty())
            error = option + " wants WIDTHxHEIGHT, e.g. 1280x800";
        return false;
    }
    return true;
}

// Walks the arguments once and stops at the first bad one, leaving the reason in error. A repeated
// option overwrites its earlier value. Rules that span several options wait until the loop is
// over, so options may come in any order.
bool parseArguments (int argc, char* argv[], ShotOptions& options, juce::String& error)
{
    tools::CommandLine commandLine (argc, argv);
    juce::String value;
    while (! commandLine.atEnd())
    {
        const auto argument = commandLine.next();
        if (argument == "-h" || argument == "--help")
            options.showHelp = true;
        else if (argument == "--time")
        {
            if (! commandLine.rejectValue (argument, error))
                return false;
            options.time = true;
        }
        else if (argument == "-o" || argument == "--output")
        {
            if (! commandLine.takeValue (argument, options.outputPath, error))
                return false;
        }
        else if (argument == "--size")
        {
            if (! commandLine.takeValue (argument, value, error) || ! parseSize (argument, value, options, error))
                return false;
        }
        else if (argument == "--page")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 0, InstrumentView::pageCount - 1, options.page, error))
                return false;
        }
        else if (argument == "--program")
        {
            // The upper end depends on the user library; the processor clamps it.
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 0, 1 << 20, options.program, error))
                return false;
        }
        else if (argument == "--venue")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 1, 5, options.venue, error))
                return false;
        }
        else if (argument == "--search")
        {
            if (! commandLine.takeValue (argument, options.search, error))
                return false;
        }
        else if (argument == "--library")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 0, LibraryFile::maxPresets, options.librarySounds, error))
                return false;
        }
        else if (argument == "--midi-learn")
        {
            if (! commandLine.takeValue (argument, options.midiLearn, error))
                return false;
        }
        else if (argument == "--edit")
        {
            if (! commandLine.rejectValue (argument, error))
                return false;
            options.edit = true;
        }
        else if (argument == "--hover-row")
        {
            // The bound is loose because the number of rows is known only once the browser is
            // built; run looks the row up then.
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 0, 1 << 20, options.hoverRow, error))
                return false;
        }
        else if (argument == "--fx-unit")
        {
            if (! commandLine.takeValue (argument, value, error)
                || ! tools::parseIntegerInRange (argument, value, 0, 9, options.fxUnit, error))
                return false;
        }
        else if (argument == "--tuning" || argument == "--mapping")
        {
            // Both options share this branch: the conditional yields a reference to one of the two
            // strings, so takeValue writes straight into the right field.
            if (! commandLine.takeValue (argument, argument == "--tuning" ? options.tuningPath : options.mappingPath, error))
                return false;
        }
        else
        {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    // Checked after the loop, so --mapping may stand before --tuning.
    if (options.mappingPath.isNotEmpty() && options.tuningPath.isEmpty())
    {
        error = "--mapping needs --tuning FILE.scl";
        return false;
    }
    // Asking for help needs no output file.
    if (! options.showHelp && options.outputPath.isEmpty())
    {
        error = "no output file (-o FILE.png)";
        return false;
    }
    return true;
}

// Puts the category in the first slot, switches it on, opens its unit and lets its display
// follow a held chord for a while, so the picture shows the unit as it looks while playing.
void openFxUnit (InstrumentProcessor& synth, InstrumentView& view, int category)
{
    if (auto* on = synth.parameters.getParameter (effectCatalogue()[(size_t) category].onId))
        on->setValueNotifyingHost (1.0f);
    auto& rack = *view.fxPage;
    auto& slots = rack.slots;
    // Removing the category before inserting it keeps it from filling two slots: with 3, 5, 7 and
    // category 5 the result is 5, 3, 7. If the category is new and the rack is full, the resize
    // below drops the last slot.
    slots.erase (std::remove (slots.begin(), slots.end(), category), slots.end());
    slots.insert (slots.begin(), category);
    slots.resize (juce::jmin (slots.size(), (size_t) FxPanel::maxSlots));
    rack.save();
    // Row 0 is the slot just filled, so the slots must be settled before this call. The timer
    // callback is then called by hand, because this tool runs no message loop to fire timers.
    rack.toggleRow (0);
    rack.timerCallback();

    synth.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The four note-ons sit at the start of the first block only. The buffer is cleared after each
    // block and no note-off follows, so the chord is struck once and stays held.
    for (int note : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
    auto* unit = rack.rows.front()->unit.get();
    for (int tick = 0; tick < 30 && unit != nullptr; ++tick)
    {
        // Three blocks of 512 samples at 48 kHz are 32 ms of sound, close to the 33 ms sleep
        // below, so audio and display advance at about the same pace. Thirty ticks make roughly
        // one second.
        for (int b = 0; b < 3; ++b)
        {
            synth.processBlock (block, midi);
            midi.clear();
        }
        juce::Thread::sleep (33);
        unit->display.timerCallback();
        unit->timerCallback();
    }
}

// Uses the steady clock, which never jumps when the system time is adjusted.
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: for 14 times, the eighth smallest. An empty list gives 0.0, which run
// relies on when nothing was timed.
double median (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// A user library as large as asked, named and filed like sounds people collect.
void fillLibrary (InstrumentProcessor& synth, int count)
{
    const char* const categories[] = { "User Sounds", "Pads", "Brass Section", "Vintage Keys", "Drums" };
    // Held to the end of the function, so the new sounds and the revision change together for
    // whoever takes the same lock.
    const juce::ScopedLock lock (synth.libraryLock);
    for (int i = 0; i < count; ++i)
    {
        // Counts above factoryCount start over from the first factory sound; the number added to
        // the name still keeps the copies apart. Categories cycle in fives, so sound 7 lands in
        // "Brass Section".
        auto sound = InstrumentProcessor::factoryPatch (i % InstrumentProcessor::factoryCount);
        sound.name = "My " + sound.name + " " + juce::String (i);
        sound.category = categories[i % (int) std::size (categories)];
        synth.librarySounds.push_back (std::move (sound));
    }
    ++synth.libraryRevision;
}

// The browser's rebuild, and one filter per keystroke while a search is typed and erased.
void timeBrowser (InstrumentView& view)
{
    std::vector<double> rebuilds, keystrokes;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        view.rebuildBrowser();
        rebuilds.push_back (millisecondsSince (start));
    }
    for (const auto* typed : { "p", "pa", "pad", "pa", "p", "", "b", "be", "bel", "bell", "bel", "be", "b", "" })
    {
        // Set before the clock starts and without a change message, so the measured time is that
        // of the explicit filter call alone.
        view.searchBox.setText (typed, false);
        const auto start = std::chrono::steady_clock::now();
        view.filter();
        keystrokes.push_back (millisecondsSince (start));
    }
    std::cout << "browser with " << view.presetRows.size() << " sounds: rebuild " << juce::String (median (rebuilds), 1)
              << " ms, filter " << juce::String (median (keystrokes), 1) << " ms (slowest keystroke "
              << juce::String (*std::max_element (keystrokes.begin(), keystrokes.end()), 1) << " ms)\n";
}

// One second of an open unit's animation as the message thread does it: 30 display ticks, each
// repainting the display's area, and 15 unit ticks repainting the LED meter. Median of five.
double fxUnitSecondMs (juce::Component& editor, FxRackUnit& unit, juce::Image& backBuffer)
{
    // Painting starts from the editor, so both areas are converted to its coordinates first.
    const auto displayArea = editor.getLocalArea (&unit.display, unit.display.getLocalBounds());
    const auto meterArea = editor.getLocalArea (&unit, FxRackUnit::meterArea());
    const auto paintArea = [&] (juce::Rectangle<int> area)
    {
        juce::Graphics g (backBuffer);
        // The clip keeps the cost near that of a partial repaint: the whole editor is asked to
        // paint, but only this area can be drawn.
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, true);
    };
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run)
    {
        // No sleeping inside a run: the result is the work one second of animation costs, not the
        // second itself.
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < 30; ++tick)
        {
            unit.display.timerCallback();
            paintArea (displayArea);
            // Even ticks only, 0 to 28, which makes the 15 unit ticks.
            if (tick % 2 == 0)
            {
                unit.timerCallback();
                paintArea (meterArea);
            }
        }
        seconds.push_back (millisecondsSince (start));
    }
    return median (seconds);
}

// Sounds and tuning are set up before the editor exists; page, menu, edit and hover steps follow
// on the built view; then come the snapshot, the timings and the file. Returns 0 on success, 2
// when the tuning is refused and 1 for the other failures.
int run (const ShotOptions& options)
{
    // The recorded-instrument banks load in the background; an instrument built once they
    // are there holds them at once, so the pages show what a running instrument shows.
    { InstrumentProcessor first; }
    BankLibrary::waitUntilLoaded (10000);
    InstrumentProcessor synth;
    // Comes before the program choice, so that --program can also reach the sounds added here.
    if (options.librarySounds > 0)
        fillLibrary (synth, options.librarySounds);
    if (options.program >= 0)
        synth.setCurrentProgram (options.program);
    if (options.tuningPath.isNotEmpty())
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        juce::String error;
        // Without --mapping an empty string is passed on. Relative paths start at the working
        // directory; getChildFile takes an absolute path as it is.
        const auto mapping = options.mappingPath.isNotEmpty() ? here.getChildFile (options.mappingPath).loadFileAsString() : juce::String();
        if (! synth.tuning->load (here.getChildFile (options.tuningPath).loadFileAsString(), mapping, error))
        {
            std::cerr << "kavel-shot: " << error.toStdString() << "\n";
            return 2;
        }
    }

    const auto openStart = std::chrono::steady_clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (synth.createEditorIfNeeded());
    auto* instrument = dynamic_cast<Editor*> (editor.get());
    if (instrument == nullptr)
    {
        std::cerr << "kavel-shot: the instrument built no editor\n";
        return 1;
    }
    editor->setSize (options.width, options.height);
    // The synchronous notification runs the selector's handler before the call returns; a queued
    // one would wait for a message loop that is not running.
    if (options.venue > 0)
        instrument->view.stagePage->venueBox.setSelectedId (options.venue, juce::sendNotificationSync);
    if (options.search.isNotEmpty())
    {
        instrument->view.searchBox.setText (options.search, false);
        instrument->view.filter();
    }
    // Takes precedence over --page, since the unit can only be seen on the FX page.
    if (options.fxUnit >= 0)
    {
        instrument->view.showPage (2);
        instrument->view.timerCallback();
        openFxUnit (synth, instrument->view, options.fxUnit);
    }
    else if (options.page != 0)
    {
        instrument->view.showPage (options.page);
        instrument->view.timerCallback();
    }
    if (options.midiLearn.isNotEmpty())
    {
        // Runs after the page has been chosen, because the control is looked up on the page being
        // shown; pick that page with --page.
        auto& menu = *instrument->view.midiLearnMenu;
        auto* control = menu.controlFor (options.midiLearn);
        if (control == nullptr)
        {
            std::cerr << "kavel-shot: no control on this page is attached to " << options.midiLearn << "\n";
            return 1;
        }
        const auto target = menu.targetOf (control);
        // The binding is made before the tooltips and the menu are brought up to date, so both can
        // reflect it.
        synth.midiControl->bind (74, target.parameter->getParameterIndex());
        menu.refreshTooltips();
        menu.showMenu (target, editor.get()); // inside the window, so the snapshot holds it
    }
    if (options.edit)
    {
        auto& view = instrument->view;
        view.nextButton.onClick();
        if (auto* cut = synth.parameters.getParameter ("cut"))
        {
            // The change is wrapped in a gesture, as a knob drag would be. The value is normalised
            // to 0..1, so 0.5 becomes 0.4.
            cut->beginChangeGesture();
            cut->setValueNotifyingHost (cut->getValue() * 0.8f);
            cut->endChangeGesture();
        }
        view.timerCallback();
    }
    // A row hidden by the search is skipped without an error, and the picture is taken without a
    // hover.
    if (auto* row = instrument->view.presetRows[options.hoverRow]; row != nullptr && row->isVisible())
    {
        auto& view = instrument->view;
        // Leaves 60 pixels above the row, but never scrolls past the top: a row at 400 gives 340,
        // a row at 40 gives 0.
        view.browserViewport.setViewPosition (0, juce::jmax (0, row->getY() - 60));
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto at = row->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The event is built by hand and handed to the view with the row as its component, so the
        // real pointer stays where it is.
        view.mouseEnter (juce::MouseEvent (mouse, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, row, row, now, at, now, 0, false));
    }
    // The picture is fixed here; the timing passes below change the search text and the animation
    // without affecting it.
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // Read after the snapshot, so the figure includes layout, the first paint and the steps that
    // options added in between.
    const double openMs = millisecondsSince (openStart);

    // A repaint draws into a buffer that already exists, as a window's back buffer does; it is
    // the median of a few, so one stray pause does not decide it.
    std::vector<double> repaints;
    juce::Image backBuffer (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    // Without --time the loop runs zero times, and the median of the empty list is 0.0.
    for (int i = 0; i < (options.time ? 7 : 0); ++i)
    {
        const auto repaintStart = std::chrono::steady_clock::now();
        juce::Graphics g (backBuffer);
        editor->paintEntireComponent (g, true);
        repaints.push_back (millisecondsSince (repaintStart));
    }
    const double repaintMs = median (repaints);
    if (options.time && options.librarySounds > 0)
        timeBrowser (instrument->view);
    // A negative value means not measured and suppresses the line at the end.
    double fxSecondMs = -1.0;
    if (options.time && options.fxUnit >= 0)
        if (auto* unit = instrument->view.fxPage->rows.front()->unit.get())
            fxSecondMs = fxUnitSecondMs (*editor, *unit, backBuffer);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath));
    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // one would be written after it.
    file.deleteFile();
    bool written = false;
    {
        // The inner scope closes the stream before the result is reported. Nothing is encoded if
        // the file did not open.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        written = out.openedOk() && png.writeImageToStream (image, out);
    }
    // The processor keeps a pointer to its active editor, and JUCE expects it to be told before
    // that editor is destroyed.
    synth.editorBeingDeleted (editor.get());
    editor.reset();
    if (! written)
    {
        std::cerr << "kavel-shot: could not write " << file.getFullPathName() << "\n";
        return 1;
    }
    if (options.time)
        std::cout << "open " << juce::String (openMs, 1) << " ms, repaint " << juce::String (repaintMs, 1) << " ms at "
                  << options.width << "x" << options.height << "\n";
    // Milliseconds per 1000 ms divided by 10 is a percentage: 25 ms per second is 2.5 %.
    if (fxSecondMs >= 0.0)
        std::cout << "fx unit animation " << juce::String (fxSecondMs, 1) << " ms per second ("
                  << juce::String (fxSecondMs / 10.0, 1) << " % of one core)\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    ShotOptions options;
    // A negative result means carry on; anything else is the exit code, and the program ends
    // before JUCE is started.
    if (const int exitCode = tools::readCommandLine ("kavel-shot", usage, argc, argv, options, parseArguments); exitCode >= 0)
        return exitCode;
    // Must outlive every component and processor. They are all local to run, so they are gone
    // before this is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (options);
}
