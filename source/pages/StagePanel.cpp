/*
 * Draws the brass and winds page and lets the user pick a venue, which is a set of reverb
 * parameter values. chooseVenue writes those values, then stageVenue works the venue number out
 * from the parameters again, so box and scenery follow the reverb itself and no venue is stored
 * here. paint asks for the number on each run and draws from back to front: backdrop, text panel,
 * instruments, frame. Knobs, texts and instruments sit at fixed pixel positions.
 */
#include "StagePanel.h"

#include "engine/BankLibrary.h"

#include "InstrumentKnob.h"
#include "plugin/InstrumentProcessor.h"
#include "StageVenue.h"

namespace
{
// One row of reverb settings, in the parameters' own units; writeParameter converts them to 0 to
// 1.
struct Venue
{
    // The table rows are filled by position, so this order must match them. Mode and size must
    // also read back as the same venue in stageVenueFor: sizes 0.74 and 0.94 lie on either side of
    // its limit 0.88, and 0.43 and 0.24 on either side of 0.32.
    float mode, size, preDelay, damping, width, mix;
};

// Reverb settings of venues 1 to 4.
const Venue venues[4] = {
    { 1.0f, 0.74f, 24.0f, 0.52f, 1.0f, 0.24f },
    { 1.0f, 0.94f, 48.0f, 0.38f, 1.0f, 0.34f },
    { 0.0f, 0.43f, 12.0f, 0.52f, 1.0f, 0.15f },
    { 0.0f, 0.24f, 3.0f, 0.52f, 0.82f, 0.075f },
};

// Writes one parameter as a user's change. The gesture pair tells the host so, and EditHistory
// opens and closes its edits on gestures. An id the tree does not know writes nothing.
void writeParameter (InstrumentProcessor& synth, const char* id, float value)
{
    if (auto* p = synth.parameterTree().getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

// Leaves its colour and font set in g, so drawing that follows must choose its own.
void text (juce::Graphics& g, const juce::String& s, juce::uint32 colour, float height, bool bold, int x, int y, int w, int h)
{
    g.setColour (juce::Colour (colour));
    g.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (s, x, y, w, h, juce::Justification::centredLeft, true);
}
} // namespace

StagePanel::StagePanel (InstrumentProcessor& s) : synth (s)
{
    // The knobs and the venue box take these colours from the page's look as its children.
    setLookAndFeel (&look);
    look.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeedfc3));
    look.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff554332));
    look.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff141416));
    look.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff151a20));
    look.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff9d7c4c));
    look.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe9d8b6));

    // Ids count from 1 in this order and must match the numbers stageVenueFor returns. The fifth
    // has no row in the table.
    venueBox.addItemList ({ "Grand Theatre", "Open Arena", "Jazz Club", "Close Studio", "Custom FX" }, 1);
    venueBox.setTitle ("STAGE VENUE");
    venueBox.setTooltip ("Changes reverb model, size, pre-delay, damping and mix; the scenery follows the room.");
    venueBox.onChange = [this] { chooseVenue (venueBox.getSelectedId()); };
    addAndMakeVisible (venueBox);

    // Paired with the captions by position; cut stays first because knob 0 reads in Hz.
    const char* ids[] = { "cut", "tone", "width", "delay", "reverb", "gain" };
    const char* captions[] = { "BRIGHTNESS", "CHARACTER", "STEREO", "ECHO", "ROOM MIX", "LEVEL" };
    for (int i = 0; i < 6; ++i)
        addInstrumentKnob (*this, synth, i, ids[i], captions[i], "STAGE " + juce::String (captions[i]),
                           juce::Colour (0xffd6bc87), knobs, knobLabels, knobAttachments);

    // Shows what the reverb is set to now. A notification would run chooseVenue and overwrite the
    // reverb with the table's values.
    venueBox.setSelectedId (stageVenue (synth), juce::dontSendNotification);
    repaint();
}

StagePanel::~StagePanel()
{
    // The look is released before it is destroyed, and the attachments go while their sliders
    // still exist.
    setLookAndFeel (nullptr);
    knobAttachments.clear();
}

void StagePanel::chooseVenue (int venue)
{
    // 0 (nothing selected) and 5 (settings made by hand) have no row to write.
    if (venue < 1 || venue > 4)
        return;
    const auto& v = venues[venue - 1];
    // Switched on as well, because stageVenue reads a reverb that is off as 5 whatever its mode
    // and size.
    writeParameter (synth, "fxVerbOn", 1.0f);
    writeParameter (synth, "fxVerbMode", v.mode);
    writeParameter (synth, "fxVerbSize", v.size);
    writeParameter (synth, "fxVerbPre", v.preDelay);
    writeParameter (synth, "fxVerbDamp", v.damping);
    writeParameter (synth, "fxVerbWidth", v.width);
    // The same parameter as the ROOM MIX knob, which moves along through its attachment: venue 1
    // sets it to 24 %.
    writeParameter (synth, "reverb", v.mix);
    // Read back from the parameters instead of trusting the argument; silent, or the box would
    // call this method again.
    venueBox.setSelectedId (stageVenue (synth), juce::dontSendNotification);
    repaint();
}

void StagePanel::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        // Captions end at 240 and knobs start at 241; the last column ends at 792.
        knobLabels[i]->setBounds (16 + 130 * i, 219, 126, 21);
        knobs[i]->setBounds (16 + 130 * i, 241, 126, 94);
    }
    venueBox.setBounds (595, 19, 187, 32);
}

// Names where the current sound comes from: the loaded recorded bank, or the synthesis engine.
juce::String StagePanel::sourceText() const
{
    const int sampleProgram = (int) synth.val ("sampleProgram");
    const int wave = juce::roundToInt (synth.val ("wave"));
    const bool recorded = sampleProgram >= 0 || juce::roundToInt (synth.value (Param::engine)) == Engine::classicSounds;
    if (! recorded)
        return "SOURCE: KAVEL SYNTHESIS ENGINE";
    // A sample program decides the slot if there is one: 0 gives slot 2, 5 gives slot 3. With -1
    // the wave decides in the same way, and a negative wave gives 0, which the next test reports
    // as no bank.
    const int slot = sampleProgram >= 0 ? (sampleProgram == 0 ? 2 : 3) : (wave > 0 ? 3 : (wave == 0 ? 2 : 0));
    if (slot < 2 || ! synth.bankLoaded (slot))
        return "SOURCE: NO RECORDED BANK LOADED";
    // Without a name the slot letter stands in: slot 2 is C, slot 3 is D.
    const auto name = BankLibrary::bankName (slot);
    return "SOURCE: " + (name.isNotEmpty() ? name.toUpperCase() : "RECORDED BANK, SLOT " + juce::String (slot == 2 ? "C" : "D"));
}

void StagePanel::paint (juce::Graphics& g)
{
    const int venue = stageVenue (synth);
    // The backdrop covers only the top 218 pixels; this colour remains behind the knobs.
    g.fillAll (juce::Colour (0xff16171a));
    backdrop (g, venue);

    // Almost opaque, so the texts stay readable over whichever scenery lies behind.
    g.setColour (juce::Colour (0xff0c1117).withAlpha (0.97f));
    g.fillRoundedRectangle (20.0f, 18.0f, 452.0f, 190.0f, 5.0f);

    // Used twice: as a line of text, and further down to decide whether a string instrument is
    // drawn.
    const auto family = soundFamilyText (synth);
    text (g, "WORLD STAGE", 0xffe2ca94, 40.0f, true, 34, 24, 425, 48);
    text (g, "560 PRESETS / BRASS & WINDS", 0xfff0f2f5, 18.0f, false, 35, 74, 425, 24);
    g.setColour (juce::Colour (0xfff1e2c5));
    g.setFont (juce::Font (26.0f, juce::Font::bold));
    // A long program name may take two lines and shrink to fit, where the text helper would cut it
    // off with an ellipsis.
    g.drawFittedText (synth.getProgramName (synth.getCurrentProgram()), 35, 100, 425, 48, juce::Justification::centredLeft, 2);
    text (g, family, 0xffd2b57a, 18.0f, false, 35, 150, 425, 24);
    g.setColour (juce::Colour (0xffd9dfe2));
    g.setFont (juce::Font (16.0f));
    g.drawFittedText (sourceText(), 35, 178, 425, 24, juce::Justification::centredLeft, 1);
    g.drawText ("VENUE", 493, 22, 100, 22, juce::Justification::centredRight);

    sax (g, 635.0f, 65.0f, 0.78f);

    {   // trumpet
        // Restores the transform at the end of the block, so the next instrument starts from page
        // coordinates.
        juce::Graphics::ScopedSaveState saved (g);
        // Scaled first, then moved: the local point (100, 100) lands at (547, 188).
        g.addTransform (juce::AffineTransform::scale (0.67f).translated (480.0f, 121.0f));
        const juce::Colour brass (0xffd3a85b);
        juce::Path tube;
        tube.startNewSubPath (0, 28);
        tube.lineTo (75, 28);
        tube.cubicTo (113, 28, 119, 75, 77, 75);
        tube.lineTo (30, 75);
        tube.cubicTo (7, 75, 7, 43, 30, 43);
        tube.lineTo (140, 43);
        g.setColour (brass);
        g.strokePath (tube, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        juce::Path bell;
        bell.startNewSubPath (110, 38);
        bell.quadraticTo (155, 33, 164, 5);
        bell.lineTo (164, 80);
        bell.quadraticTo (150, 50, 110, 48);
        bell.closeSubPath();
        g.fillPath (bell);
        g.setColour (juce::Colour (0xff39281b));
        // Drawn over the flare's straight edge at x = 164, so that the bell appears to open
        // towards the viewer.
        g.fillEllipse (155, 5, 17, 75);
        g.setColour (juce::Colour (0xfff3d693));
        g.drawEllipse (155, 5, 17, 75, 2.0f);
        g.setColour (brass);
        for (float x : { 48.0f, 65.0f, 82.0f })
        {
            g.fillRoundedRectangle (x, 18, 9, 45, 2);
            g.fillRect (x - 3, 12.0f, 15.0f, 5.0f);
        }
        g.fillRect (-12.0f, 24.0f, 16.0f, 9.0f);
    }

    {   // flute
        juce::Graphics::ScopedSaveState saved (g);
        // Turned about its left end and then moved there; the negative angle lifts the right end
        // by about 35 pixels.
        g.addTransform (juce::AffineTransform::rotation (-0.17f).translated (538.0f, 81.0f));
        g.setColour (juce::Colour (0xffafb9bd));
        g.fillRoundedRectangle (0, 0, 205, 9, 4);
        g.setColour (juce::Colour (0xffeef1e9));
        g.drawLine (5, 2, 198, 2, 1.0f);
        // Ten keys, from 33 to 186 in steps of 17.
        for (int x = 33; x <= 186; x += 17)
        {
            g.setColour (juce::Colour (0xff666f73));
            g.fillEllipse ((float) x, 1, 8, 8);
            g.setColour (juce::Colour (0xffe1e5d9));
            g.drawEllipse ((float) x, 1, 8, 8, 1.0f);
        }
    }

    // A string instrument is added for families with one of these words; the test is
    // case-sensitive.
    if (family.contains ("Indian") || family.contains ("Russian") || family.contains ("American"))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (0.15f).translated (740.0f, 57.0f));
        const juce::Colour wood (0xff8b4e28);
        g.setColour (wood);
        g.fillEllipse (0, 83, 50, 61);
        // The other families get an upper body as well, and two dark ellipses painted over the
        // sides to form a waist.
        if (! family.contains ("Indian"))
        {
            g.fillEllipse (5, 64, 40, 44);
            g.setColour (juce::Colour (0xff18191b));
            g.fillEllipse (-8, 87, 24, 25);
            g.fillEllipse (35, 87, 24, 25);
        }
        g.setColour (juce::Colour (0xffa8733a));
        g.fillRoundedRectangle (20, 0, 11, 108, 3);
        g.setColour (juce::Colour (0xffe1bd80));
        for (float x : { 22.0f, 24.0f, 26.0f, 28.0f })
            g.drawLine (x, 5, x, 127, 0.7f);
        // Eight pegs along the right edge of the neck, 8 apart.
        for (int k = 0; k < 8; ++k)
            g.fillEllipse (30.0f, 8.0f * (float) k, 6.0f, 4.0f);
        g.fillRect (12.0f, 123.0f, 26.0f, 4.0f);
    }

    g.setColour (juce::Colour (0xffb29159));
    // Drawn last so that neither scenery nor instruments cover the frame.
    g.drawRect (getLocalBounds().reduced (1), 1);
    g.drawLine (18, 216, 790, 216, 1.0f);
}

// Paints the scenery for a venue, then the lights and floor that all venues share. Venue 1, Custom
// FX and any other number get the curtains of the last branch.
void StagePanel::backdrop (juce::Graphics& g, int venue)
{
    const float w = (float) getWidth();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff07121c), 0, 30, juce::Colour (0xff352322), 0, 218, false));
    g.fillRect (0.0f, 0.0f, w, 218.0f);

    if (venue == 2)
    {
        // Five rows of 26 blocks, each row less transparent than the one above: 0.12 at the top,
        // 0.24 at the bottom.
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (juce::Colour (0xff627b94).withAlpha (0.12f + 0.03f * (float) i));
            for (int j = 0; j < 26; ++j)
                g.fillRoundedRectangle (12.0f + 31.0f * (float) j, 55.0f + 22.0f * (float) i, 23, 9, 2);
        }
        g.setColour (juce::Colour (0xff7991a5));
        g.drawRect (14.0f, 7.0f, w - 28.0f, 8.0f);
    }
    else if (venue == 4)
    {
        g.setColour (juce::Colour (0xff544132));
        // Boards 16 wide with gaps of 23; they reach to 190, and the floor painted later hides
        // their ends.
        for (int x = 0; x < 858; x += 39)
            g.fillRect (x, 0, 16, 190);
    }
    else if (venue == 3)
    {
        g.setColour (juce::Colour (0xff56414a));
        for (int i = 0; i < 9; ++i)
        {
            // Odd rows start 25 further right, half of the 50 pixel step, as in a brick wall. Both
            // kinds of row hold 17 bricks.
            const bool odd = (i % 2) == 1;
            for (int x = odd ? 25 : 0; x < (odd ? 875 : 850); x += 50)
                g.drawRect (x, 20 * i, 48, 18);
        }
    }
    else
    {
        for (int i = 0; i < 10; ++i)
        {
            // One fold at the left edge and one at the right per turn. The ten right folds end
            // exactly at w.
            for (float x : { 7.0f * (float) i, w - 70.0f + 7.0f * (float) i })
            {
                // Each fold has its own gradient across its 7 pixels, which makes the cloth look
                // pleated.
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff7c2836), x, 0, juce::Colour (0xff260f1a), x + 7, 0, false));
                g.fillRect (x, 0.0f, 7.0f, 194.0f - 2.0f * (float) i);
            }
        }
        g.setColour (juce::Colour (0xffa18046));
        g.drawLine (4, 9, w - 4, 9, 2.0f);
    }

    for (int i = 0; i < 4; ++i)
    {
        const float b = 140.0f + 175.0f * (float) i;
        juce::Path beam;
        // The beam widens from the lamp at b to between b - 75 and b + 100, so it leans to the
        // right, and fades out downwards.
        beam.addTriangle (b, 14, b - 75, 196, b + 100, 196);
        const juce::Colour light (0xffecd9a2);
        g.setGradientFill (juce::ColourGradient (light.withAlpha (0.11f), 0, 20, light.withAlpha (0.005f), 0, 198, false));
        g.fillPath (beam);
        g.setColour (juce::Colour (0xffd6c08b));
        g.fillEllipse (b - 4, 10, 8, 4);
    }

    g.setColour (juce::Colour (0xff463228));
    // Painted after the beams and scenery, so it covers whatever reaches below 187.
    g.fillRect (0.0f, 187.0f, w, 31.0f);
    g.setColour (juce::Colour (0xff8b6847).withAlpha (0.3f));
    // The lines fan out from one point at (400, 180), which gives the floorboards their
    // perspective.
    for (int i = 0; i < 18; ++i)
        g.drawLine (400, 180, 55.0f * (float) i, 218, 1.0f);
    for (float y : { 195.0f, 203.0f, 211.0f })
        g.drawLine (0, y, w, y, 1.0f);
}

// Draws the saxophone in its own coordinates; s scales it and (x, y) is where its origin lands.
void StagePanel::sax (juce::Graphics& g, float x, float y, float s)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (s).translated (x, y));

    juce::Path body;
    body.startNewSubPath (34, 5);
    body.cubicTo (67, -4, 70, 21, 61, 42);
    body.lineTo (38, 103);
    body.cubicTo (17, 153, 76, 165, 89, 116);
    body.lineTo (94, 95);
    const auto rounded = [] (float width) { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    // The same path is stroked three times, each narrower: 21 and then 16 leave a dark rim of 2.5
    // on each side, and 3 adds the highlight.
    g.setColour (juce::Colour (0xff523418));
    g.strokePath (body, rounded (21.0f));
    g.setColour (juce::Colour (0xffb68b40));
    g.strokePath (body, rounded (16.0f));
    g.setColour (juce::Colour (0xffecd492));
    g.strokePath (body, juce::PathStrokeType (3.0f));

    juce::Path bell;
    bell.startNewSubPath (85, 115);
    bell.lineTo (74, 85);
    bell.quadraticTo (93, 72, 119, 85);
    bell.lineTo (99, 118);
    bell.closeSubPath();
    g.setColour (juce::Colour (0xffd7ad5d));
    g.fillPath (bell);
    g.setColour (juce::Colour (0xff372715));
    g.fillEllipse (75, 77, 44, 14);
    g.setColour (juce::Colour (0xffedcf8a));
    g.drawEllipse (75, 77, 44, 14, 2.0f);

    for (int i = 0; i < 6; ++i)
    {
        // The keys follow the slanting tube, each 3.5 further left and 11 lower than the one
        // before.
        const float kx = 56.0f - 3.5f * (float) i, ky = 40.0f + 11.0f * (float) i;
        g.setColour (juce::Colour (0xffebcb83));
        g.fillEllipse (kx, ky, 9, 9);
        g.setColour (juce::Colour (0xff745526));
        g.drawEllipse (kx, ky, 9, 9, 1.0f);
    }

    // The mouthpiece comes last to cover the rounded start of the tube.
    g.setColour (juce::Colour (0xff101316));
    g.fillRoundedRectangle (20, 1, 24, 8, 2);
}
