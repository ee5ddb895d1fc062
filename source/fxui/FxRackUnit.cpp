/*
 * Builds one opened effect as a hardware face: the constructor ties the model box and on button to
 * the parameter tree, and controls() fills the strip with a label, slider and attachment for each
 * control that controlShown() admits for the current model. A 15 Hz timer compares the model
 * parameter with shownMode, rebuilds the strip when they differ, and passes the display's level to
 * the LED meter. Both controls() and resized() end in layoutControls(), which reads shownMode and
 * the slider list, so those must be current first. paint() draws the fixed face and the LEDs from
 * meterLevel.
 */
#include "FxRackUnit.h"

#include "plugin/InstrumentProcessor.h"
#include "fx/EffectCatalogue.h"
#include "fx/QuilvoShapePresets.h"

#include <cmath>

using juce::Colour;

namespace
{
struct UnitStyle
{
    juce::uint32 face, accent, marking;
    int capStyle;
    const char* subtitle;
};

// Indexed by category, so the rows must stay in the order of the Category enum below. The effect
// catalogue is read with the same index.
const UnitStyle styles[10] = {
    { 0xffb2bac0, 0xffadb7bb, 0xff18252a, 0, "PRECISION DYNAMICS / 76" },
    { 0xffa8b3b8, 0xff3f7094, 0xff18252a, 1, "STUDIO EQUALIZER / 82" },
    { 0xffc4bea7, 0xff354d45, 0xff18252a, 0, "POWER FILTER / 84" },
    { 0xff6c3428, 0xffae3c29, 0xffe2e6de, 1, "VALVE SATURATION / 86" },
    { 0xff233d59, 0xffd2ceba, 0xffe2e6de, 2, "MODULATION ARRAY / 90" },
    { 0xff30373e, 0xff48505a, 0xffe2e6de, 0, "MULTI-HEAD ECHO / 96" },
    { 0xff34383c, 0xffd2ceba, 0xffe2e6de, 2, "ROOM REFLECTIONS / 2000" },
    { 0xffaeb4b7, 0xff554039, 0xff18252a, 0, "ANALOG TAPE TRANSPORT / 80" },
    { 0xff282538, 0xff70d5c8, 0xffe2e6de, 0, "QUILVOSHAPER / 320 PRESETS" },
    { 0xff34474a, 0xffbd9ee8, 0xffe2e6de, 0, "AURORA / AMBIENT DIFFUSION" },
};

// The enumerators double as indices into styles and the effect catalogue; reordering them means
// reordering both tables.
enum Category { dynamics, eq, filter, drive, mod, delay, reverb, colour, shaper, ambient };

// Compares the characters, since equal ids need not share one address.
bool is (const EffectControl& control, const char* id) { return std::strcmp (control.id, id) == 0; }
bool isGraphicBand (const EffectControl& control) { return juce::String (control.id).startsWith ("fxG"); }

// The position in this array is the parameter value: valueText() goes from index to name, and the
// slider's text parser in controls() goes back.
const char* const beatNames[6] = { "1/16", "1/8", "1/8 D", "1/4", "1/4 D", "1/2" };
} // namespace

// The category is clamped for both the member and the display, which keeps every table lookup in
// range: 12 becomes 9 and -1 becomes 0.
FxRackUnit::FxRackUnit (InstrumentProcessor& s, int c)
    : synth (s), category (juce::jlimit (0, 9, c)), display (s, juce::jlimit (0, 9, c))
{
    const auto& style = styles[category];
    const auto& entry = effectCatalogue()[(size_t) category];
    look.accent = Colour (style.accent);
    look.marking = Colour (style.marking);
    look.capStyle = style.capStyle;
    faceColour = Colour (style.face);
    setName ("Hardware FX unit");
    setLookAndFeel (&look);

    if (category == shaper)
    {
        // Long model lists are split into submenus of 32. With 320 models that makes ten, the
        // second starting at p = 32 with item id 33. Ids start at 1 because a ComboBox uses 0 for
        // "nothing selected".
        for (int first = 0; first < entry.models.size(); first += 32)
        {
            juce::PopupMenu mode;
            for (int p = first; p < juce::jmin (first + 32, entry.models.size()); ++p)
                mode.addItem (p + 1, entry.models[p]);
            // The submenu takes its title from its first model, up to " / "; a name without that
            // separator is used whole.
            modeBox.getRootMenu()->addSubMenu (entry.models[first].upToFirstOccurrenceOf (" / ", false, false), mode);
        }
    }
    else
    {
        modeBox.addItemList (entry.models, 1);
    }
    modeBox.setName (entry.modeId);
    modeBox.setColour (juce::ComboBox::textColourId, Colour (0xffd0e7a2));
    modeBox.setBounds (24, 54, 145, 25);
    addAndMakeVisible (modeBox);
    // Made after the items are added, because the attachment selects the parameter's current item
    // as soon as it is constructed.
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (synth.parameterTree(), entry.modeId, modeBox);

    onButton.setName (entry.onId);
    onButton.setColour (juce::ToggleButton::tickColourId, Colour (0xff202b2e));
    onButton.setBounds (26, 88, 119, 28);
    addAndMakeVisible (onButton);
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (synth.parameterTree(), entry.onId, onButton);

    // The strip is a member, so the viewport is told not to delete it.
    controlView.setViewedComponent (&controlStrip, false);
    controlView.setScrollBarsShown (false, true);
    controlView.setScrollBarThickness (6);
    addAndMakeVisible (controlView);
    addAndMakeVisible (display);

    // The unit may have no size yet, in which case the cells come out at their narrowest;
    // resized() lays them out again with the real width.
    controls();
    startTimerHz (15);
}

FxRackUnit::~FxRackUnit()
{
    stopTimer();
    // Attachments refer to the widgets and listen to them, so they go before any widget does.
    attachments.clear();
    modeAttachment.reset();
    onAttachment.reset();
    // The Component base outlives the look member, so it must let go of the pointer before look is
    // destroyed.
    setLookAndFeel (nullptr);
}

int FxRackUnit::currentModel() const
{
    const auto& entry = effectCatalogue()[(size_t) category];
    // Clamped so that an out-of-range value still names a model; with an empty list the inner jmax
    // turns the upper limit of -1 into 0.
    return juce::jlimit (0, juce::jmax (0, entry.models.size() - 1), (int) synth.val (entry.modeId));
}

bool FxRackUnit::isGraphicEqModel (int c, int model) { return c == eq && (model == 4 || model == 5); }

// Decides from ids and model numbers alone, without touching the unit. The model numbers are
// positions in the category's model list, so inserting a model there shifts the cases below.
bool FxRackUnit::controlShown (int c, int model, const EffectControl& control)
{
    switch (c)
    {
        case dynamics:
            if (is (control, "fxImage"))
                return model == 4;
            // Model 4 swaps these four controls for fxImage, which the test above hides in the
            // other models.
            if (model == 4)
                return ! (is (control, "fxThreshold") || is (control, "fxRatio") || is (control, "fxAttack") || is (control, "fxRelease"));
            return ! (model == 2 && is (control, "fxRatio"));
        case eq:
        {
            // The band faders and the other equaliser controls never appear together: models 4 and
            // 5 show only bands, the rest only non-bands.
            const bool band = isGraphicBand (control);
            if (model == 5)
                return band;
            if (model == 4)
            {
                // The 7-band model uses the 63, 125, 250 Hz, 1, 2, 4 and 8 kHz bands.
                static const char* const unused[] = { "fxG0", "fxG4", "fxG7", "fxG9", "fxG11" };
                // Of the ids fxG0 to fxG11 this leaves 1, 2, 3, 5, 6, 8 and 10, which makes the
                // seven faders.
                return band && std::none_of (std::begin (unused), std::end (unused), [&] (const char* id) { return is (control, id); });
            }
            if (band)
                return false;
            // Models 0 and 2 have no mid band, so its gain, frequency and Q go together.
            const bool twoBand = model == 0 || model == 2;
            return ! (twoBand && (is (control, "fxEqMid") || is (control, "fxEqMidHz") || is (control, "fxEqMidQ")));
        }
        case filter:
            if (is (control, "fxFilterRate"))
                return model == 0;
            return ! ((model == 2 && is (control, "fxFilterDepth")) || (model == 3 && is (control, "fxFilterHz")));
        case drive:
            return ! is (control, "fxDriveBias") || model == 3 || model == 8;
        case delay:
            return ! (is (control, "fxEchoRate") || is (control, "fxEchoDepth")) || model == 3 || model == 6;
        case colour:
            // Model 2 keeps the mix control alone; the others show everything.
            return model != 2 || is (control, "fxColourMix");
        default:
            return true;
    }
}

// Takes the tests in order, so a graphic band returns one decimal and no suffix before its id is
// looked at.
juce::String FxRackUnit::valueText (const EffectControl& control, double value, bool graphicBand)
{
    if (graphicBand)
        return juce::String (value, 1);
    if (is (control, "fxDelaySync"))
        return value > 0.5 ? "SYNC" : "FREE";
    // Rounds before the lookup: 2.4 gives index 2, "1/8 D", and anything above 5 stays at "1/2".
    if (is (control, "fxDelayBeat"))
        return beatNames[juce::jlimit (0, 5, juce::roundToInt (value))];
    const juce::String suffix (control.suffix);
    // The limit is strict: 12.5 and exactly 20 keep two decimals ("12.50 Hz", "20.00 Hz"), while
    // higher frequencies ask for no fixed decimals.
    const int decimals = suffix == " Hz" && value > 20.0 ? 0 : 2;
    return juce::String (value, decimals) + suffix;
}

// Rebuilds the whole strip for the current model. Attachments are cleared first because they hold
// references to the sliders. Labels and sliders are added in pairs, so index i in one list belongs
// to index i in the other, as layoutControls() expects.
void FxRackUnit::controls()
{
    attachments.clear();
    sliders.clear();
    labels.clear();
    // Recording the model here is what stops the timer from rebuilding again on the next tick.
    shownMode = currentModel();

    const bool graphic = isGraphicEqModel (category, shownMode);
    for (const auto& control : effectCatalogue()[(size_t) category].controls)
    {
        if (! controlShown (category, shownMode, control))
            continue;
        const auto caption = juce::String (control.caption).toUpperCase();

        auto* label = labels.add (new juce::Label ({}, caption));
        label->setFont (juce::Font (12.0f, juce::Font::bold));
        label->setMinimumHorizontalScale (0.7f);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, look.marking);
        controlStrip.addAndMakeVisible (label);

        const bool fader = graphic && isGraphicBand (control);
        auto* slider = sliders.add (new juce::Slider (fader ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag,
                                                      juce::Slider::TextBoxBelow));
        slider->setName (control.id);
        slider->setColour (juce::Slider::textBoxTextColourId, Colour (0xffb9fffb));
        slider->setColour (juce::Slider::textBoxBackgroundColourId, Colour (0xff15262a));
        slider->setColour (juce::Slider::textBoxOutlineColourId, Colour (0xff3b5357));
        slider->setTooltip (caption + " - drag to adjust; double-click value to type");
        // An open unit fills most of the rack's view: the wheel over it scrolls the rack, so
        // the rows below stay within reach. Knobs turn by dragging or a typed value.
        slider->setScrollWheelEnabled (false);
        controlStrip.addAndMakeVisible (slider);
        attachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (synth.parameterTree(), control.id, *slider));

        // Set after attaching, which installs the parameter's own text functions.
        slider->textFromValueFunction = [control, fader] (double v) { return valueText (control, v, fader); };
        // Typing "FREE" needs no case of its own: text without a leading number converts to 0.
        if (is (control, "fxDelaySync"))
            slider->valueFromTextFunction = [] (const juce::String& t) { return t.trim().equalsIgnoreCase ("SYNC") ? 1.0 : t.getDoubleValue(); };
        else if (is (control, "fxDelayBeat"))
            slider->valueFromTextFunction = [] (const juce::String& t)
            {
                // The whole trimmed text must match, so "1/8 D" gives 2 and is not taken for
                // "1/8". Other text is read as a plain number, so "3" also selects "1/4".
                for (int i = 0; i < 6; ++i)
                    if (t.trim().equalsIgnoreCase (beatNames[i]))
                        return (double) i;
                return t.getDoubleValue();
            };
        // The attachment already wrote the text with the parameter's own function; this writes it
        // again with the one set above.
        slider->updateText();
    }

    layoutControls();
    // Without this a strip scrolled to the right would keep its offset after a change of model.
    controlView.setViewPosition (0, 0);
    repaint();
}

// Shares the strip evenly within limits. On a 600 px strip, 8 knobs get 75 px each, 4 are held at
// 96, and 12 would get 50 but are held at 66, so the 792 px row scrolls.
int FxRackUnit::cellWidth (int stripWidth, int controlCount, bool graphic)
{
    // Knobs narrow down to fit the strip, so the last one is not hidden behind a scroll bar;
    // below the narrowest readable cell the strip scrolls instead.
    const int widest = graphic ? 48 : 96, narrowest = graphic ? 40 : 66;
    if (controlCount <= 0)
        return widest;
    return juce::jlimit (narrowest, widest, stripWidth / controlCount);
}

void FxRackUnit::layoutControls()
{
    const bool graphic = isGraphicEqModel (category, shownMode);
    const int cell = cellWidth (controlView.getWidth(), sliders.size(), graphic);
    for (int i = 0; i < sliders.size(); ++i)
    {
        const bool fader = sliders[i]->getSliderStyle() == juce::Slider::LinearVertical;
        labels[i]->setBounds (cell * i, 0, cell, 15);
        sliders[i]->setBounds (cell * i, 14, cell, 81);
        // The value box stays 3 px narrower than its cell so neighbours don't touch; a fader cell
        // of 48 gives 45, one of 40 gives 37.
        sliders[i]->setTextBoxStyle (juce::Slider::TextBoxBelow, false, fader ? juce::jmin (45, cell - 3) : cell - 3, 19);
    }
    // The strip is at least 454 px wide even with few controls. Its height of 95 matches the
    // sliders, which start at 14 and are 81 tall.
    controlStrip.setSize (juce::jmax (cell * sliders.size(), 454), 95);
}

void FxRackUnit::resized()
{
    // The left 184 px hold the switch, model box and meter, and 28 px stay free on the right: a
    // 700 px unit gives 488. The 104 px view has room for the 95 px strip and its 6 px scroll bar.
    const int wc = juce::jmax (getWidth() - 212, 200);
    controlView.setBounds (184, 166, wc, 104);
    display.setBounds (184, 30, wc, 122);
    layoutControls();
}

// Maps -60 to 0 dB onto 0 to 1: a level of 0.1 is -20 dB, which gives 40 / 60 = 0.67. Zero skips
// the logarithm, which would be minus infinity.
void FxRackUnit::followLevel (float outputLevel)
{
    float c = 0.0f;
    if (outputLevel > 0.0f)
        c = juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (outputLevel), -60.0f) + 60.0f) / 60.0f);
    meterLevel = c > meterLevel ? c : 0.8f * meterLevel;
}

// LED 0 lights for any level above zero and LED 13 only above 13/14. A level of 0.67 lights LEDs 0
// to 9.
bool FxRackUnit::ledLit (float level, int led) { return level > (float) led / 14.0f; }

void FxRackUnit::timerCallback()
{
    // Polling the parameter catches a new model from any source, not just modeBox, and the rebuild
    // runs outside the box's own callback.
    if (currentModel() != shownMode)
        controls();
    // Only the LEDs move; the rest of the face stays as it is.
    const float before = meterLevel;
    followLevel (display.level);
    if (meterLevel != before)
        repaint (meterArea());
}

void FxRackUnit::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto marking = look.marking;

    g.fillAll (Colour (0xff050708));
    const juce::Rectangle<float> face (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f);
    g.setGradientFill (juce::ColourGradient (faceColour.brighter (0.22f), 0.0f, 2.0f, faceColour.darker (0.35f), 0.0f, (float) h - 2.0f, false));
    g.fillRoundedRectangle (face, 4.0f);
    g.setColour (faceColour.brighter (0.5f));
    g.drawRoundedRectangle (face, 4.0f, 1.0f);

    // Brushed metal; the meter and display repaint small areas often, so only their lines are drawn.
    const auto clip = g.getClipBounds();
    // Limited to the clip, a meter repaint draws six lines instead of the full height. The shade
    // depends on y itself, so a partial repaint matches the lines around it.
    for (int y = juce::jmax (5, clip.getY()); y <= juce::jmin (h - 6, clip.getBottom()); ++y)
    {
        g.setColour (Colour (y % 3 == 0 ? 0x18ffffffu : 0x10000000u));
        g.drawHorizontalLine (y, 16.0f, (float) w - 16.0f);
    }

    for (const int x : { 10, w - 10 })
    {
        g.setColour (Colour (0xff171e22));
        g.fillRoundedRectangle ((float) x - 5.0f, 42.0f, 10.0f, (float) h - 84.0f, 3.0f);
        for (const int y : { 13, h - 13 })
        {
            const float cx = (float) x, cy = (float) y;
            g.setGradientFill (juce::ColourGradient (Colour (0xffc1c7c2), cx - 5.0f, cy - 5.0f, Colour (0xff31383a), cx + 5.0f, cy + 5.0f, false));
            g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
            g.setColour (Colour (0xff131818));
            g.drawLine (cx - 3.5f, cy + 3.5f, cx + 3.5f, cy - 3.5f, 1.4f);
        }
    }

    g.setColour (Colour (0x29000000));
    g.fillRoundedRectangle (22.0f, 9.0f, 151.0f, (float) h - 19.0f, 4.0f);
    const auto text = [&g] (const juce::String& s, float height, bool bold, int x, int y, int tw, int th)
    {
        g.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
        g.drawText (s, x, y, tw, th, juce::Justification::centredLeft, true);
    };
    g.setColour (marking);
    text ("KAVEL / STUDIO", 12.0f, true, 26, 12, 143, 18);
    text (effectCatalogue()[(size_t) category].title, 15.0f, true, 26, 31, 145, 20);
    text ("MASTER SIGNAL", 10.0f, true, 25, 145, 143, 18);

    for (int i = 0; i < 14; ++i)
    {
        // Both branches keep the same 9 px pitch (27 + 9 * 12 = 135). The last LED ends at x =
        // 150, the right edge of meterArea(); moving the LEDs means changing that rectangle too,
        // or the timer repaints the wrong spot.
        const int x = i < 12 ? 27 + 9 * i : (i == 12 ? 135 : 144);
        const auto lit = Colour (i < 12 ? 0xffb4cf89 : 0xffe28b45);
        g.setColour (ledLit (meterLevel, i) ? lit : Colour (0xff263132));
        g.fillRect (x, 168, 6, 5);
    }

    g.setColour (marking);
    text (styles[category].subtitle, 12.0f, true, 187, 8, w - 215, 18);
    text ("PARAMETERS", 12.0f, true, 187, 146, w - 215, 18);
    // The last two captions are placed from the bottom edge, so they follow the unit's height.
    text ("HARDWARE MOTION", 10.0f, false, 26, h - 39, 143, 15);
    text ("SERIES / K-" + juce::String (category + 76), 10.0f, false, 26, h - 23, 143, 15);
}
