/*
 * Opens the editor on a live processor and checks its size, layout, control text, drawn pixels and
 * two-way link with the parameters. Each test builds its own processor first and the editor after
 * it, so the editor is destroyed while its processor still exists. Input is simulated by calling
 * button and drag handlers or by setting values with synchronous notification, and results are
 * read back from the raw parameters, the widgets or a snapshot. Where a parameter is changed
 * behind the editor's back, most tests call timerCallback themselves to bring the widgets up to
 * date before reading them.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "SynthTestSupport.h"
#include "editor/Editor.h"
#include "editor/LayerPanel.h"
#include "editor/SynthEditPanel.h"
#include "fxui/FxPanel.h"
#include "pages/ArpPanel.h"
#include "pages/BelkoraPanel.h"
#include "pages/GuitarPanel.h"
#include "pages/StagePanel.h"
#include "pages/StageVenue.h"

#include "BinaryData.h"
#include "PageTestSupport.h"

namespace
{
// Compares red, green and blue separately and ignores alpha. With expected 0xff0f171e and
// tolerance 3, red may be 12 to 18, because 0x0f is 15. The label tells which sample point failed.
void expectColourNear (juce::Colour actual, juce::uint32 expected, int tolerance, const char* where)
{
    const juce::Colour e (expected);
    EXPECT_NEAR (actual.getRed(), e.getRed(), tolerance) << where;
    EXPECT_NEAR (actual.getGreen(), e.getGreen(), tolerance) << where;
    EXPECT_NEAR (actual.getBlue(), e.getBlue(), tolerance) << where;
}
} // namespace

// Covers the path from the processor's stored width to the window. The width is limited to 960 to
// 1920 and the height follows at 1.6, so 1111 gives 694.375, which becomes 694.
TEST (Editor, OpensAtTheStoredWidthWithinLimitsAndKeepsItsAspect)
{
    struct Case
    {
        // A void var means that no width was stored, which is how the default size of 1280 by 800
        // is reached.
        juce::var stored;
        int width, height;
    };
    for (const auto& c : { Case { 3000, 1920, 1200 }, Case { 500, 960, 600 }, Case { {}, 1280, 800 }, Case { 1111, 1111, 694 } })
    {
        SCOPED_TRACE (c.stored.toString());
        InstrumentProcessor synth;
        if (! c.stored.isVoid())
            synth.editorWidth.store ((int) c.stored);
        OpenEditor open (synth);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getWidth(), c.width);
        EXPECT_EQ (open.editor->getHeight(), c.height);
        EXPECT_TRUE (open.editor->isResizable());
        ASSERT_NE (open.editor->getConstrainer(), nullptr);
        // The ratio is that of the canvas, 1536 by 960, so a window the constrainer has shaped
        // needs no bars.
        EXPECT_DOUBLE_EQ (open.editor->getConstrainer()->getFixedAspectRatio(), 1.6);
        EXPECT_EQ (open.editor->getConstrainer()->getMinimumWidth(), 960);
        EXPECT_EQ (open.editor->getConstrainer()->getMaximumWidth(), 1920);
        EXPECT_EQ (open.view().getName(), "Kavel canvas");
        EXPECT_EQ (open.view().getParentComponent(), open.editor);

        // A resize is remembered for the next time the window opens.
        open.editor->setSize (1600, 1000);
        EXPECT_EQ (synth.editorWidth.load(), 1600);
    }
}

// Follows the width through one save and restore: resizes reach only the processor's own field,
// saving adds the attribute to the written state, and loading puts it back in the field rather
// than in the tree.
TEST (Editor, ResizingNeverWritesTheLiveParameterTreeAndTheWidthIsSaved)
{
    // A host thread may copy or replace the parameter tree at any time, so the message
    // thread keeps the width apart from it; only the saved copy carries it.
    struct TreeWatch : juce::ValueTree::Listener
    {
        // One counter serves property writes and child changes, since a single touch of any kind
        // during the resizes fails the test. A ValueTree listener also hears changes in the
        // subtrees below the tree it is attached to.
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    } watch;

    InstrumentProcessor a;
    a.parameters.state.addListener (&watch);
    {
        // The processor must be told that the editor is going while the pointer is still valid, so
        // editorBeingDeleted is called before the unique_ptr deletes the editor at the end of this
        // scope.
        std::unique_ptr<juce::AudioProcessorEditor> editor (a.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Several widths in a row show that the last one wins, so 1440 is the value expected from
        // here on.
        for (int width : { 1000, 1500, 1440 })
            editor->setSize (width, juce::roundToInt (width / 1.6));
        a.editorBeingDeleted (editor.get());
    }
    // The watcher comes off before the state is saved, so the count covers the resizes and the
    // closing only. What saving does to the tree is checked below by looking for the property.
    a.parameters.state.removeListener (&watch);
    EXPECT_EQ (watch.changes, 0);
    EXPECT_FALSE (a.parameters.state.hasProperty ("editorWidth"));
    EXPECT_EQ (a.editorWidth.load(), 1440);

    juce::MemoryBlock block;
    a.getStateInformation (block);
    // Decoding the block back to XML looks at what was really written, independently of the
    // loading code that the second processor tests.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1440);
    EXPECT_FALSE (a.parameters.state.hasProperty ("editorWidth")) << "saving works on a copy";

    InstrumentProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (b.editorWidth.load(), 1440);
    EXPECT_FALSE (b.parameters.state.hasProperty ("editorWidth"));
    std::unique_ptr<juce::AudioProcessorEditor> reopened (b.createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getWidth(), 1440);
    b.editorBeingDeleted (reopened.get());
}

// The out-of-range widths go into the saved state directly through the field, bypassing the
// window's own limits. The check is on the opened window, so it holds wherever between loading and
// opening the clamping happens.
TEST (Editor, WidthSurvivesTheSavedStateAndIsClampedWhenRestored)
{
    for (const auto& [saved, opened] : { std::pair { 1500, 1500 }, std::pair { 5000, 1920 }, std::pair { 100, 960 } })
    {
        SCOPED_TRACE (saved);
        juce::MemoryBlock state;
        {
            InstrumentProcessor original;
            original.editorWidth.store (saved);
            original.getStateInformation (state);
        }
        InstrumentProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        OpenEditor open (restored);
        EXPECT_EQ (open.editor->getWidth(), opened);
    }
}

// The scale is the smaller of width / 1536 and height / 960, and the leftover space is halved. At
// 1920 by 1000 that is 1000 / 960, so the canvas is 1600 wide with 160 on each side; at 1600 by
// 1200 the width decides and 100 is left above and below.
TEST (Editor, ScalesTheCanvasUniformlyAndCentresItBetweenDarkBars)
{
    struct Case
    {
        int width, height;
        float scale, x, y;
    };
    for (const auto& c : { Case { 1920, 1000, 1000.0f / 960.0f, 160.0f, 0.0f }, Case { 960, 600, 0.625f, 0.0f, 0.0f },
                           Case { 1280, 800, 1280.0f / 1536.0f, 0.0f, 0.0f }, Case { 1600, 1200, 1600.0f / 1536.0f, 0.0f, 100.0f } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        InstrumentProcessor synth;
        OpenEditor open (synth);
        open.editor->setSize (c.width, c.height);
        auto& view = open.view();
        // The canvas keeps its fixed size in its own coordinates whatever the window does. Only
        // the transform changes, which is why child positions in the other tests can be written as
        // constants.
        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1536, 960));
        const auto t = view.getTransform();
        EXPECT_NEAR (t.mat00, c.scale, 1e-5);
        EXPECT_NEAR (t.mat11, c.scale, 1e-5);
        EXPECT_NEAR (t.mat01, 0.0f, 1e-6);
        EXPECT_NEAR (t.mat02, c.x, 1e-3);
        EXPECT_NEAR (t.mat12, c.y, 1e-3);
        EXPECT_EQ (synth.editorWidth.load(), c.width);

        // Only side bars are sampled. For the 1920-wide case the points are x 2, 157, 1762 and
        // 1918: just inside the outer and inner edge of each bar.
        if (c.x > 0.0f)
        {
            const auto image = open.snapshot();
            for (int x : { 2, (int) c.x - 3, c.width - (int) c.x + 2, c.width - 2 })
                EXPECT_EQ (image.getPixelAt (x, c.height / 2).getARGB(), 0xff05090du) << "bar at x " << x;
        }
    }
}

TEST (Editor, EachPageShowsItsOwnControls)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    // Both effect areas end at y 776. The full one starts at 368, where the layer page would be,
    // so it fits only on the page that hides the layer page.
    const juce::Rectangle<int> strip (286, 638, 752, 138), fullFx (286, 368, 964, 408);

    struct Case
    {
        int page;
        bool layer, fx, arp, synthEdit, belkora, guitar, stage, engine, wave, mainKnobs;
        juce::Rectangle<int> fxBounds;
    };
    // Rows are looked up by page number, so row n must describe page n; a new page needs its row
    // at the matching index.
    const Case cases[] = {
        { 0, true, true, false, false, false, false, false, true, true, true, strip },
        { 1, true, true, false, false, false, false, false, false, false, false, strip },
        { 2, false, true, false, false, false, false, false, false, false, false, fullFx },
        { 3, false, false, true, false, false, false, false, false, false, false, strip },
        { 4, false, false, false, false, true, false, false, false, false, false, strip },
        { 5, false, false, false, false, false, true, false, false, false, false, strip },
        { 6, false, false, false, false, false, false, true, false, false, false, strip },
        { 7, false, false, false, true, false, false, false, false, false, false, strip },
    };
    // Visit the pages out of order so each one has to undo what the previous one showed.
    for (int order : { 2, 0, 7, 3, 1, 6, 4, 5, 0 })
    {
        const auto& c = cases[order];
        SCOPED_TRACE ("page " + juce::String (c.page));
        v.pageButtons[c.page]->onClick();
        EXPECT_EQ (v.currentPage, c.page);
        for (int i = 0; i < InstrumentView::pageCount; ++i)
            EXPECT_EQ (v.pageButtons[i]->getToggleState(), i == c.page);

        EXPECT_EQ (v.layerPage->isVisible(), c.layer);
        EXPECT_EQ (v.fxPage->isVisible(), c.fx);
        EXPECT_EQ (v.arpPage->isVisible(), c.arp);
        EXPECT_EQ (v.arpToggle.isVisible(), c.arp);
        EXPECT_EQ (v.synthEditPage->isVisible(), c.synthEdit);
        EXPECT_EQ (v.belkoraPage->isVisible(), c.belkora);
        EXPECT_EQ (v.guitarPage->isVisible(), c.guitar);
        EXPECT_EQ (v.stagePage->isVisible(), c.stage);
        EXPECT_EQ (v.engineBox.isVisible(), c.engine);
        EXPECT_EQ (v.waveBox.isVisible(), c.wave);
        // The starting sound uses an engine that is played with the wave box, so the instrument
        // box stays hidden even on the main page. RefreshFollowsPlayModeEngineAndProgram covers
        // the swap.
        EXPECT_FALSE (v.sampleProgramBox.isVisible());
        EXPECT_EQ (v.fxPage->getBounds(), c.fxBounds);

        for (int k = 0; k < InstrumentView::quickKnobCount; ++k)
        {
            // These eight knobs belong to the main page and the master knob shows on all pages.
            // The remaining quick knobs exist and drive their parameters but are not visible on
            // any page.
            const bool onMain = k == 0 || k == 1 || k == 2 || k == 3 || k == 4 || k == 11 || k == 12 || k == 13;
            const bool expected = k == InstrumentView::masterKnob || (c.mainKnobs && onMain);
            EXPECT_EQ (v.quickKnobs[k]->isVisible(), expected) << "knob " << k;
            EXPECT_EQ (v.quickLabels[k]->isVisible(), expected) << "label " << k;
        }
    }

    // The main page's two knob columns, and the master knob in the header.
    const std::pair<int, juce::Rectangle<int>> placed[] = {
        { 0, { 1044, 480, 94, 52 } }, { 3, { 1144, 480, 94, 52 } }, { 4, { 1044, 552, 94, 52 } }, { 11, { 1144, 552, 94, 52 } },
        { 1, { 1044, 624, 94, 52 } }, { 12, { 1144, 624, 94, 52 } }, { 13, { 1044, 696, 94, 52 } }, { 2, { 1144, 696, 94, 52 } },
        { 6, { 1388, 4, 100, 69 } },
    };
    for (const auto& [knob, bounds] : placed)
        EXPECT_EQ (v.quickKnobs[knob]->getBounds(), bounds) << "knob " << knob;
    // A caption sits directly under its knob: the master knob starts at 4 and is 69 high, which
    // gives 73, and knob 13 gives 696 + 52 = 748.
    EXPECT_EQ (v.quickLabels[6]->getBounds(), juce::Rectangle<int> (1388, 73, 100, 21));
    EXPECT_EQ (v.quickLabels[13]->getBounds(), juce::Rectangle<int> (1044, 748, 94, 21));
    EXPECT_EQ (v.pageButtons[7]->getBounds(), juce::Rectangle<int> (294 + 7 * 119, 112, 114, 36));
    EXPECT_EQ (v.pageButtons[7]->getName(), "navigation");

    // Scaled pages: the layer page lands at (286, 368) shrunk to 0.925.
    const auto layerArea = v.layerPage->getBoundsInParent();
    // getBoundsInParent includes the transform, so this is the area after scaling. A width of 740
    // at 0.925 means the page is 800 wide in its own coordinates; the tolerance of 1 allows for
    // rounding to whole pixels.
    EXPECT_EQ (layerArea.getPosition(), juce::Point<int> (286, 368));
    EXPECT_NEAR (layerArea.getWidth(), 740, 1);
    EXPECT_NEAR (v.stagePage->getBoundsInParent().getWidth(), 945, 1);
    EXPECT_EQ (v.stagePage->getBoundsInParent().getPosition(), juce::Point<int> (296, 374));
}

// Checks both directions of the text conversion and then the link to the parameter. Percent knobs
// hold 0 to 1 but are read and typed as percentages, so 0.654 shows as 65 % and typing 80 gives
// 0.8.
TEST (Editor, QuickKnobsShowAndReadTheirUnits)
{
    struct Case
    {
        int knob;
        const char* parameter;
        const char* caption;
        double value;
        const char* text;
        const char* typed;
        double parsed;
    };
    // Cutoff text drops the fraction, so 2600.9 shows 2600 and not 2601, whereas a typed 1234.5
    // keeps it. The times round to two decimals, as 0.025 shows 0.03.
    const Case cases[] = {
        { 0, "cut", "CUTOFF", 2600.9, "2600 Hz", "1234.5", 1234.5 },
        { 1, "attack", "ATTACK", 0.025, "0.03 s", "1.5", 1.5 },
        { 2, "release", "RELEASE", 0.8, "0.80 s", "2", 2.0 },
        { 3, "detune", "DETUNE", 9.04, "9.0 ct", "12.5", 12.5 },
        { 4, "lfo", "MOTION", 0.124, "12 %", "50", 0.5 },
        { 5, "delay", "DELAY MIX", 0.16, "16 %", "35", 0.35 },
        { 6, "gain", "MASTER", 0.654, "65 %", "80", 0.8 },
        { 7, "layer0", "LAYER A", 1.0, "100 %", "100", 1.0 },
        { 8, "layer1", "LAYER B", 0.55, "55 %", "20", 0.2 },
        { 9, "layer2", "LAYER C", 0.0, "0 %", "0", 0.0 },
        { 10, "layer3", "LAYER D", 0.5, "50 %", "75", 0.75 },
        { 11, "tone", "CHARACTER", 0.45, "45 %", "60", 0.6 },
        { 12, "decay", "DECAY", 8.0, "8.00 s", "0.5", 0.5 },
        { 13, "sustain", "SUSTAIN", 0.72, "72 %", "10", 0.1 },
        { 14, "reverb", "REVERB", 0.2, "20 %", "85", 0.85 },
        { 15, "chorus", "CHORUS", 0.15, "15 %", "40", 0.4 },
        { 16, "width", "WIDTH", 0.75, "75 %", "100", 1.0 },
    };
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto* knob = v.quickKnobs[c.knob];
        EXPECT_EQ (knob->getName(), c.parameter);
        EXPECT_EQ (v.quickLabels[c.knob]->getText(), c.caption);
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextFromValue (c.value), c.text);
        // The text box takes the canvas look's colours, though it was made before joining the canvas.
        for (auto* child : knob->getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
            {
                EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
                EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xffdae9f3u);
            }
        EXPECT_NEAR (knob->getValueFromText (c.typed), c.parsed, 1e-9);

        // The knob drives its parameter.
        knob->setValue (knob->getMinimum(), juce::sendNotificationSync);
        EXPECT_NEAR (test::raw (synth, c.parameter), knob->getMinimum(), 1e-4);
    }
    // The glide knob: whole milliseconds, plain numbers typed, 200 ms at mid-travel.
    EXPECT_EQ (v.glideKnob.getTextFromValue (199.6), "200 ms");
    // A number typed without a unit is taken as milliseconds. The next check fixes the skew of the
    // travel: half way along the slider is 200 ms.
    EXPECT_NEAR (v.glideKnob.getValueFromText ("350"), 350.0, 1e-9);
    EXPECT_NEAR (v.glideKnob.proportionOfLengthToValue (0.5), 200.0, 1e-6);
}

// Box ids are the program number plus one, because a JUCE ComboBox reserves id 0 for no selection.
// With 500 factory sounds, stepping back from 0 lands on program 499, which is id 500.
TEST (Editor, PreviousAndNextWrapOverEverySound)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();

    synth.setCurrentProgram (0);
    v.prevButton.onClick();
    EXPECT_EQ (synth.getCurrentProgram(), 499);
    EXPECT_EQ (v.presetBox.getSelectedId(), 500);
    v.nextButton.onClick();
    EXPECT_EQ (synth.getCurrentProgram(), 0);
    EXPECT_EQ (v.presetBox.getSelectedId(), 1);
    v.nextButton.onClick();
    EXPECT_EQ (synth.getCurrentProgram(), 1);
    EXPECT_TRUE (v.presetRows[1]->getToggleState());
    EXPECT_FALSE (v.presetRows[0]->getToggleState());

    // Library sounds extend the ring past the factory sounds.
    {
        // The library list is shared, so it is changed only under its lock. The inner scope
        // releases the lock before the revision is raised and the program is changed.
        const juce::ScopedLock lock (synth.libraryLock);
        for (int i = 0; i < 3; ++i)
        {
            auto sound = InstrumentProcessor::factoryPatch (i);
            sound.name = "Library " + juce::String (i);
            synth.librarySounds.push_back (sound);
        }
    }
    // Raising the revision is what announces the new sounds; adding them to the list alone would
    // leave the box at its old length.
    ++synth.libraryRevision;
    synth.setCurrentProgram (0);
    v.prevButton.onClick();
    // 500 factory sounds and 3 library sounds make a ring of 503, so the last program is 502.
    EXPECT_EQ (synth.getCurrentProgram(), 502);
    EXPECT_EQ (v.presetBox.getNumItems(), 503); // the timer saw the new revision and rebuilt the list
    EXPECT_EQ (v.presetBox.getSelectedId(), 503);
    v.nextButton.onClick();
    EXPECT_EQ (synth.getCurrentProgram(), 0);

    // The chosen row is scrolled to the middle of the list.
    synth.setCurrentProgram (299);
    // Row 300 of 503 is far from both ends of the list, so the scroll limits do not come into play
    // and the exact position can be expected.
    v.nextButton.onClick();
    EXPECT_EQ (v.browserViewport.getViewPositionY(), v.presetRows[300]->getY() - v.browserViewport.getHeight() / 2);
}

// The octave runs from -4 to 4. A press at the end of the range leaves the value alone but still
// sends the host one complete gesture with a change inside it.
TEST (Editor, OctaveButtonsClampAndTellTheHost)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    test::GestureCounter host;
    synth.addListener (&host);

    struct Case
    {
        int start, direction, expected;
    };
    for (const auto& c : { Case { 4, 1, 4 }, Case { -4, -1, -4 }, Case { 0, 1, 1 }, Case { 0, -1, -1 }, Case { 3, 1, 4 } })
    {
        SCOPED_TRACE (juce::String (c.start) + (c.direction > 0 ? " +" : " -"));
        test::setRaw (synth, "octave", (float) c.start);
        // Cleared after the start value is set, so that only what the click sends is counted.
        host.changes = host.begins = host.ends = 0;
        (c.direction > 0 ? v.octaveUpButton : v.octaveDownButton).onClick();
        EXPECT_EQ ((int) test::raw (synth, "octave"), c.expected);
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        EXPECT_GE (host.changes, 1);
    }
    // The counter is declared last and therefore destroyed first, so it has to be removed while it
    // still exists, or the processor would keep a pointer to a dead listener.
    synth.removeListener (&host);
}

TEST (Editor, PitchWheelSpringsBackAndModWheelStays)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    EXPECT_EQ (v.pitchWheel.getSliderStyle(), juce::Slider::LinearVertical);

    v.pitchWheel.setValue (1.5, juce::sendNotificationSync);
    EXPECT_NEAR (test::raw (synth, "performancePitch"), 1.5f, 1e-4);
    // Setting the value in code does not start a drag, so the release is made by calling its
    // handler. The parameter has to return to zero along with the wheel.
    v.pitchWheel.onDragEnd();
    EXPECT_EQ (v.pitchWheel.getValue(), 0.0);
    EXPECT_NEAR (test::raw (synth, "performancePitch"), 0.0f, 1e-6);

    v.modWheel.setValue (0.7, juce::sendNotificationSync);
    // Calling an empty std::function throws, so the handler is called only if one is set. Either
    // way the wheel must keep its position.
    if (v.modWheel.onDragEnd)
        v.modWheel.onDragEnd();
    EXPECT_NEAR (test::raw (synth, "performanceMod"), 0.7f, 1e-4);
}

// Walks one editor through a chain of states, where each part starts from what the previous one
// left. The order matters: the wave value set for the recorded engine is still in force when the
// box texts are read.
TEST (Editor, RefreshFollowsPlayModeEngineAndProgram)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();

    // Mode 0 allows a choice of voices and has no use for glide; the other two modes reverse both.
    for (const auto& [mode, voices, glide] : { std::tuple { 0, true, false }, std::tuple { 1, false, true }, std::tuple { 2, false, true } })
    {
        test::setRaw (synth, "playMode", (float) mode);
        v.timerCallback();
        EXPECT_EQ (v.voicesBox.isEnabled(), voices) << "mode " << mode;
        EXPECT_EQ (v.glideKnob.isEnabled(), glide) << "mode " << mode;
    }

    // A recorded instrument swaps the wave box for the instrument box and greys out the synth knobs.
    test::setRaw (synth, "wave", 2.0f);
    test::setRaw (synth, "engine", 8.0f);
    v.timerCallback();
    EXPECT_TRUE (v.sampleProgramBox.isVisible());
    EXPECT_FALSE (v.waveBox.isVisible());
    // No program chosen: the wave value picks the bank that plays, shown by its name.
    EXPECT_EQ (v.sampleProgramBox.getText(), "Keyboard");
    test::setRaw (synth, "wave", 0.0f);
    v.timerCallback();
    EXPECT_EQ (v.sampleProgramBox.getSelectedId(), 1);
    EXPECT_EQ (v.sampleProgramBox.getText(), "Piano");
    test::setRaw (synth, "wave", 2.0f);
    v.timerCallback();
    // The wave box is hidden at this point but is still refilled with names for the current
    // engine. Wave 2 is therefore BRIGHT POP here, and the same box lists SINE and PULSE again
    // once engine 0 is back.
    EXPECT_EQ (v.waveBox.getItemText (0), "CONCERT GRAND");
    EXPECT_EQ (v.waveBox.getText(), "BRIGHT POP");
    for (int k = 0; k < InstrumentView::quickKnobCount; ++k)
    {
        // These are the envelope, detune, motion and layer level knobs. Cutoff, character, master
        // and the effect knobs stay enabled with a recorded instrument.
        const bool synthOnly = k == 1 || k == 2 || k == 3 || k == 4 || (k >= 7 && k <= 10) || k == 12 || k == 13;
        EXPECT_EQ (v.quickKnobs[k]->isEnabled(), ! synthOnly) << "knob " << k;
    }

    // Choosing an instrument writes the program inside a gesture.
    test::GestureCounter host;
    synth.addListener (&host);
    // The box was showing the bank picked by wave 2, so id 1 is a real change and sends its
    // notification; a ComboBox stays silent when the id is the same. Id 1 stands for program 0.
    v.sampleProgramBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ ((int) test::raw (synth, "sampleProgram"), 0);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    synth.removeListener (&host);

    // Other pages hide both boxes.
    v.showPage (1);
    v.timerCallback();
    EXPECT_FALSE (v.sampleProgramBox.isVisible());
    EXPECT_FALSE (v.waveBox.isVisible());

    v.showPage (0);
    test::setRaw (synth, "engine", 0.0f);
    v.timerCallback();
    EXPECT_TRUE (v.waveBox.isVisible());
    EXPECT_FALSE (v.sampleProgramBox.isVisible());
    EXPECT_EQ (v.waveBox.getItemText (0), "SINE");
    EXPECT_EQ (v.waveBox.getItemText (3), "PULSE");
    EXPECT_TRUE (v.quickKnobs[1]->isEnabled());

    // The preset box follows a program change made elsewhere; choosing in the box loads the sound.
    synth.setCurrentProgram (42);
    v.timerCallback();
    EXPECT_EQ (v.presetBox.getSelectedId(), 43);
    EXPECT_TRUE (v.presetRows[42]->getToggleState());
    v.presetBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (synth.getCurrentProgram(), 7);
}

TEST (Editor, StageVenueFollowsTheReverb)
{
    struct Case
    {
        float on, mode, size;
        int venue;
        const char* name;
    };
    // The rows fall on both sides of each size limit: 0.88 and 0.9 in mode 1, 0.3 and 0.32 in mode
    // 0. The first row would be Open Arena if the reverb were on, so it shows that the switch is
    // decided before the size.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.9f, 5, "Custom FX" },   { 1.0f, 2.0f, 0.5f, 5, "Custom FX" },    { 1.0f, 1.0f, 0.9f, 2, "Open Arena" },
        { 1.0f, 1.0f, 0.88f, 1, "Grand Theatre" }, { 1.0f, 0.0f, 0.3f, 4, "Close Studio" }, { 1.0f, 0.0f, 0.32f, 3, "Jazz Club" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stageVenueFor (c.on, c.mode, c.size), c.venue) << c.name;

    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    for (const auto& c : cases)
    {
        test::setRaw (synth, "fxVerbOn", c.on);
        test::setRaw (synth, "fxVerbMode", c.mode);
        test::setRaw (synth, "fxVerbSize", c.size);
        // From the second row on, page 6 is already open when this is called, and no timer tick
        // follows. The venue must therefore be current when showPage returns, even if the page
        // does not change.
        v.showPage (6);
        EXPECT_EQ (v.stagePage->venueBox.getText(), c.name);
    }
}

TEST (Editor, CanvasShowsItsPanelsAndTheStageBanner)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    // At this size the scale is exactly 1 and there are no bars, so canvas coordinates can be used
    // as pixel positions in the snapshot.
    open.editor->setSize (1536, 960);
    const auto image = open.snapshot();

    // Wooden cheeks: warm brown on both sides.
    for (int x : { 10, 1526 })
    {
        const auto wood = image.getPixelAt (x, 480);
        EXPECT_GT (wood.getRed(), wood.getGreen()) << "cheek at " << x;
        EXPECT_GT (wood.getGreen(), wood.getBlue()) << "cheek at " << x;
        EXPECT_GT (wood.getRed(), 0x60) << "cheek at " << x;
    }
    expectColourNear (image.getPixelAt (300, 50), 0xff0f171e, 3, "header plate");
    expectColourNear (image.getPixelAt (270, 740), 0xff1f233a, 3, "left column panel");
    expectColourNear (image.getPixelAt (1505, 900), 0xff2a3052, 3, "keyboard bed");
    expectColourNear (image.getPixelAt (21, 500), 0xff161b2b, 2, "canvas between cheek and panel");

    const auto artwork = juce::ImageCache::getFromMemory (BinaryData::purpleStage_png, BinaryData::purpleStage_pngSize);
    // The artwork has the size of the whole canvas and is drawn unscaled from its corner, so the
    // same coordinates can be read from the artwork and from the snapshot.
    ASSERT_EQ (artwork.getWidth(), 1536);
    ASSERT_EQ (artwork.getHeight(), 960);
    EXPECT_TRUE (artwork.hasAlphaChannel());
    for (auto p : { juce::Point<int> (300, 170), juce::Point<int> (768, 250), juce::Point<int> (1240, 350), juce::Point<int> (600, 300) })
        expectColourNear (image.getPixelAt (p.x, p.y), artwork.getPixelAt (p.x, p.y).getARGB(), 1, "banner");
}

TEST (Editor, ClosingAndReopeningLeavesTheProcessorUsable)
{
    InstrumentProcessor synth;
    for (int round = 0; round < 2; ++round)
    {
        OpenEditor open (synth);
        open.view().showPage (2);
        open.view().showPage (6);
    }
    OpenEditor open (synth);
    // The last round closed on page 6, so this shows that the open page belongs to the editor and
    // is not kept by the processor.
    EXPECT_EQ (open.view().currentPage, 0);
    // Compared by address: each page must use a look owned by the editor now open, since a look
    // from a closed editor would no longer exist.
    EXPECT_EQ (&open.view().fxPage->getLookAndFeel(), &open.view().classicLook);
    EXPECT_EQ (&open.view().layerPage->getLookAndFeel(), &open.view().layerPage->look);
}

TEST (Editor, CanvasLooksTheSameAfterAResizeAsWhenOpenedAtThatSize)
{
    // The unchanging layers are kept as an image of the last scale; a resize must redraw them.
    InstrumentProcessor synth;
    OpenEditor resized (synth);
    resized.editor->setSize (1280, 800);
    // Drawing once at the first size fills the cached image. Without this snapshot there would be
    // nothing stale for the resize to replace.
    resized.snapshot();
    resized.editor->setSize (1920, 1200);
    const auto afterResize = resized.snapshot();

    InstrumentProcessor other;
    // Stored before the editor is created, so this one opens at 1920 by 1200 and never draws at
    // another size.
    other.editorWidth.store (1920);
    OpenEditor opened (other);
    const auto direct = opened.snapshot();

    ASSERT_EQ (afterResize.getBounds(), direct.getBounds());
    int differing = 0;
    for (int y = 0; y < direct.getHeight(); y += 3)
        for (int x = 0; x < direct.getWidth(); x += 3)
            if (afterResize.getPixelAt (x, y) != direct.getPixelAt (x, y))
                ++differing;
    // No difference is allowed at all. Sampling each third pixel both ways still compares 640 by
    // 400 points.
    EXPECT_EQ (differing, 0);

    // Octave and sound count are drawn live over the cached layers.
    const auto before = resized.snapshot();
    resized.view().octaveUpButton.onClick();
    const auto after = resized.snapshot();
    bool octaveRedrawn = false;
    // The window is 1920 wide, 5/4 of the canvas, so the octave display at x 28 to 128 and y 860
    // to 884 is searched at pixels 35 to 160 and 1075 to 1105. The search ends at the first
    // changed pixel.
    for (int y = 860 * 5 / 4; y < 884 * 5 / 4 && ! octaveRedrawn; ++y)
        for (int x = 28 * 5 / 4; x < 128 * 5 / 4 && ! octaveRedrawn; ++x)
            octaveRedrawn = before.getPixelAt (x, y) != after.getPixelAt (x, y);
    EXPECT_TRUE (octaveRedrawn);
}

TEST (Editor, MainEngineBoxChoosesTheEngineItNames)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    auto& v = open.view();
    // The names come from the parameter itself, so the test follows its order, and an item's index
    // in the box has to equal the engine's value.
    const auto names = synth.parameters.getParameter ("engine")->getAllValueStrings();
    ASSERT_EQ (names.size(), 9);
    ASSERT_EQ (v.engineBox.getNumItems(), names.size());
    for (int e = 0; e < names.size(); ++e)
    {
        SCOPED_TRACE (names[e]);
        // Chosen on MAIN, read on SYNTH EDIT.
        v.engineBox.setSelectedItemIndex (e, juce::sendNotificationSync);
        EXPECT_EQ ((int) test::raw (synth, "engine"), e);
        EXPECT_EQ (v.engineBox.getText(), names[e]);
        EXPECT_EQ (v.synthEditPage->engineBox.getText(), names[e]);
    }
    // A sound loaded from the list shows its own engine's name.
    for (int e = names.size() - 1; e >= 0; --e)
    {
        // There is no timer call here, so the box must follow the parameter by itself. Counting
        // down makes each step after the first a change from what the box showed.
        test::setRaw (synth, "engine", (float) e);
        EXPECT_EQ (v.engineBox.getText(), names[e]);
    }
}

// A tooltip window that is a child of the canvas is scaled with it and appears in snapshots,
// neither of which holds for one placed on the desktop.
TEST (Editor, TooltipsShowInsideTheWindowInTheCanvasLook)
{
    InstrumentProcessor synth;
    OpenEditor open (synth);
    open.editor->setSize (1536, 960);
    auto& v = open.view();
    juce::TooltipWindow* tips = nullptr;
    for (auto* child : v.getChildren())
        if (auto* window = dynamic_cast<juce::TooltipWindow*> (child))
            tips = window;
    ASSERT_NE (tips, nullptr) << "the canvas has no tooltip window";
    EXPECT_FALSE (tips->isOnDesktop());
    EXPECT_FALSE (tips->isVisible());

    // Where the pointer rests over the octave button, its tip appears beside it in the canvas.
    auto& button = v.octaveUpButton;
    EXPECT_EQ (button.getTooltip(), "Raise all sounds by one octave");
    // Shows the tip at once, without a real pointer or the hover delay. The position is in screen
    // coordinates, hence getScreenBounds.
    tips->displayTip (button.getScreenBounds().getCentre(), button.getTooltip());
    ASSERT_TRUE (tips->isVisible());
    const auto area = tips->getBoundsInParent();
    EXPECT_TRUE (v.getLocalBounds().contains (area));
    // Measured in canvas units: at the smallest window the scale is 0.625, which leaves 15 pixels
    // of the 24.
    EXPECT_GE (area.getHeight(), 24) << "readable when the window is at its smallest";

    const auto image = open.snapshot();
    int outline = 0, ink = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            outline += pixel.getARGB() == 0xff54dbffu ? 1 : 0; // the canvas look's highlight
            ink += pixel.getBrightness() > 0.9f ? 1 : 0;
        }
    // One highlighted row could count no more pixels than the width, so passing takes more of the
    // frame than a single edge. The area can be read straight from the image because the scale is
    // 1.
    EXPECT_GT (outline, area.getWidth());
    EXPECT_GT (ink, 30) << "the text";
    tips->hideTip();
}
