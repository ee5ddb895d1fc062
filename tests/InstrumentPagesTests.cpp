/*
 * Drives the StagePanel, GuitarPanel and BelkoraPanel pages directly, each built on a real
 * InstrumentProcessor, with no window open. Control is checked in both directions: a parameter set
 * on the processor has to show in the page's boxes, knobs and texts, and a choice or typed value
 * on the page has to come back as a parameter value. What is only drawn is checked by painting the
 * page into an image and looking for exact colours in fixed rectangles, so these tests depend on
 * the page size in paintPage and on the colours the pages paint with.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "SynthTestSupport.h"
#include "pages/BelkoraPanel.h"
#include "pages/GuitarPanel.h"
#include "pages/StagePanel.h"

namespace
{
juce::Image paintPage (juce::Component& page)
{
    // The rectangles searched by the tests are in pixels of this size. At scale 1 one image pixel
    // is one component unit; another size or scale would shift what they cover.
    page.setBounds (0, 0, 808, 338);
    return page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
}

// A library sound whose category carries a place name, made current.
void chooseSoundWithCategory (InstrumentProcessor& synth, const juce::String& category)
{
    InstrumentProcessor::UserPatch sound = InstrumentProcessor::factoryPatch (0);
    sound.name = "Test Sound";
    sound.category = category;
    synth.librarySounds.push_back (sound);
    // Library sounds are numbered on from the factory ones, so the first one added gets
    // factoryCount + 1 - 1, which is factoryCount itself. The number is set directly, and before
    // the page is built, so the page finds the sound already current.
    synth.currentProgram = InstrumentProcessor::factoryCount + (int) synth.librarySounds.size() - 1;
}
} // namespace

TEST (InstrumentPages, VenueWritesItsReverbSettingsAndStaysChosen)
{
    struct Case
    {
        int id;
        float mode, size, pre, damp, width, mix;
    };
    // Each row is a venue's entry in the box and the seven values it must write, the seventh being
    // the reverb switch, which is on for all four.
    const Case cases[] = {
        { 1, 1.0f, 0.74f, 24.0f, 0.52f, 1.0f, 0.24f },
        { 2, 1.0f, 0.94f, 48.0f, 0.38f, 1.0f, 0.34f },
        { 3, 0.0f, 0.43f, 12.0f, 0.52f, 1.0f, 0.15f },
        { 4, 0.0f, 0.24f, 3.0f, 0.52f, 0.82f, 0.075f },
    };
    InstrumentProcessor synth;
    StagePanel page (synth);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Off and mode 3 are values no row expects, so a venue that failed to write them would
        // show, also after the row before it had set them.
        test::setRaw (synth, "fxVerbOn", 0.0f);
        test::setRaw (synth, "fxVerbMode", 3.0f);
        test::GestureCounter gestures;
        // Listening starts after the two resets, so only the page's own writes are counted.
        synth.addListener (&gestures);
        page.venueBox.setSelectedId (c.id, juce::sendNotificationSync);
        synth.removeListener (&gestures);

        EXPECT_FLOAT_EQ (test::raw (synth, "fxVerbOn"), 1.0f);
        EXPECT_FLOAT_EQ (test::raw (synth, "fxVerbMode"), c.mode);
        EXPECT_NEAR (test::raw (synth, "fxVerbSize"), c.size, 1e-4);
        EXPECT_NEAR (test::raw (synth, "fxVerbPre"), c.pre, 1e-3);
        EXPECT_NEAR (test::raw (synth, "fxVerbDamp"), c.damp, 1e-4);
        EXPECT_NEAR (test::raw (synth, "fxVerbWidth"), c.width, 1e-4);
        EXPECT_NEAR (test::raw (synth, "reverb"), c.mix, 1e-4);
        // One gesture for each of the seven parameters read above, and each one closed again, so a
        // host recording automation sees complete edits.
        EXPECT_EQ (gestures.begins, 7);
        EXPECT_EQ (gestures.ends, 7);
        // The box must still show the venue once its writes have reached the parameters.
        EXPECT_EQ (page.venueBox.getSelectedId(), c.id);
    }
}

TEST (InstrumentPages, CustomFxAndUnmatchedReverbShowTheTheatre)
{
    InstrumentProcessor synth;
    // Mode 2 with these amounts matches none of the four venues in the test above. The values are
    // set before the page exists, so it has to work out its choice while being built.
    test::setRaw (synth, "fxVerbOn", 1.0f);
    test::setRaw (synth, "fxVerbMode", 2.0f);
    test::setRaw (synth, "fxVerbSize", 0.5f);
    test::setRaw (synth, "reverb", 0.4f);
    StagePanel page (synth);
    EXPECT_EQ (page.venueBox.getText(), "Custom FX");

    test::GestureCounter gestures;
    synth.addListener (&gestures);
    // Choosing this entry must write nothing; the mode and the mix are read back to show that they
    // kept their values.
    page.venueBox.setSelectedId (5, juce::sendNotificationSync);
    synth.removeListener (&gestures);
    EXPECT_EQ (gestures.changes, 0);
    EXPECT_FLOAT_EQ (test::raw (synth, "fxVerbMode"), 2.0f);
    EXPECT_FLOAT_EQ (test::raw (synth, "reverb"), 0.4f);

    // The gold line over the theatre curtains; with the arena chosen it is gone.
    EXPECT_TRUE (test::hasColour (paintPage (page), { 0, 8, 808, 3 }, 0xffa18046));
    page.venueBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (test::hasColour (paintPage (page), { 0, 8, 808, 3 }, 0xffa18046));

    // Reverb off: "Custom FX" and the theatre again, whatever the other settings say.
    test::setRaw (synth, "fxVerbOn", 0.0f);
    // The other reverb values are still those venue 2 wrote, so the switch alone has to turn the
    // choice back. A new page is built to show that this is also read at the start.
    StagePanel reopened (synth);
    EXPECT_EQ (reopened.venueBox.getText(), "Custom FX");
    EXPECT_TRUE (test::hasColour (paintPage (reopened), { 0, 8, 808, 3 }, 0xffa18046));
}

TEST (InstrumentPages, KnobsShowAndReadTheirUnits)
{
    InstrumentProcessor synth;
    StagePanel stage (synth);
    GuitarPanel guitar (synth);
    BelkoraPanel keys (synth);
    struct Case
    {
        const char* page;
        juce::OwnedArray<juce::Slider>* knobs;
        juce::OwnedArray<juce::Label>* labels;
        int knob;
        const char* parameter;
        const char* caption;
        double value;
        const char* text;
        const char* typed;
        float parsed;
    };
    // The rows also fix how numbers become text: 2600.7 shows as "2600 Hz", cut off and not
    // rounded, while 0.126 shows as "13 %", rounded. Percentages are typed as shown, so "30"
    // becomes 0.3.
    const Case cases[] = {
        { "stage", &stage.knobs, &stage.knobLabels, 0, "cut", "BRIGHTNESS", 2600.0, "2600 Hz", "1500", 1500.0f },
        { "stage", &stage.knobs, &stage.knobLabels, 5, "gain", "LEVEL", 0.65, "65 %", "30", 0.3f },
        { "stage", &stage.knobs, &stage.knobLabels, 4, "reverb", "ROOM MIX", 0.2, "20 %", "45", 0.45f },
        { "guitar", &guitar.knobs, &guitar.knobLabels, 0, "cut", "BRIGHTNESS", 2600.7, "2600 Hz", "800", 800.0f },
        { "guitar", &guitar.knobs, &guitar.knobLabels, 3, "delay", "ECHO", 0.16, "16 %", "30", 0.3f },
        { "guitar", &guitar.knobs, &guitar.knobLabels, 5, "gain", "VOLUME", 0.65, "65 %", "30", 0.3f },
        { "keys", &keys.knobs, &keys.knobLabels, 3, "reverb", "AMBIENCE", 0.126, "13 %", "30", 0.3f },
        { "keys", &keys.knobs, &keys.knobLabels, 4, "gain", "VOLUME", 0.65, "65 %", "30", 0.3f },
    };
    EXPECT_EQ (stage.knobs.size(), 6);
    EXPECT_EQ (guitar.knobs.size(), 6);
    EXPECT_EQ (keys.knobs.size(), 5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.page) + " " + c.caption);
        auto* knob = (*c.knobs)[c.knob];
        EXPECT_EQ ((*c.labels)[c.knob]->getText(), c.caption);
        // All three pages share one processor, and several rows use the same parameter. Each row
        // sets its own value first, so what an earlier row typed does not matter.
        test::setRaw (synth, c.parameter, (float) c.value);
        EXPECT_EQ (knob->getTextFromValue (knob->getValue()), c.text);
        // The synchronous notification makes the slider pass the value on before this call
        // returns, so the parameter can be read on the next line.
        knob->setValue (knob->getValueFromText (c.typed), juce::sendNotificationSync);
        EXPECT_NEAR (test::raw (synth, c.parameter), c.parsed, 1e-4);
    }
    // The stage and guitar knobs carry the same caption, so their titles, which JUCE offers to
    // screen readers, name the page as well.
    EXPECT_EQ (stage.knobs[0]->getTitle(), "STAGE BRIGHTNESS");
    EXPECT_EQ (guitar.knobs[0]->getTitle(), "GUITAR BRIGHTNESS");
    EXPECT_EQ (keys.knobs[0]->getTitle(), "BRIGHTNESS");
}

TEST (InstrumentPages, StringInstrumentFollowsTheSoundsPlace)
{
    // The second body and its cut-outs sit left of and below the neck; only a "Russian" sound has them.
    struct Case
    {
        const char* category;
        bool drawn, secondBody;
    };
    // The sitar expects the neck alone, the balalaika and the banjo the neck and the second body.
    // The null row adds no library sound, stays on the factory one and expects neither.
    const Case cases[] = {
        { "Strings / Indian Sitar", true, false },
        { "Strings / Russian Balalaika", true, true },
        { "Strings / American Banjo", true, true },
        { nullptr, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category != nullptr ? c.category : "factory");
        InstrumentProcessor synth;
        if (c.category != nullptr)
            chooseSoundWithCategory (synth, c.category);
        StagePanel page (synth);
        const auto image = paintPage (page);
        // The strip reaches the right edge of the page: 700 + 108 = 808.
        const juce::Rectangle<int> area { 700, 55, 108, 160 };
        EXPECT_EQ (test::hasColour (image, area, 0xffa8733a), c.drawn);            // neck
        // More than 20 pixels are needed, so a few dark ones of the same colour do not count as
        // cut-outs.
        EXPECT_EQ (test::countColour (image, area, 0xff18191b) > 20, c.secondBody); // cut-outs
    }
}

TEST (InstrumentPages, KeysPageNamesTheProgramAndTheBank)
{
    using State = BankLibrary::SlotStatus::State;
    struct Case
    {
        int sampleProgram;
        State state;
        const char* subtitle;
        const char* status;
        juce::uint32 statusColour;
        const char* credit;
    };
    const Case cases[] = {
        { 0, State::playing, "RECORDED GRAND / INTEGRATED", "32 PRESETS / MIDI SUSTAIN", 0xffb8d79b, "Piano: Grand 1 from bank.sf2 in slot C" },
        { 0, State::failed, "RECORDED GRAND / INTEGRATED", "PIANO BANK FAILED TO LOAD", 0xffeeaa88, "Piano: no bank in slot C. bank.sf2: damaged" },
        { 0, State::loading, "RECORDED GRAND / INTEGRATED", "PIANO BANK LOADING", 0xffe5eadd, "Piano: the SoundFont bank for slot C is loading" },
        { -1, State::playing, "PIANOS & KEYBOARDS / INTEGRATED", "32 PRESETS / MIDI SUSTAIN", 0xffb8d79b, "Keys: Grand 1 from bank.sf2 in slot D" },
        { -1, State::failed, "PIANOS & KEYBOARDS / INTEGRATED", "KEYS BANK FAILED TO LOAD", 0xffeeaa88, "Keys: no bank in slot D. bank.sf2: damaged" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleProgram) + " state " + juce::String ((int) c.state));
        InstrumentProcessor synth;
        test::setRaw (synth, "sampleProgram", (float) c.sampleProgram);
        test::setRaw (synth, "wave", 1.0f);
        BelkoraPanel page (synth);
        // No slot has this number, so the check further down also fails if the page never asks.
        int askedSlot = -1;
        // Stands in for the bank library, so no SoundFont is loaded and each state can be had at
        // will. A preset name is given only while playing and a problem only after a failure.
        page.bankStatus = [&] (int slot)
        {
            askedSlot = slot;
            BankLibrary::SlotStatus status;
            status.state = c.state;
            status.file = "bank.sf2";
            if (c.state == State::playing)
                status.preset = "Grand 1";
            if (c.state == State::failed)
                status.problem = "bank.sf2: damaged";
            return status;
        };
        const auto texts = page.texts();
        // Slots count from 0, so 2 is the C and 3 the D named in the credit line.
        EXPECT_EQ (askedSlot, c.sampleProgram == 0 ? 2 : 3);
        EXPECT_EQ (texts.subtitle, c.subtitle);
        EXPECT_EQ (texts.description, c.sampleProgram == 0 ? "120 stereo recordings  /  4 velocity layers"
                                                           : "Electric pianos, organs, bells & plucked keys");
        EXPECT_EQ (texts.status, c.status);
        EXPECT_EQ (texts.credit, c.credit);

        const auto image = paintPage (page);
        const juce::Rectangle<int> status { 31, 137, 480, 24 };
        EXPECT_TRUE (test::hasColour (image, status, c.statusColour));
        // The loading row rules out both colours, the others just the opposite one. The loading
        // colour is looked for in its own row but not ruled out elsewhere.
        for (juce::uint32 other : { 0xffb8d79bu, 0xffeeaa88u })
            if (other != c.statusColour)
                EXPECT_FALSE (test::hasColour (image, status, other));
    }
}
