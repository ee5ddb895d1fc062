/*
 * Drives the synth edit page without a window or message loop: the tests set parameters or work
 * the page's controls, call timerCallback() themselves where the page needs a tick, then compare
 * controls, painted pixels and processor state. Data is followed both ways, from parameter to
 * control and from control to parameter. The tuning tests share a fixture that writes scale and
 * mapping files, stands in for the file dialog and reads the frequencies the instrument uses after
 * a block. The last test follows a switch through audio blocks and saved state.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "SynthTestSupport.h"
#include "core/TuningState.h"
#include "editor/SynthEditPanel.h"
#include "core/MpeZones.h"

namespace
{
// Ticks before taking the picture, because no message loop runs here to fire the timer and the
// page would otherwise paint the controls as they stood before the last parameter change. At scale
// 1.0 one image pixel is one component unit, so the tests can use layout coordinates for pixel
// areas.
juce::Image paintPage (SynthEditPanel& page)
{
    page.setBounds (0, 0, 964, 408);
    page.timerCallback();
    return page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
}

constexpr juce::uint32 curveColour = 0xff66d7fa;
} // namespace

TEST (SynthEditPanel, EnvelopePictureCorners)
{
    struct Case
    {
        float a, d, s, r;
        // Only the coordinates that vary are listed. The start point, the peak height and the end
        // of the sustain line at x 330 are the same in each row and are written into the checks
        // below.
        float peakX, decayEndX, sustainY, releaseEndX;
    };
    // Zero decay and release still take 40 pixels each, so the picture keeps its shape: 28 to 68
    // and 330 to 370. In the last row the 0.8 s decay takes 47 pixels (58 to 105) and the 0.8 s
    // release 52 (330 to 382). Attack is not proportional to time: 1 s reaches x 58, half of the
    // 60 pixels that 4 s gets. Sustain height runs from y 276 at 0 to y 236 at 1, so 0.5 gives
    // 256.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 0.0f, 28.0f, 68.0f, 236.0f, 370.0f },
        { 4.0f, 8.0f, 0.0f, 6.0f, 88.0f, 198.0f, 276.0f, 460.0f },
        { 1.0f, 0.8f, 0.5f, 0.8f, 58.0f, 105.0f, 256.0f, 382.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("attack " + juce::String (c.a) + " sustain " + juce::String (c.s));
        const auto p = SynthEditPanel::envelopePoints (c.a, c.d, c.s, c.r);
        EXPECT_EQ (p[0], juce::Point<float> (28.0f, 278.0f));
        EXPECT_FLOAT_EQ (p[1].x, c.peakX);
        EXPECT_FLOAT_EQ (p[1].y, 234.0f);
        EXPECT_FLOAT_EQ (p[2].x, c.decayEndX);
        EXPECT_FLOAT_EQ (p[2].y, c.sustainY);
        // The release starts at the sustain level, so this point shares its height with the end of
        // the decay.
        EXPECT_EQ (p[3], juce::Point<float> (330.0f, c.sustainY));
        EXPECT_FLOAT_EQ (p[4].x, c.releaseEndX);
        EXPECT_FLOAT_EQ (p[4].y, 278.0f);
    }
}

TEST (SynthEditPanel, CurveFollowsSustainAndMakesWayForTheRecordedEnvelope)
{
    InstrumentProcessor synth;
    SynthEditPanel page (synth, {});
    // Pixel rows fully inside the 2.5 wide sustain line at y 236 (sustain 1) or y 276 (sustain 0).
    const juce::Rectangle<int> highLine (200, 235, 100, 1), lowLine (200, 275, 100, 1);

    // A short decay keeps the slope well left of x 200, where the sampled strips begin. The strips
    // end at x 300, before the release starts at 330, so they cross only the flat sustain line and
    // a full match is exactly 100 pixels.
    test::setRaw (synth, "decay", 0.05f);
    test::setRaw (synth, "sustain", 1.0f);
    auto image = paintPage (page);
    EXPECT_EQ (test::countColour (image, highLine, curveColour), 100);
    EXPECT_EQ (test::countColour (image, lowLine, curveColour), 0);

    test::setRaw (synth, "sustain", 0.0f);
    image = paintPage (page);
    EXPECT_EQ (test::countColour (image, highLine, curveColour), 0);
    EXPECT_EQ (test::countColour (image, lowLine, curveColour), 100);

    // A recorded instrument keeps its own envelope: no curve until Custom is switched on.
    const juce::Rectangle<int> envelopeArea (20, 228, 450, 54);
    test::setRaw (synth, "engine", 8.0f);
    image = paintPage (page);
    EXPECT_EQ (test::countColour (image, envelopeArea, curveColour), 0);
    // Something in a second colour takes the curve's place in this area. Checking for it as well
    // as for the missing curve shows that the area was painted and not just left blank.
    EXPECT_GT (test::countColour (image, envelopeArea, 0xffb8c5d8), 0);

    test::setRaw (synth, "customEnvelope", 1.0f);
    image = paintPage (page);
    // Sustain is still 0 from the step above, so the curve comes back on the low line.
    EXPECT_EQ (test::countColour (image, lowLine, curveColour), 100);
    EXPECT_EQ (test::countColour (image, envelopeArea, 0xffb8c5d8), 0);
}

TEST (SynthEditPanel, EngineDecidesWhichControlsWork)
{
    struct Case
    {
        const char* engine;
        float engineValue, customEnvelope;
        // Detune has its own column because it follows the engine alone: in the last row the
        // custom envelope frees the four envelope knobs while detune stays disabled.
        bool waveShown, waveEnabled, programShown, envelopeKnobs, detuneKnob;
    };
    const Case cases[] = {
        { "Analog", 0.0f, 0.0f, true, true, false, true, true },
        { "Organ", 4.0f, 0.0f, true, false, false, true, true },
        { "Bass / Log Drum", 7.0f, 1.0f, true, false, false, true, true },
        { "Classic Sounds", 8.0f, 0.0f, false, false, true, false, false },
        { "Classic Sounds", 8.0f, 1.0f, false, false, true, true, false },
    };
    InstrumentProcessor synth;
    SynthEditPanel page (synth, {});
    // One page goes through the rows in order, so each row also tests the change from the one
    // before. Going from row three to row four, for example, must hide the wave box, show the
    // program controls and disable knobs that were enabled.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.engine) + (c.customEnvelope > 0.5f ? " custom" : ""));
        test::setRaw (synth, "engine", c.engineValue);
        test::setRaw (synth, "customEnvelope", c.customEnvelope);
        page.timerCallback();

        EXPECT_EQ (page.engineBox.getText(), c.engine);
        EXPECT_EQ (page.waveBox.isVisible(), c.waveShown);
        // The enabled state is compared only while the box can be seen, so the false entries for
        // the recorded engine make no demand on a hidden box.
        if (c.waveShown)
            EXPECT_EQ (page.waveBox.isEnabled(), c.waveEnabled);
        EXPECT_EQ (page.sampleProgramBox.isVisible(), c.programShown);
        EXPECT_EQ (page.customEnvelopeToggle.isVisible(), c.programShown);
        for (auto* knob : page.knobs)
        {
            const auto id = knob->getName();
            const bool envelope = id == "attack" || id == "decay" || id == "sustain" || id == "release";
            // A knob that is neither part of the envelope nor detune must stay enabled for every
            // engine in the table.
            EXPECT_EQ (knob->isEnabled(), envelope ? c.envelopeKnobs : id == "detune" ? c.detuneKnob : true) << id;
        }
    }
}

TEST (SynthEditPanel, ProgramBoxShowsAndWritesTheRecordedProgram)
{
    InstrumentProcessor synth;
    SynthEditPanel page (synth, {});
    // Item ids are the program number plus one, since JUCE keeps id 0 for "nothing selected":
    // program 0 is item 1. The assertion stops the test before item 0 is read from an empty list.
    ASSERT_EQ (page.sampleProgramBox.getNumItems(), 1);
    EXPECT_EQ (page.sampleProgramBox.getItemId (0), 1);
    test::setRaw (synth, "engine", 8.0f);

    // No program stored: the wave value picks the bank; the keyboard bank has no item of its own.
    test::setRaw (synth, "wave", 0.0f);
    page.timerCallback();
    EXPECT_EQ (page.sampleProgramBox.getSelectedId(), 1);
    EXPECT_EQ (page.sampleProgramBox.getText(), "Piano");
    test::setRaw (synth, "wave", 2.0f);
    page.timerCallback();
    EXPECT_EQ (page.sampleProgramBox.getText(), "Keyboard");
    // Showing a name must not store it. After two ticks the parameter still holds -1, which means
    // that no program is stored, so the wave value goes on deciding what is shown.
    EXPECT_EQ ((int) test::raw (synth, "sampleProgram"), -1);

    test::GestureCounter host;
    synth.addListener (&host);
    // The box shows "Keyboard" at this point, so choosing item 1 is a real change. Had it already
    // been showing item 1, JUCE would skip the callback and nothing would be written.
    page.sampleProgramBox.setSelectedId (1, juce::sendNotificationSync);
    synth.removeListener (&host);
    EXPECT_EQ ((int) test::raw (synth, "sampleProgram"), 0);
    // One choice must be exactly one begin and one end, so that a host records it as a single,
    // closed edit.
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    page.timerCallback();
    // The wave value is still 2, which showed "Keyboard" above, so this proves that a stored
    // program takes precedence over the wave.
    EXPECT_EQ (page.sampleProgramBox.getText(), "Piano");
}

TEST (SynthEditPanel, KnobsShowReadAndWriteTheirUnits)
{
    struct Case
    {
        const char* parameter;
        const char* caption;
        int x, y, width;
        // The value is only formatted, never set on the knob, while the typed text goes through
        // the knob into the parameter. Percent knobs show a hundred times the stored value: 0.454
        // reads "45 %", and typing "60" stores 0.6. Typed text leaves out the unit.
        double value;
        const char* text;
        const char* typed;
        float written;
    };
    const Case cases[] = {
        { "cut", "CUTOFF", 496, 82, 104, 2600.9, "2600 Hz", "2400", 2400.0f },
        { "tone", "CHARACTER", 608, 82, 104, 0.454, "45 %", "60", 0.6f },
        { "width", "WIDTH", 720, 82, 104, 0.75, "75 %", "100", 1.0f },
        { "performanceMod", "MODULATION", 832, 82, 112, 0.0, "0 %", "25", 0.25f },
        { "attack", "ATTACK", 28, 282, 104, 0.025, "0.03 s", "1.5", 1.5f },
        { "decay", "DECAY", 140, 282, 104, 8.0, "8.00 s", "0.5", 0.5f },
        { "sustain", "SUSTAIN", 252, 282, 104, 0.72, "72 %", "10", 0.1f },
        { "release", "RELEASE", 364, 282, 104, 0.8, "0.80 s", "2", 2.0f },
        { "detune", "DETUNE", 496, 248, 104, 9.04, "9.0 ct", "12.5", 12.5f },
        { "stack0Tune", "TRANSPOSE", 608, 248, 104, -3.0, "-3 st", "7", 7.0f },
        { "stack0Pan", "PAN", 720, 248, 104, -0.25, "-25 %", "50", 0.5f },
        { "stack0Level", "LEVEL", 832, 248, 112, 1.5, "150 %", "80", 0.8f },
    };
    InstrumentProcessor synth;
    SynthEditPanel page (synth, {});
    // The loop pairs knobs and rows by index, so the order of the page's knobs is part of what is
    // tested, and a different count must stop the test before either array is overrun.
    ASSERT_EQ (page.knobs.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.caption);
        auto& knob = *page.knobs[i];
        EXPECT_EQ (knob.getName(), c.parameter);
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (c.x, c.y, c.width, 75));
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxWidth(), c.width - 4);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (page.knobLabels[i]->getText(), c.caption);
        EXPECT_EQ (page.knobLabels[i]->getBounds(), juce::Rectangle<int> (c.x, c.y + 76, c.width, 22));

        EXPECT_EQ (knob.getTextFromValue (c.value), c.text);
        test::typeInto (knob, c.typed);
        // A tolerance is needed because the typed number reaches a float parameter and may lose a
        // little on the way.
        EXPECT_NEAR (test::raw (synth, c.parameter), c.written, 1e-4);
    }

    // Skewed knobs put their everyday values at mid-travel.
    for (auto [id, centre] : { std::pair { "cut", 2400.0 }, { "attack", 0.5 }, { "decay", 0.5 }, { "release", 0.5 } })
        EXPECT_NEAR (page.findKnob (id)->proportionOfLengthToValue (0.5), centre, 1e-6) << id;
    // Sustain is the counterexample: with no skew, the middle of its travel is the middle of its
    // range.
    EXPECT_NEAR (page.findKnob ("sustain")->proportionOfLengthToValue (0.5), 0.5, 1e-6);
}

TEST (SynthEditPanel, BoxesAndButtonDriveTheSound)
{
    InstrumentProcessor synth;
    int saves = 0;
    // The callback holds a reference to the counter, so the counter is declared first and outlives
    // the page.
    SynthEditPanel page (synth, [&saves] { ++saves; });

    // Item ids are one above the parameter value, so item 9 writes engine 8, item 5 writes engine
    // 4 and, below, wave item 4 writes 3.
    page.engineBox.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ ((int) test::raw (synth, "engine"), 8);
    page.engineBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ ((int) test::raw (synth, "engine"), 4);
    page.waveBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::raw (synth, "wave"), 3.0f);
    page.customEnvelopeToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::raw (synth, "customEnvelope"), 1.0f);

    // Host automation reaches the page's controls.
    test::setRaw (synth, "engine", 2.0f);
    // No tick is made before this check: the engine box has to follow its parameter without the
    // page's timer.
    EXPECT_EQ (page.engineBox.getText(), "Bells");

    EXPECT_EQ (page.savePresetButton.getButtonText(), "SAVE PRESET");
    EXPECT_EQ (page.savePresetButton.getBounds(), juce::Rectangle<int> (790, 10, 156, 31));
    page.savePresetButton.onClick(); // what a click runs; triggerClick would post it for later
    EXPECT_EQ (saves, 1);

    // Without a save action a click does nothing.
    SynthEditPanel bare (synth, {});
    // The handler must exist even without a save action, since calling an empty std::function
    // throws.
    bare.savePresetButton.onClick();
}

namespace
{
// The tuning page with a folder of files and a file dialog the test answers, as the user would.
struct TuningBox
{
    // The page refers to the processor, so the processor is declared first and destroyed last.
    InstrumentProcessor synth;
    SynthEditPanel page { synth, {} };
    juce::File folder = juce::File::createTempFile ("tunings");

    TuningBox()
    {
        // Keeps the native dialog closed. The page still leaves its callback in tuningFilesChosen,
        // which choose() calls with the files a user would have picked.
        page.opensFileDialogs = false;
        page.setBounds (0, 0, 964, 408);
        // createTempFile only finds an unused name and creates nothing on disk, so the folder has
        // to be made before write() is used.
        folder.createDirectory();
        synth.prepareToPlay (48000.0, 64);
    }
    ~TuningBox() { folder.deleteRecursively(); }

    juce::File write (const char* name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    void choose (juce::Array<juce::File> files)
    {
        // Cleared first so that the check below can pass only if this selection set the callback
        // anew. It also proves that the box does not stay on the load item after a choice, because
        // selecting the same item twice would not notify.
        page.tuningFilesChosen = nullptr;
        page.tuningBox.setSelectedId (SynthEditPanel::loadTuningItem, juce::sendNotificationSync);
        ASSERT_TRUE (page.tuningFilesChosen != nullptr);
        page.tuningFilesChosen (files);
    }

    void pick (int item)
    {
        // Selecting an id the box does not hold would only empty it, so a missing item is reported
        // here. A failed assertion leaves this helper, not the test that called it.
        ASSERT_GE (page.tuningBox.indexOfItemId (item), 0) << item;
        page.tuningBox.setSelectedId (item, juce::sendNotificationSync);
    }

    bool offers (int item) { return page.tuningBox.indexOfItemId (item) >= 0; }

    // The frequency the instrument's next block plays on a key.
    double playedHz (int key)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // The page changes the tuning outside the audio code, so a block is run before the voices'
        // table is read. The buffer matches the 64 samples given to prepareToPlay, and no notes
        // are needed.
        synth.processBlock (buffer, midi);
        return synth.layer.voiceContext.tuning.frequency[(size_t) key];
    }
};
} // namespace

// The tuning box: "12-TET" until a scale is chosen through the file dialog, the scale's name
// then, the file's problem when one is refused (the tuning staying as it was), and back.
TEST (SynthEditPanel, TuningBoxLoadsScalesAndGoesBackToEqualTemperament)
{
    TuningBox box;
    auto& page = box.page;
    auto& synth = box.synth;
    const auto just = box.write ("just.scl", "Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n");
    const auto white = box.write ("white.kbm", "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    const auto broken = box.write ("broken.scl", "Broken\n2\n0/1\n2/1\n");
    const auto octave = box.write ("octave.kbm", "0\n0\n127\n60\n69\n440.0\n127\n");

    EXPECT_EQ (page.tuningBox.getText(), "12-TET");
    EXPECT_TRUE (page.tuningMessage.getText().isEmpty());

    box.choose ({ just, white });
    EXPECT_EQ (page.tuningBox.getText(), "Just major, A4 = 440 Hz");
    // Compared with the file read back, not with the literal above, because replaceWithText writes
    // its own line endings and the mapping text is kept exactly as loaded.
    EXPECT_EQ (synth.tuning->mappingText(), white.loadFileAsString());
    EXPECT_TRUE (page.tuningMessage.getText().isEmpty());

    struct Refusal
    {
        juce::Array<juce::File> files;
        juce::String message;
    };
    // The rows cover a scale that does not parse, a mapping that parses but does not fit its
    // scale, two scales at once and a file that does not exist. In the second row a scale of 7
    // notes has no degree 127 to serve as the octave.
    const Refusal refusals[] = {
        { { broken }, "broken.scl: Line 3: the ratio 0/1 is zero or undefined" },
        { { just, octave }, "Line 7 of the mapping: the formal octave is degree 127, but the scale has only 7 notes" },
        { { just, broken }, "Choose one .scl scale, and at most one .kbm keyboard mapping with it." },
        { { box.folder.getChildFile ("gone.scl") }, "gone.scl: cannot be read" },
    };
    for (const auto& refusal : refusals)
    {
        box.choose (refusal.files);
        EXPECT_TRUE (page.tuningMessage.getText().startsWith (refusal.message)) << page.tuningMessage.getText();
        EXPECT_TRUE (page.tuningMessage.isVisible());
        // A pair is taken whole or not at all: the second row's scale is valid by itself, yet
        // neither file may replace what was loaded.
        EXPECT_EQ (page.tuningBox.getText(), "Just major, A4 = 440 Hz");
        EXPECT_EQ (synth.tuning->mappingText(), white.loadFileAsString());
    }

    // A cancelled dialog changes nothing; the message stays until the next choice.
    box.choose ({});
    EXPECT_EQ (page.tuningBox.getText(), "Just major, A4 = 440 Hz");

    // This one item drops the scale, the mapping and the last refusal's message together.
    box.pick (SynthEditPanel::equalTemperamentItem);
    EXPECT_EQ (page.tuningBox.getText(), "12-TET");
    EXPECT_TRUE (synth.tuning->isEqualTemperament());
    EXPECT_TRUE (page.tuningMessage.getText().isEmpty());

    // A mapping alone lays 12-TET out anew; a restored state shows at the next tick.
    box.choose ({ white });
    EXPECT_EQ (page.tuningBox.getText(), "12-TET, A4 = 440 Hz");
    juce::MemoryBlock state;
    // A new processor supplies a state with the default tuning, so restoring it has to remove the
    // mapping loaded just above.
    InstrumentProcessor().getStateInformation (state);
    synth.setStateInformation (state.getData(), (int) state.getSize());
    page.timerCallback();
    EXPECT_EQ (page.tuningBox.getText(), "12-TET");
}

// A scale and a mapping each stay until the user loads another or clears it: trying scales
// keeps a 432 Hz mapping, and either can be cleared alone.
TEST (SynthEditPanel, TuningBoxKeepsTheScaleAndTheMappingUntilEachIsCleared)
{
    TuningBox box;
    auto& page = box.page;
    auto& synth = box.synth;
    const auto a432 = box.write ("a432.kbm", "! a432.kbm\n0\n0\n127\n60\n69\n432.0\n0\n");
    const auto just = box.write ("just.scl", "Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n");
    // Writes steps 1 to 18 in cents with six decimals, starting with 63.157895, then 2/1 as the
    // nineteenth. The decimal point is what marks a Scala pitch as cents and not as a ratio.
    const auto nineteen = box.write ("19.scl", "19 equal\n19\n" + [] { juce::String t; for (int i = 1; i < 19; ++i) t << juce::String (1200.0 * i / 19, 6) << "\n"; return t; }() + "2/1\n");
    const auto twelveKeys = box.write ("twelve.kbm", "12\n0\n127\n60\n60\n256.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");

    box.choose ({ a432 });
    EXPECT_EQ (page.tuningBox.getText(), "12-TET, A4 = 432 Hz");
    EXPECT_NEAR (box.playedHz (69), 432.0, 1.0e-9);
    EXPECT_FALSE (box.offers (SynthEditPanel::clearScaleItem));

    for (const auto& [scale, shown] : { std::pair<juce::File, juce::String> { just, "Just major, A4 = 432 Hz" }, { nineteen, "19 equal, A4 = 432 Hz" } })
    {
        box.choose ({ scale });
        EXPECT_EQ (page.tuningBox.getText(), shown);
        EXPECT_EQ (synth.tuning->mappingText(), a432.loadFileAsString());
        // Key 69 is the mapping's reference key, so it stays at 432 Hz whichever scale is loaded.
        EXPECT_NEAR (box.playedHz (69), 432.0, 1.0e-9);
    }
    // One key above the reference is one step of the scale, about 448.05 Hz. The tolerance is
    // wider than for the other keys because the steps in the file are rounded to six decimals.
    EXPECT_NEAR (box.playedHz (70), 432.0 * std::pow (2.0, 1.0 / 19.0), 1.0e-4);
    EXPECT_TRUE (box.offers (SynthEditPanel::clearScaleItem));
    EXPECT_TRUE (box.offers (SynthEditPanel::clearMappingItem));

    box.pick (SynthEditPanel::clearMappingItem);
    EXPECT_EQ (page.tuningBox.getText(), "19 equal");
    EXPECT_TRUE (synth.tuning->mappingText().isEmpty());
    // Without a mapping the scale starts on key 60 at its usual pitch, nine equal semitones below
    // 440 Hz, or about 261.63 Hz.
    EXPECT_NEAR (box.playedHz (60), 440.0 * std::pow (2.0, -9.0 / 12.0), 1.0e-9);
    EXPECT_FALSE (box.offers (SynthEditPanel::clearMappingItem));

    box.choose ({ a432 });
    box.pick (SynthEditPanel::clearScaleItem);
    EXPECT_EQ (page.tuningBox.getText(), "12-TET, A4 = 432 Hz");
    EXPECT_TRUE (synth.tuning->scaleText().isEmpty());
    // Key 57 is twelve keys below the reference, so 12-TET puts it exactly one octave down, at
    // half of 432 Hz.
    EXPECT_NEAR (box.playedHz (57), 216.0, 1.0e-9);

    // A kept mapping that does not fit the next scale refuses it, saying why.
    box.choose ({ twelveKeys });
    const auto five = box.write ("five.scl", "Five\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n");
    box.choose ({ five });
    EXPECT_EQ (page.tuningMessage.getText(),
               "five.scl with the loaded mapping: Line 7 of the mapping: the formal octave is degree 12, but the scale has only 5 notes");
    EXPECT_EQ (page.tuningBox.getText(), "12-TET, C4 = 256 Hz");
    // The same file that was just refused loads once the mapping is gone, which shows that the
    // fault lay in the pair and not in the scale.
    box.pick (SynthEditPanel::clearMappingItem);
    box.choose ({ five });
    EXPECT_TRUE (page.tuningMessage.getText().isEmpty());
    EXPECT_EQ (page.tuningBox.getText(), "Five");

    // A tuning received by MIDI Tuning Standard shows as such; 12-TET clears it too.
    const std::vector<juce::uint8> change { 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, 61, 61, 0x10, 0x00 };
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // createSysExMessage adds the F0 and F7 bytes around the data, so the array leaves them out.
    midi.addEvent (juce::MidiMessage::createSysExMessage (change.data(), (int) change.size()), 0);
    synth.processBlock (buffer, midi);
    page.timerCallback();
    // The received change lies on top of the loaded scale, so the scale's name stays and is
    // marked.
    EXPECT_EQ (page.tuningBox.getText(), "Five + MTS");
    box.pick (SynthEditPanel::equalTemperamentItem);
    EXPECT_EQ (page.tuningBox.getText(), "12-TET");
    EXPECT_TRUE (synth.tuning->isEqualTemperament());
}

// The MPE switch belongs to the instance, not to a sound: a click turns it on, the project keeps
// it, and a state saved without it (every state before it existed) restores it off.
TEST (SynthEditPanel, TheMpeSwitchPlaysAControllersZoneAndIsKeptWithTheProject)
{
    InstrumentProcessor synth;
    SynthEditPanel page (synth, {});
    paintPage (page);
    EXPECT_TRUE (page.mpeToggle.isVisible());
    EXPECT_TRUE (page.getLocalBounds().contains (page.mpeToggle.getBounds()));
    EXPECT_FALSE (page.mpeToggle.getBounds().intersects (page.savePresetButton.getBounds()));
    EXPECT_EQ (page.mpeToggle.getButtonText(), "MPE");
    EXPECT_FALSE (page.mpeToggle.getToggleState());

    page.mpeToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (synth.mpe->switchedOn());
    synth.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    synth.processBlock (buffer, midi);
    // The zone is read after a block has run with the switch on. Fifteen members is the largest
    // lower zone: the sixteen MIDI channels less its master channel.
    EXPECT_EQ (synth.mpe->zone (MpeZones::lower).members, 15);

    juce::MemoryBlock withMpe;
    synth.getStateInformation (withMpe);
    InstrumentProcessor reopened;
    reopened.setStateInformation (withMpe.getData(), (int) withMpe.getSize());
    EXPECT_TRUE (reopened.mpe->switchedOn());
    SynthEditPanel reopenedPage (reopened, {});
    paintPage (reopenedPage);
    EXPECT_TRUE (reopenedPage.mpeToggle.getToggleState());

    page.mpeToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (synth.mpe->switchedOn());
    synth.processBlock (buffer, midi);
    // As with switching on, the zone's state is checked only after another block has run.
    EXPECT_FALSE (synth.mpe->active());

    juce::MemoryBlock withoutMpe;
    synth.getStateInformation (withoutMpe);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (withoutMpe.getData(), (int) withoutMpe.getSize());
    // getXmlFromBinary gives null for data it does not recognise, so the test must stop before
    // using the pointer.
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("mpe"));
    // This processor still has the switch on from the first restore, so a missing attribute has to
    // turn it off and not merely leave it as it was.
    reopened.setStateInformation (withoutMpe.getData(), (int) withoutMpe.getSize());
    EXPECT_FALSE (reopened.mpe->switchedOn());
    reopenedPage.timerCallback();
    EXPECT_FALSE (reopenedPage.mpeToggle.getToggleState());
}
