#include "Editor.h"

#include "BinaryData.h"
#include "plugin/EditHistory.h"
#include "plugin/InstrumentProcessor.h"
#include "presets/PresetAudition.h"
#include "editor/LayerPanel.h"
#include "editor/MidiLearnMenu.h"
#include "editor/RecordedPrograms.h"
#include "editor/SynthEditPanel.h"
#include "fxui/FxPanel.h"
#include "pages/ArpPanel.h"
#include "pages/BelkoraPanel.h"
#include "pages/GuitarPanel.h"
#include "pages/StagePanel.h"
#include "pages/StageVenue.h"
#include "presets/LibraryFile.h"
#include "presets/PresetMetadata.h"

using juce::Colour;

const char* const InstrumentView::pageCaptions[pageCount] = { "MAIN", "LAYERS", "FX", "ARP", "BELKORA", "GUITARS", "STAGE", "SYNTH EDIT" };

const InstrumentView::QuickKnob InstrumentView::quickKnobTable[quickKnobCount] = {
    { "cut", "CUTOFF", QuickKnob::wholeHz },
    { "attack", "ATTACK", QuickKnob::seconds },
    { "release", "RELEASE", QuickKnob::seconds },
    { "detune", "DETUNE", QuickKnob::cents },
    { "lfo", "MOTION", QuickKnob::percent },
    { "delay", "DELAY MIX", QuickKnob::percent },
    { "gain", "MASTER", QuickKnob::percent },
    { "layer0", "LAYER A", QuickKnob::percent },
    { "layer1", "LAYER B", QuickKnob::percent },
    { "layer2", "LAYER C", QuickKnob::percent },
    { "layer3", "LAYER D", QuickKnob::percent },
    { "tone", "CHARACTER", QuickKnob::percent },
    { "decay", "DECAY", QuickKnob::seconds },
    { "sustain", "SUSTAIN", QuickKnob::percent },
    { "reverb", "REVERB", QuickKnob::percent },
    { "chorus", "CHORUS", QuickKnob::percent },
    { "width", "WIDTH", QuickKnob::percent },
};

namespace
{
// Knobs of the MAIN page, in slot order: two columns, four rows.
constexpr int mainKnobs[] = { 0, 3, 4, 11, 1, 12, 13, 2 };

// Knobs that mean nothing to a recorded instrument, greyed out while one plays.
constexpr int synthOnlyKnobs[] = { 1, 2, 3, 4, 7, 8, 9, 10, 12, 13 };

const juce::StringArray synthWaveNames { "SINE", "SAW", "TRIANGLE", "PULSE" };
const juce::StringArray pianoWaveNames { "CONCERT GRAND", "WARM GRAND", "BRIGHT POP", "GOSPEL HALL" };

void setTransformedBounds (juce::Component& c, int w, int h, float scale, float x, float y)
{
    c.setBounds (0, 0, w, h);
    c.setTransform (juce::AffineTransform::scale (scale).translated (x, y));
}

void fillPanel (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setGradientFill (juce::ColourGradient (Colour (0xff353d6a), 0.0f, r.getY(), Colour (0xff1b1e32), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (Colour (0xff606a9e));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
}

void drawCheek (juce::Graphics& g, float x0)
{
    juce::ColourGradient wood (Colour (0xff25130c), x0, 0.0f, Colour (0xff30170e), x0 + 20.0f, 0.0f, false);
    wood.addColour (0.2, Colour (0xff8d5732));
    wood.addColour (0.48, Colour (0xffb97848));
    wood.addColour (0.72, Colour (0xff674024));
    g.setGradientFill (wood);
    g.fillRoundedRectangle (x0, 2.0f, 20.0f, 956.0f, 7.0f);

    g.setColour (Colour (0x70351a0d));
    for (int k = 0; k <= 12; ++k)
    {
        const float x = x0 + 1.0f + 1.4f * (float) k;
        juce::Path grain;
        grain.startNewSubPath (x, 8.0f);
        grain.cubicTo (x + 2.0f, 240.0f, x - 2.0f, 620.0f, x + 0.5f, 950.0f);
        g.strokePath (grain, juce::PathStrokeType (0.6f));
    }
    g.setColour (Colour (0x85ffe2b7));
    g.drawLine (x0 + 3.0f, 10.0f, x0 + 3.0f, 949.0f, 1.2f);
    g.setColour (Colour (0x30ffffff));
    g.fillRoundedRectangle (x0 + 5.0f, 14.0f, 3.0f, 930.0f, 1.5f);
    g.setColour (Colour (0xff1a100a));
    g.drawRoundedRectangle (x0 + 0.5f, 2.5f, 19.0f, 955.0f, 7.0f, 1.0f);
}

void drawCaption (juce::Graphics& g, const juce::String& text, int x, int y, int w, float height)
{
    g.setFont (juce::Font (height));
    g.drawText (text, x, y, w, 24, juce::Justification::centredLeft, true);
}
} // namespace

juce::String InstrumentView::quickKnobText (int knob, double value)
{
    switch (quickKnobTable[juce::jlimit (0, quickKnobCount - 1, knob)].format)
    {
        case QuickKnob::wholeHz: return juce::String ((juce::int64) value) + " Hz";
        case QuickKnob::seconds: return juce::String (value, 2) + " s";
        case QuickKnob::cents: return juce::String (value, 1) + " ct";
        case QuickKnob::percent: return juce::String (juce::roundToInt (value * 100.0)) + " %";
    }
    return {};
}

double InstrumentView::quickKnobValue (int knob, const juce::String& text)
{
    const double number = text.getDoubleValue();
    return quickKnobTable[juce::jlimit (0, quickKnobCount - 1, knob)].format == QuickKnob::percent ? number / 100.0 : number;
}

InstrumentView::InstrumentView (InstrumentProcessor& s)
    : artwork (juce::ImageCache::getFromMemory (BinaryData::purpleStage_png, BinaryData::purpleStage_pngSize)),
      processor (s),
      keyboard (s.keyboard(), juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setName ("Kavel canvas");
    setLookAndFeel (&look);
    setSize (Editor::canvasWidth, Editor::canvasHeight);
    auto& tree = processor.parameterTree();

    presetBox.onChange = [this]
    {
        if (const int id = presetBox.getSelectedId(); id > 0)
            chooseSound (id - 1);
    };
    addAndMakeVisible (presetBox);

    prevButton.setTitle ("Previous preset");
    prevButton.setTooltip ("Previous preset (wraps to last sound)");
    nextButton.setTitle ("Next preset");
    nextButton.setTooltip ("Next preset (wraps to first sound)");
    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);

    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");
    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    setWantsKeyboardFocus (true);

    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 0.0f, 10.0f, 9.0f, 5.0f);
    auditionButton.setShape (triangle, false, true, false);
    auditionButton.setOutline (juce::Colour (0xff0b1420), 1.0f);
    auditionButton.setTooltip ("Play a short phrase with this sound without choosing it");
    auditionButton.onClick = [this] { audition (auditionRow); };
    browserContent.addChildComponent (auditionButton);
    auditionWhilePlaying.setTooltip ("Let the preview play while the host's transport runs");
    auditionWhilePlaying.setToggleState (processor.preview().duringPlayback.load(), juce::dontSendNotification);
    auditionWhilePlaying.onClick = [this] { processor.preview().duringPlayback.store (auditionWhilePlaying.getToggleState()); };
    addAndMakeVisible (auditionWhilePlaying);

    waveBox.addItemList (synthWaveNames, 1);
    addRecordedPrograms (sampleProgramBox, processor);
    sampleProgramBox.onChange = [this]
    {
        if (const int id = sampleProgramBox.getSelectedId(); id > 0)
            setParameterWithGesture ("sampleProgram", (float) (id - 1));
    };
    // One item per engine choice, in the parameter's order: the attachment maps items by position.
    engineBox.addItemList (processor.parameterTree().getParameter ("engine")->getAllValueStrings(), 1);
    waveAttachment = std::make_unique<ComboBoxAttachment> (tree, "wave", waveBox);
    engineAttachment = std::make_unique<ComboBoxAttachment> (tree, "engine", engineBox);
    arpAttachment = std::make_unique<ButtonAttachment> (tree, "arp", arpToggle);
    waveBox.setComponentID ("wave");
    engineBox.setComponentID ("engine");
    arpToggle.setComponentID ("arp");
    addChildComponent (waveBox);
    addChildComponent (sampleProgramBox);
    addChildComponent (engineBox);
    addChildComponent (arpToggle);

    searchBox.setTextToShowWhenEmpty ("Search sounds...", Colour (0xff8393a6));
    searchBox.onTextChange = [this] { filter(); };
    categoryBox.onChange = [this] { filter(); };
    browserViewport.setViewedComponent (&browserContent, false);
    browserViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (categoryBox);
    addAndMakeVisible (browserViewport);

    for (int i = 0; i < pageCount; ++i)
    {
        auto* button = pageButtons.add (new juce::TextButton (pageCaptions[i]));
        button->setName ("navigation");
        button->onClick = [this, i]
        {
            showPage (i);
            timerCallback();
        };
        addAndMakeVisible (button);
    }

    for (int i = 0; i < quickKnobCount; ++i)
    {
        auto* knob = quickKnobs.add (new juce::Slider (quickKnobTable[i].parameter));
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 20);
        auto* label = quickLabels.add (new juce::Label ({}, quickKnobTable[i].caption));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, Colour (0xffe1e8ef));
        quickAttachments.push_back (std::make_unique<SliderAttachment> (tree, quickKnobTable[i].parameter, *knob));
        // After attaching: the attachment installs the parameter's own texts.
        knob->textFromValueFunction = [i] (double v) { return quickKnobText (i, v); };
        knob->valueFromTextFunction = [i] (const juce::String& t) { return quickKnobValue (i, t); };
        knob->updateText();
        addChildComponent (knob);
        addChildComponent (label);
    }

    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, Colour (0xffeeeae1));
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, Colour (0xff080d12));
    keyboard.setKeyWidth (16.0f);
    addAndMakeVisible (keyboard);
    octaveDownButton.setTooltip ("Lower all sounds by one octave");
    octaveUpButton.setTooltip ("Raise all sounds by one octave");
    octaveDownButton.onClick = [this] { stepOctave (-1); };
    octaveUpButton.onClick = [this] { stepOctave (1); };
    addAndMakeVisible (octaveDownButton);
    addAndMakeVisible (octaveUpButton);

    for (auto* wheel : { &pitchWheel, &modWheel })
    {
        wheel->setSliderStyle (juce::Slider::LinearVertical);
        wheel->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        wheel->setColour (juce::Slider::thumbColourId, Colour (0xffa8dde9));
        wheel->setColour (juce::Slider::trackColourId, Colour (0xff54bfd8));
        addAndMakeVisible (wheel);
    }
    pitchWheel.setName ("performancePitch");
    modWheel.setName ("performanceMod");
    pitchAttachment = std::make_unique<SliderAttachment> (tree, "performancePitch", pitchWheel);
    modAttachment = std::make_unique<SliderAttachment> (tree, "performanceMod", modWheel);
    pitchWheel.setDoubleClickReturnValue (true, 0.0);
    modWheel.setDoubleClickReturnValue (true, 0.0);
    // A pitch wheel springs back to the centre when let go; the mod wheel stays put.
    pitchWheel.onDragEnd = [this] { pitchWheel.setValue (0.0, juce::sendNotificationSync); };
    pitchWheel.setTooltip ("Pitch bend: +/- 2 semitones; returns to centre on release");
    modWheel.setTooltip ("Modulation wheel: adds filter movement");

    saveSoundButton.onClick = [this] { chooseLibrary (1); };
    exportBankButton.onClick = [this] { chooseLibrary (2); };
    addLibraryButton.onClick = [this] { chooseLibrary (0); };
    addAndMakeVisible (addLibraryButton);
    addAndMakeVisible (saveSoundButton);
    addAndMakeVisible (exportBankButton);

    fxPage = std::make_unique<FxPanel> (processor);
    fxPage->setLookAndFeel (&classicLook);
    addChildComponent (*fxPage);

    playModeBox.addItemList ({ "POLY", "MONO", "LEGATO" }, 1);
    for (int v = 1; v <= 24; ++v)
        voicesBox.addItem (juce::String (v), v);
    glideKnob.setName ("portamento");
    glideKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    glideKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 19);
    glideKnob.setTooltip ("Mono: glide and retrigger. Legato: glide on overlapping notes.");
    playModeAttachment = std::make_unique<ComboBoxAttachment> (tree, "playMode", playModeBox);
    voicesAttachment = std::make_unique<ComboBoxAttachment> (tree, "polyphony", voicesBox);
    glideAttachment = std::make_unique<SliderAttachment> (tree, "portamento", glideKnob);
    playModeBox.setComponentID ("playMode");
    voicesBox.setComponentID ("polyphony");
    // After attaching: the attachment sets a linear range and the parameter's own texts.
    const auto glideRange = tree.getParameterRange ("portamento");
    juce::NormalisableRange<double> glideTravel (glideRange.start, glideRange.end);
    glideTravel.setSkewForCentre (200.0);
    glideKnob.setNormalisableRange (glideTravel);
    glideKnob.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " ms"; };
    glideKnob.valueFromTextFunction = [] (const juce::String& t) { return t.getDoubleValue(); };
    glideKnob.updateText();
    addAndMakeVisible (playModeBox);
    addAndMakeVisible (voicesBox);
    addAndMakeVisible (glideKnob);

    belkoraPage = std::make_unique<BelkoraPanel> (processor);
    guitarPage = std::make_unique<GuitarPanel> (processor);
    stagePage = std::make_unique<StagePanel> (processor);
    layerPage = std::make_unique<LayerPanel> (processor);
    arpPage = std::make_unique<ArpPanel> (processor);
    synthEditPage = std::make_unique<SynthEditPanel> (processor, [this] { chooseLibrary (1); });
    for (juce::Component* page : { (juce::Component*) belkoraPage.get(), (juce::Component*) guitarPage.get(), (juce::Component*) stagePage.get(),
                                   (juce::Component*) layerPage.get(), (juce::Component*) arpPage.get(), (juce::Component*) synthEditPage.get() })
        addChildComponent (page);

    // Text boxes and box labels copy their colours when made, before they joined the canvas.
    sendLookAndFeelChange();

    rebuildBrowser();
    showPage (0);
    timerCallback();
    layoutOriginal();
    startTimerHz (5);
    midiLearnMenu = std::make_unique<MidiLearnMenu> (processor, *this);
}

InstrumentView::~InstrumentView()
{
    stopTimer();
    // A drag cut short by closing the window still ends as one step.
    processor.history().closeOpenEdit();
    midiLearnMenu.reset();
    fxPage->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

int InstrumentView::soundCount() const
{
    return processor.soundCount();
}

void InstrumentView::setParameterWithGesture (const char* id, float rawValue)
{
    if (auto* parameter = processor.parameterTree().getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
        parameter->endChangeGesture();
    }
}

void InstrumentView::stepPreset (int direction)
{
    const int n = soundCount();
    if (n <= 0)
        return;
    const int current = processor.getCurrentProgram();
    const int index = direction < 0 ? (current + n - 1) % n : (current + 1) % n;
    chooseSound (index);
    if (auto* row = presetRows[index]; row != nullptr && row->isVisible())
        browserViewport.setViewPosition (0, juce::jmax (0, row->getY() - browserViewport.getHeight() / 2));
}

void InstrumentView::chooseSound (int index)
{
    {
        EditHistory::Scope edit (processor.history(), "Sound choice");
        processor.patch (index);
    }
    presetBox.setSelectedId (index + 1, juce::dontSendNotification);
    timerCallback();
}

void InstrumentView::undo()
{
    processor.history().undo();
    timerCallback();
}

void InstrumentView::redo()
{
    processor.history().redo();
    timerCallback();
}

bool InstrumentView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'z' && ! mods.isShiftDown())
        undo();
    else if ((code == 'z' && mods.isShiftDown()) || (code == 'y' && ! mods.isShiftDown()))
        redo();
    else
        return false;
    return true;
}

void InstrumentView::mouseDown (const juce::MouseEvent& e)
{
    // A click on the canvas gives it the keys, so Ctrl+Z reaches the history.
    if (e.eventComponent == this)
        grabKeyboardFocus();
}

void InstrumentView::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* row = dynamic_cast<juce::TextButton*> (e.eventComponent))
        if (const int index = presetRows.indexOf (row); index >= 0)
            showAuditionButton (index);
}

void InstrumentView::showAuditionButton (int index)
{
    auto* row = presetRows[index];
    if (row == nullptr || ! row->isVisible())
    {
        auditionButton.setVisible (false);
        auditionRow = -1;
        return;
    }
    auditionRow = index;
    auditionButton.setBounds (row->getRight() - 34, row->getY() + 14, 24, 22);
    auditionButton.setVisible (true);
    auditionButton.toFront (false);
}

void InstrumentView::audition (int index)
{
    if (index < 0 || index >= soundCount() || (size_t) index >= browserEntries.size())
        return;
    processor.preview().start (processor.libraryPatch (index), index,
                               PresetAudition::phraseFor (browserEntries[(size_t) index].browserCategory),
                               processor.val ("octave"));
}

void InstrumentView::stepOctave (int direction)
{
    setParameterWithGesture ("octave", (float) juce::jlimit (-4, 4, (int) processor.val ("octave") + direction));
    repaint();
}

void InstrumentView::place (int knob)
{
    auto* slider = quickKnobs[knob];
    auto* label = quickLabels[knob];
    if (knob == masterKnob)
    {
        slider->setBounds (1388, 4, 100, 69);
        label->setBounds (1388, 73, 100, 21);
    }
    else
    {
        const auto* found = std::find (std::begin (mainKnobs), std::end (mainKnobs), knob);
        const int slot = found == std::end (mainKnobs) ? 0 : (int) (found - std::begin (mainKnobs));
        const int x = 1044 + 100 * (slot % 2), y = 480 + 72 * (slot / 2);
        slider->setBounds (x, y, 94, 52);
        label->setBounds (x, y + 52, 94, 21);
    }
    slider->setVisible (true);
    label->setVisible (true);
}

void InstrumentView::layoutOriginal()
{
    presetBox.setBounds (520, 66, 490, 30);
    prevButton.setBounds (478, 66, 34, 30);
    nextButton.setBounds (1018, 66, 34, 30);
    undoButton.setBounds (1064, 66, 66, 30);
    redoButton.setBounds (1136, 66, 66, 30);
    auditionWhilePlaying.setBounds (1274, 816, 236, 26);

    const int step = 956 / pageCount;
    for (int i = 0; i < pageCount; ++i)
        pageButtons[i]->setBounds (294 + i * step, 112, step - 5, 36);

    searchBox.setBounds (28, 53, 232, 34);
    searchBox.setFont (juce::Font (16.0f));
    categoryBox.setBounds (28, 166, 232, 30);
    for (int i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setBounds (28, 208 + 26 * i, 232, 24);
    browserViewport.setBounds (1272, 166, 244, 568);
    browserViewport.setScrollBarThickness (10);
    addLibraryButton.setBounds (28, 756, 232, 32);
    saveSoundButton.setBounds (28, 798, 113, 30);
    exportBankButton.setBounds (147, 798, 113, 30);
    playModeBox.setBounds (368, 802, 104, 28);
    voicesBox.setBounds (548, 802, 64, 28);
    glideKnob.setBounds (674, 776, 75, 62);
    engineBox.setBounds (1050, 402, 185, 30);
    waveBox.setBounds (1050, 438, 185, 30);
    sampleProgramBox.setBounds (1050, 438, 185, 30);
    arpToggle.setBounds (980, 376, 250, 28);

    setTransformedBounds (*layerPage, 800, 286, 0.925f, 286.0f, 368.0f);
    for (juce::Component* page : { (juce::Component*) belkoraPage.get(), (juce::Component*) guitarPage.get(), (juce::Component*) stagePage.get() })
        setTransformedBounds (*page, 808, 338, 1.17f, 296.0f, 374.0f);
    synthEditPage->setBounds (286, 368, 964, 408);
    setTransformedBounds (*arpPage, 926, 342, 1.02f, 294.0f, 410.0f);
    fxPage->setBounds (currentPage == 2 ? juce::Rectangle<int> (286, 368, 964, 408) : juce::Rectangle<int> (286, 638, 752, 138));

    keyboard.setBounds (286, 868, 1210, 76);
    octaveDownButton.setBounds (28, 887, 30, 28);
    octaveUpButton.setBounds (64, 887, 30, 28);
    pitchWheel.setBounds (119, 865, 46, 70);
    modWheel.setBounds (199, 865, 46, 70);
}

void InstrumentView::syncStageVenue()
{
    stagePage->venueBox.setSelectedId (stageVenue (processor), juce::dontSendNotification);
    stagePage->repaint();
}

void InstrumentView::showPage (int page)
{
    currentPage = page;
    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons[i]->setToggleState (i == page, juce::dontSendNotification);

    for (int i = 0; i < quickKnobCount; ++i)
    {
        quickKnobs[i]->setVisible (false);
        quickLabels[i]->setVisible (false);
    }
    place (masterKnob);

    const bool recorded = (int) processor.value (Param::engine) == Engine::classicSounds;
    waveBox.setVisible (page == 0 && ! recorded);
    sampleProgramBox.setVisible (page == 0 && recorded);
    engineBox.setVisible (page == 0);

    arpToggle.setVisible (page == 3);
    arpPage->setVisible (page == 3);
    synthEditPage->setVisible (page == 7);

    if (page == 0)
        for (int knob : mainKnobs)
            place (knob);

    layerPage->setVisible (page < 2);
    fxPage->setVisible (page < 3);
    fxPage->setBounds (page == 2 ? juce::Rectangle<int> (286, 368, 964, 408) : juce::Rectangle<int> (286, 638, 752, 138));

    belkoraPage->setVisible (page == 4);
    guitarPage->setVisible (page == 5);
    stagePage->setVisible (page == 6);
    belkoraPage->repaint();
    guitarPage->repaint();
    syncStageVenue();
    repaint();
}

void InstrumentView::timerCallback()
{
    const int playMode = (int) processor.value (Param::playMode);
    voicesBox.setEnabled (playMode == PlayMode::poly);
    glideKnob.setEnabled (playMode != PlayMode::poly);

    const bool recorded = (int) processor.value (Param::engine) == Engine::classicSounds;
    sampleProgramBox.setVisible (currentPage == 0 && recorded);
    waveBox.setVisible (currentPage == 0 && ! recorded);

    const int wave = juce::roundToInt (processor.val ("wave"));
    showRecordedProgram (sampleProgramBox, processor);

    if (recorded != pianoMode)
    {
        pianoMode = recorded;
        const auto& names = recorded ? pianoWaveNames : synthWaveNames;
        for (int i = 0; i < names.size(); ++i)
            waveBox.changeItemText (i + 1, names[i]);
        waveBox.setText (waveBox.getItemText (juce::jlimit (0, 3, wave)), juce::dontSendNotification);
        for (int knob : synthOnlyKnobs)
            quickKnobs[knob]->setEnabled (! recorded);
    }

    if (libraryRevisionSeen != processor.libraryVersion())
        rebuildBrowser();

    undoButton.setEnabled (processor.history().canUndo());
    redoButton.setEnabled (processor.history().canRedo());
    undoButton.setTooltip (processor.history().canUndo() ? "Undo " + processor.history().undoName() + " (Ctrl+Z)" : "Nothing to undo");
    redoButton.setTooltip (processor.history().canRedo() ? "Redo " + processor.history().redoName() + " (Ctrl+Shift+Z)" : "Nothing to redo");

    const int program = processor.getCurrentProgram();
    for (int i = 0; i < presetRows.size(); ++i)
        presetRows[i]->setToggleState (i == program, juce::dontSendNotification);
    if (presetBox.getSelectedId() != program + 1)
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);

    layerPage->setVisible (currentPage < 2);
    belkoraPage->setVisible (currentPage == 4);
    guitarPage->setVisible (currentPage == 5);
    stagePage->setVisible (currentPage == 6);
    belkoraPage->repaint();
    guitarPage->repaint();
    syncStageVenue();

    // The canvas's own texts change only with the octave and the number of sounds; the
    // controls repaint themselves. Repainting the whole canvas five times a second when
    // nothing changed would keep an idle editor busy.
    if (const auto shown = std::make_pair ((int) processor.val ("octave"), soundCount()); shown != canvasTexts)
    {
        canvasTexts = shown;
        repaint();
    }
}

const char* const InstrumentView::browserCategories[browserCategoryCount] = {
    "Pianos", "Keys", "Organs", "Guitars", "Bass", "Strings", "Plucked Strings", "Bells", "Mallets & Kalimba",
    "Brass", "Saxophone", "Flute & Woodwinds", "Synth", "Pads & Atmospheres", "Choirs & Vocals",
    "Drums & Percussion", "Other Instruments"
};

juce::String InstrumentView::browserCategory (const juce::String& recordCategory, const juce::String& name, float engine)
{
    // "Synth" and "Pads" say little about the instrument; a name such as "Glass Bell Pad" says more.
    const auto fromCategory = KavelPresetMetadata::classifyText (recordCategory);
    if (fromCategory.isNotEmpty() && fromCategory != "Synth" && fromCategory != "Pads & Atmospheres")
        return fromCategory;
    if (const auto fromName = KavelPresetMetadata::classifyText (KavelPresetMetadata::cleanName (name)); fromName.isNotEmpty())
        return fromName;
    if (fromCategory.isNotEmpty())
        return fromCategory;

    static const char* const byEngine[] = { "Synth", "Keys", "Bells", "Plucked Strings", "Organs", "Strings", "Choirs & Vocals", "Bass" };
    const int e = (int) engine;
    return e >= 0 && e < (int) std::size (byEngine) ? byEngine[e] : "Other Instruments";
}

void InstrumentView::rebuildBrowser()
{
    const int program = processor.getCurrentProgram();
    const auto shownCategory = categoryBox.getText();

    presetBox.clear (juce::dontSendNotification);
    auditionButton.setVisible (false);
    auditionRow = -1;
    presetRows.clear();
    browserEntries.clear();
    int counts[browserCategoryCount] {};

    // The library may change between reads, so its size is read again for every sound.
    for (int t = 0; t < soundCount(); ++t)
    {
        const auto sound = processor.libraryPatch (t);
        const auto family = browserCategory (sound.category, sound.name, sound.parameters[0]);
        browserEntries.push_back ({ sound.name, sound.category, family });

        presetBox.addItem (sound.name, t + 1);
        auto* row = presetRows.add (new juce::TextButton (sound.name));
        row->setName ("preset-row");
        row->setTooltip (sound.name + " / " + family + " / " + sound.category);
        row->onClick = [this, t] { chooseSound (t); };
        row->addMouseListener (this, false);
        browserContent.addAndMakeVisible (row);

        for (int c = 0; c < browserCategoryCount; ++c)
            if (family == browserCategories[c])
                ++counts[c];
    }

    juce::StringArray categories;
    juce::Array<int> categoryCounts;
    for (int c = 0; c < browserCategoryCount; ++c)
    {
        if (counts[c] > 0)
        {
            categories.add (browserCategories[c]);
            categoryCounts.add (counts[c]);
        }
    }

    categoryBox.clear (juce::dontSendNotification);
    categoryBox.addItem ("All instruments", 1);
    categoryBox.addItemList (categories, 2);
    const int kept = categories.indexOf (shownCategory);
    categoryBox.setSelectedId (kept >= 0 ? kept + 2 : 1, juce::dontSendNotification);

    categoryButtons.clear();
    for (int i = 0; i <= categories.size(); ++i)
    {
        auto* button = categoryButtons.add (new juce::TextButton (i == 0 ? juce::String ("All Sounds") : categories[i - 1]));
        button->setName ("category-row");
        button->setTooltip (juce::String (i == 0 ? presetRows.size() : categoryCounts[i - 1]) + " presets");
        button->setBounds (28, 208 + 26 * i, 232, 24);
        button->onClick = [this, i]
        {
            categoryBox.setSelectedId (i + 1, juce::dontSendNotification);
            searchBox.setText ({}, false);
            filter();
        };
        addAndMakeVisible (button);
    }

    presetBox.setSelectedId (program + 1, juce::dontSendNotification);
    libraryRevisionSeen = processor.libraryVersion();
    filter();
}

void InstrumentView::filter()
{
    const auto query = searchBox.getText();
    const auto shownCategory = categoryBox.getText();
    const int categoryId = categoryBox.getSelectedId();
    int y = 0;
    for (int t = 0; t < presetRows.size(); ++t)
    {
        const auto& entry = browserEntries[(size_t) t];
        const bool match = entry.name.containsIgnoreCase (query) || entry.category.containsIgnoreCase (query)
                           || entry.browserCategory.containsIgnoreCase (query);
        const bool shown = match && (categoryId == 1 || shownCategory == entry.browserCategory);
        auto* row = presetRows[t];
        row->setVisible (shown);
        if (shown)
        {
            row->setBounds (0, y, 230, 50);
            y += 54;
        }
    }
    browserContent.setSize (230, juce::jmax (280, y));
    showAuditionButton (auditionRow);
    browserViewport.setViewPosition (0, 0);
    for (int i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setToggleState (i + 1 == categoryId, juce::dontSendNotification);
}

void InstrumentView::chooseLibrary (int mode)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto* const fileName = mode == 1 ? "My-Sound.solvane" : "Kavel-Library.solvane";
    const auto* const title = mode == 1 ? "Save the current sound" : mode == 2 ? "Export all presets" : "Add a Kavel library";
    fileRequest = { title, mode != 0, libraryChoiceHandler (mode) };
    if (! opensFileDialogs)
        return;
    fileChooser = std::make_unique<juce::FileChooser> (title, documents.getChildFile (fileName), "*.solvane;*.json", true);

    using Browser = juce::FileBrowserComponent;
    const int flags = Browser::canSelectFiles
                      | (mode == 0 ? Browser::openMode : Browser::saveMode | Browser::warnAboutOverwriting);
    fileChooser->launchAsync (flags, [finish = fileRequest.answer] (const juce::FileChooser& chooser)
                              { finish (chooser.getResult()); });
}

std::function<void (const juce::File&)> InstrumentView::libraryChoiceHandler (int mode)
{
    return [view = juce::Component::SafePointer<InstrumentView> (this), mode] (const juce::File& file)
    {
        if (view != nullptr)
            view->finishLibraryChoice (mode, file);
    };
}

void InstrumentView::finishLibraryChoice (int mode, const juce::File& file)
{
    if (file == juce::File())
        return;

    juce::String message;
    bool ok = false;
    if (mode == 0)
        ok = importSolvaneLibrary (processor, file, message, true);
    else
    {
        ok = processor.exportLibrary (file, mode == 1, message);
        // A saved sound is installed at once, so it shows up in the list; the report says
        // where the file went, whether or not an identical sound was already there.
        if (ok && mode == 1)
        {
            const int before = soundCount();
            juce::String installMessage;
            ok = importSolvaneLibrary (processor, file, installMessage, true);
            const auto saved = "Sound saved to " + file.getFullPathName();
            if (! ok)
                message = saved + ", but it could not be added to the presets: " + installMessage;
            else if (soundCount() > before)
                message = saved + " and added to the presets.";
            else
                message = saved + "; it is already among the presets.";
        }
    }

    if (ok && mode != 2)
        rebuildBrowser();
    showLibraryMessage (ok, message);
}

void InstrumentView::showLibraryMessage (bool ok, const juce::String& message)
{
    messageTitle = "Kavel Library";
    messageText = message;
    messageIcon = ok ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;
    messageBox.reset();
    if (! opensMessageBox)
        return;

    messageBox = std::make_unique<juce::AlertWindow> (messageTitle, messageText, messageIcon, this);
    messageBox->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // Modal like any message box; its button only hides it, the view deletes it.
    messageBox->enterModalState (true, juce::ModalCallbackFunction::create ([box = juce::Component::SafePointer<juce::Component> (messageBox.get())] (int)
                                                                            {
                                                                                if (box != nullptr)
                                                                                    box->setVisible (false);
                                                                            }),
                                 false);
}

void InstrumentView::paintStaticLayers (juce::Graphics& g)
{
    g.fillAll (Colour (0xff161b2b));
    drawCheek (g, 0.0f);
    drawCheek (g, 1516.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff17212a), 0.0f, 0.0f, Colour (0xff070e12), 0.0f, 104.0f, false));
    g.fillRoundedRectangle (22.0f, 3.0f, 1492.0f, 100.0f, 5.0f);

    const juce::Rectangle<float> panels[] = { { 22, 108, 254, 740 }, { 286, 108, 964, 44 }, { 1262, 108, 252, 740 },
                                              { 286, 790, 964, 58 }, { 22, 858, 254, 98 }, { 282, 858, 1232, 98 } };
    for (auto r : panels)
        fillPanel (g, r);

    g.setColour (Colour (0xffe3e6ec));
    drawCaption (g, "PRESET BROWSER", 28, 15, 250, 16.0f);
    drawCaption (g, "LIBRARY / CATEGORIES", 28, 124, 248, 16.0f);
    drawCaption (g, "PRESETS", 1278, 124, 220, 16.0f);
    g.setColour (Colour (0xffa5d4d6));
    g.setFont (juce::Font (42.0f, juce::Font::bold));
    g.drawText ("KAVEL LITE", 450, 8, 640, 48, juce::Justification::centred, true);

    g.drawImage (artwork, 286, 158, 964, 202, 286, 158, 964, 202);

    g.setColour (Colour (0xffe3e6ec));
    drawCaption (g, "Choose a category or search", 1278, 756, 230, 14.0f);
    drawCaption (g, "Header arrows: previous / next", 1278, 790, 230, 14.0f);
    drawCaption (g, "MODE", 302, 804, 65, 14.0f);
    drawCaption (g, "VOICES", 488, 804, 65, 14.0f);
    drawCaption (g, "GLIDE", 620, 804, 65, 14.0f);
    drawCaption (g, "PITCH", 120, 934, 65, 14.0f);
    drawCaption (g, "MOD", 201, 934, 65, 14.0f);
}

void InstrumentView::paint (juce::Graphics& g)
{
    // The wood, plates, panels, titles and banner cost tens of milliseconds at large sizes; they
    // are drawn once per scale into an image that each repaint copies pixel for pixel.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt ((float) Editor::canvasWidth * scale);
    const int height = juce::roundToInt ((float) Editor::canvasHeight * scale);
    if (width <= 0 || height <= 0)
        return;
    if (staticLayers.getWidth() != width || staticLayers.getHeight() != height)
    {
        staticLayers = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics layers (staticLayers);
        layers.addTransform (juce::AffineTransform::scale ((float) width / (float) Editor::canvasWidth,
                                                           (float) height / (float) Editor::canvasHeight));
        paintStaticLayers (layers);
    }
    g.drawImageTransformed (staticLayers, juce::AffineTransform::scale ((float) Editor::canvasWidth / (float) width,
                                                                        (float) Editor::canvasHeight / (float) height));

    g.setColour (Colour (0xffe3e6ec));
    drawCaption (g, "LIBRARY  /  " + juce::String (soundCount()) + " PRESETS", 786, 804, 420, 14.0f);
    drawCaption (g, "OCT " + juce::String ((int) processor.val ("octave")), 28, 860, 100, 14.0f);

    if (currentPage == 0)
    {
        fillPanel (g, { 1040, 368, 210, 408 });
        g.setColour (Colour (0xffe3e6ec));
        drawCaption (g, "SOURCE / FILTER", 1050, 370, 200, 14.0f);
    }
}

juce::Rectangle<int> Editor::sizeForStoredWidth (const juce::var& storedWidth)
{
    const int width = juce::jlimit (minWidth, maxWidth, storedWidth.isVoid() ? defaultWidth : (int) storedWidth);
    return { width, juce::roundToInt (width / aspectRatio) };
}

Editor::Editor (InstrumentProcessor& s) : AudioProcessorEditor (s), synth (s), view (s)
{
    // Read before any resize below overwrites the stored width.
    const int stored = synth.savedEditorWidth();
    const auto size = sizeForStoredWidth (stored > 0 ? juce::var (stored) : juce::var());
    addAndMakeVisible (view);
    setResizable (true, true);
    setResizeLimits (minWidth, juce::roundToInt (minWidth / aspectRatio), maxWidth, juce::roundToInt (maxWidth / aspectRatio));
    getConstrainer()->setFixedAspectRatio (aspectRatio);
    setSize (size.getWidth(), size.getHeight());
}

Editor::~Editor() = default;

void Editor::paint (juce::Graphics& g)
{
    // Only the bars beside the canvas show; the pixels the canvas covers whole are its own.
    const auto canvas = view.getLocalBounds().toFloat().transformedBy (view.getTransform());
    g.excludeClipRegion ({ (int) std::ceil (canvas.getX()), (int) std::ceil (canvas.getY()),
                           (int) std::floor (canvas.getRight()) - (int) std::ceil (canvas.getX()),
                           (int) std::floor (canvas.getBottom()) - (int) std::ceil (canvas.getY()) });
    g.fillAll (Colour (0xff05090d));
}

void Editor::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float scale = juce::jmin (h / (float) canvasHeight, w / (float) canvasWidth);
    view.setBounds (0, 0, canvasWidth, canvasHeight);
    view.setTransform (juce::AffineTransform::scale (scale)
                           .translated ((w - (float) canvasWidth * scale) / 2.0f, (h - (float) canvasHeight * scale) / 2.0f));
    synth.setEditorWidth (getWidth());
}

bool Editor::keyPressed (const juce::KeyPress& key)
{
    return view.keyPressed (key);
}

juce::AudioProcessorEditor* createInstrumentEditor (InstrumentProcessor& processor)
{
    return new Editor (processor);
}
