/*
 * Builds layer 1's sound page and keeps it in step with the processor. Most controls are tied to
 * parameters by attachments; the recorded program, the MPE switch and the tuning have none, so
 * their callbacks write to the processor and a 10 Hz timer reads the state back without notifying.
 * The same timer decides which controls are shown or enabled for the current engine and repaints
 * the envelope picture. Tuning choices run from the combo box, through the file dialog when files
 * are needed, into the processor's TuningState, after which showTuning rebuilds the list.
 */
#include "SynthEditPanel.h"

#include "plugin/InstrumentProcessor.h"
#include "core/TuningState.h"
#include "core/MpeZones.h"

using juce::Colour;

namespace
{
// Knobs whose text box reads and takes the value itself; the rest show percent.
bool showsOwnUnit (const juce::String& id)
{
    // knobValue relies on this list matching the units knobText writes. "sustain" is left out
    // although it is an envelope knob, because it shows percent.
    return id == "cut" || id == "attack" || id == "decay" || id == "release" || id == "detune" || id == "stack0Tune";
}

// Place of one knob in page pixels; heights are fixed in knob(), which puts the caption below.
struct KnobPlace
{
    const char* parameterId;
    const char* caption;
    int x, y, width;
};

// Each id has to name a parameter. It also becomes the slider's name, which findKnob,
// isEnvelopeKnob and MidiLearnMenu::targetOf look up.
const KnobPlace knobPlaces[] = {
    { "cut", "CUTOFF", 496, 82, 104 },       { "tone", "CHARACTER", 608, 82, 104 },
    { "width", "WIDTH", 720, 82, 104 },      { "performanceMod", "MODULATION", 832, 82, 112 },
    { "attack", "ATTACK", 28, 282, 104 },    { "decay", "DECAY", 140, 282, 104 },
    { "sustain", "SUSTAIN", 252, 282, 104 }, { "release", "RELEASE", 364, 282, 104 },
    { "detune", "DETUNE", 496, 248, 104 },   { "stack0Tune", "TRANSPOSE", 608, 248, 104 },
    { "stack0Pan", "PAN", 720, 248, 104 },   { "stack0Level", "LEVEL", 832, 248, 112 },
};

bool isEnvelopeKnob (const juce::String& id)
{
    return id == "attack" || id == "decay" || id == "sustain" || id == "release";
}

void text (juce::Graphics& g, const juce::String& s, juce::uint32 colour, float height, int x, int y, int w, int h)
{
    g.setColour (Colour (colour));
    g.setFont (juce::Font (height));
    g.drawText (s, x, y, w, h, juce::Justification::centredLeft, true);
}

void section (juce::Graphics& g, const juce::String& title, int x, int y, int w, int h)
{
    const auto r = juce::Rectangle<int> (x, y, w, h).toFloat();
    g.setGradientFill (juce::ColourGradient (Colour (0xff303d58), 0.0f, r.getY(), Colour (0xff1a2538), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (Colour (0xff56647e));
    g.drawRoundedRectangle (r.reduced (0.5f), 7.0f, 1.0f);
    text (g, title, 0xff91dff4, 18.0f, x + 14, y + 8, w - 28, 24);
}
} // namespace

SynthEditPanel::SynthEditPanel (InstrumentProcessor& s, std::function<void()> onSave) : synth (s), savePreset (std::move (onSave))
{
    setLookAndFeel (&look);
    auto& tree = synth.parameterTree();

    // The items go in before the attachment is made, because it maps the parameter to items by
    // position. Their order therefore has to follow the engine values.
    engineBox.addItemList ({ "Analog", "Electric Keys", "Bells", "Plucked Strings", "Organ", "String Pad",
                             "Vocal Texture", "Bass / Log Drum", "Classic Sounds" },
                           1);
    engineBox.setBounds (28, 94, 204, 32);
    addAndMakeVisible (engineBox);
    engineAttachment = std::make_unique<ComboBoxAttachment> (tree, "engine", engineBox);
    engineBox.setComponentID ("engine");

    waveBox.addItemList ({ "Sine", "Saw", "Triangle", "Pulse" }, 1);
    waveBox.setBounds (244, 94, 216, 32);
    // Added hidden, in the same place as sampleProgramBox; timerCallback shows one of the two.
    addChildComponent (waveBox);
    waveAttachment = std::make_unique<ComboBoxAttachment> (tree, "wave", waveBox);
    waveBox.setComponentID ("wave");

    addRecordedPrograms (sampleProgramBox, synth);
    sampleProgramBox.setBounds (244, 94, 216, 32);
    // Takes the place of an attachment: item id 2 writes value 1. A negative "sampleProgram" has
    // no item here; showRecordedProgram handles that case when the timer reads the parameter back.
    sampleProgramBox.onChange = [this]
    {
        const int id = sampleProgramBox.getSelectedId();
        auto* parameter = synth.parameterTree().getParameter ("sampleProgram");
        // Id 0 means no list item is selected. Going on would write -1, which showRecordedProgram
        // takes as a request to follow "wave".
        if (id <= 0 || parameter == nullptr)
            return;
        // The gesture pair lets the host record the choice as one complete edit; the value itself
        // has to be passed in the 0 to 1 range.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (id - 1)));
        parameter->endChangeGesture();
    };
    addChildComponent (sampleProgramBox);

    customEnvelopeToggle.setBounds (255, 203, 210, 26);
    addChildComponent (customEnvelopeToggle);
    customEnvelopeAttachment = std::make_unique<ButtonAttachment> (tree, "customEnvelope", customEnvelopeToggle);
    customEnvelopeToggle.setComponentID ("customEnvelope");

    savePresetButton.setBounds (790, 10, 156, 31);
    savePresetButton.setTooltip ("Save this edited sound, layers, ARP and FX as a .solvane preset");
    savePresetButton.onClick = [this]
    {
        if (savePreset)
            savePreset();
    };
    addAndMakeVisible (savePresetButton);

    mpeToggle.setBounds (640, 12, 130, 26);
    mpeToggle.setTooltip ("Play from an MPE controller: lower zone, 15 member channels; each note bends, presses and slides alone");
    // A click has already flipped the button, so its state is the wanted one. timerCallback later
    // sets the button from the actual switch.
    mpeToggle.onClick = [this] { synth.mpeZones().setSwitchedOn (mpeToggle.getToggleState()); };
    addAndMakeVisible (mpeToggle);

    for (const auto& k : knobPlaces)
        knob (k.parameterId, k.caption, k.x, k.y, k.width);

    tuningBox.setBounds (660, 199, 280, 28); // wide enough for a scale's name and its mapping's reference
    tuningBox.setTooltip ("The tuning every layer plays: twelve-tone equal temperament, or a Scala scale (.scl) "
                          "and keyboard mapping (.kbm); each stays until you load another or clear it");
    tuningBox.onChange = [this]
    {
        const int chosen = tuningBox.getSelectedId();
        juce::String error;
        // Choosing 12-TET while it is already in force changes nothing and leaves any message
        // standing.
        if (chosen == equalTemperamentItem && ! synth.tuningState().isEqualTemperament())
        {
            synth.tuningState().reset();
            tuningMessage.setText ({}, juce::dontSendNotification);
        }
        else if (chosen == clearScaleItem || chosen == clearMappingItem)
        {
            // What stays is laid out alone; 12-TET when nothing does.
            const auto scale = chosen == clearScaleItem ? juce::String() : synth.tuningState().scaleText();
            // The part being cleared becomes empty and the other keeps its text. With both loaded,
            // "Clear scale" leaves only the mapping, which goes to loadMapping; "Clear mapping"
            // leaves only the scale, which goes to load with an empty mapping.
            const auto mapping = chosen == clearMappingItem ? juce::String() : synth.tuningState().mappingText();
            bool done = true;
            if (scale.isNotEmpty())
                done = synth.tuningState().load (scale, mapping, error);
            else if (mapping.isNotEmpty())
                done = synth.tuningState().loadMapping (mapping, error);
            else
                synth.tuningState().reset();
            tuningMessage.setText (done ? juce::String() : "The mapping does not fit 12-TET: " + error, juce::dontSendNotification);
            repaint();
        }
        // Rebuilding the list moves the selection from an action item back to the tuning in force,
        // so the same action can be chosen again. That is why the chosen id was read first.
        showTuning();
        if (chosen != loadTuningItem)
            return;
        // The dialog may be answered after the page has closed; the SafePointer is null by then
        // and the files are ignored. This is set before the opensFileDialogs test so that it can
        // be called without a dialog.
        tuningFilesChosen = [page = juce::Component::SafePointer<SynthEditPanel> (this)] (const juce::Array<juce::File>& files)
        {
            if (page != nullptr)
                page->loadTuningFiles (files);
        };
        if (! opensFileDialogs)
            return;
        // Held in a member because the chooser has to stay alive until its asynchronous callback;
        // a local would be destroyed at the end of this handler.
        tuningChooser = std::make_unique<juce::FileChooser> ("Choose a .scl scale, and a .kbm keyboard mapping with it if you like",
                                                             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                             "*.scl;*.kbm", true);
        using Browser = juce::FileBrowserComponent;
        // The callback holds its own copy of the function, so it does not reach through the page
        // to find it.
        tuningChooser->launchAsync (Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems,
                                    [finish = tuningFilesChosen] (const juce::FileChooser& chooser) { finish (chooser.getResults()); });
    };
    addAndMakeVisible (tuningBox);
    tuningMessage.setBounds (500, 349, 440, 38);
    tuningMessage.setFont (juce::Font (14.0f));
    tuningMessage.setColour (juce::Label::textColourId, Colour (0xffff9d8a));
    tuningMessage.setJustificationType (juce::Justification::topLeft);
    tuningMessage.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (tuningMessage);
    showTuning();

    // Run once by hand so that the boxes, switches and knobs are right from the start, not only
    // after the first tick.
    timerCallback();
    startTimerHz (10);
}

SynthEditPanel::~SynthEditPanel()
{
    stopTimer();
    // look is a member and is destroyed before the Component base, which must not be left pointing
    // at it.
    setLookAndFeel (nullptr);
}

// Writes the text for a knob's value. Cutoff and transpose drop the fraction, so 2400.9 reads
// "2400 Hz"; ids without a unit of their own are rounded to percent, so 0.756 reads "76 %" and a
// pan of -0.5 reads "-50 %".
juce::String SynthEditPanel::knobText (const juce::String& id, double value)
{
    if (id == "cut")
        return juce::String ((juce::int64) value) + " Hz";
    if (id == "attack" || id == "decay" || id == "release")
        return juce::String (value, 2) + " s";
    if (id == "detune")
        return juce::String (value, 1) + " ct";
    if (id == "stack0Tune")
        return juce::String ((juce::int64) value) + " st";
    return juce::String (juce::roundToInt (value * 100.0)) + " %";
}

// Reverses knobText. getDoubleValue reads the leading number and ignores the unit after it, so "75
// %" gives 0.75 for sustain while "75 Hz" gives 75 for cutoff. Text without a number gives 0.
double SynthEditPanel::knobValue (const juce::String& id, const juce::String& typed)
{
    const double number = typed.getDoubleValue();
    return showsOwnUnit (id) ? number : number / 100.0;
}

// Creates one rotary knob with its caption, named after its parameter. The page owns both through
// the OwnedArrays.
void SynthEditPanel::knob (const char* parameterId, const juce::String& caption, int x, int y, int width)
{
    const juce::String id (parameterId);
    auto* slider = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
    slider->setName (id);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, width - 4, 23);
    slider->setBounds (x, y, width, 75);
    addAndMakeVisible (slider);
    // An attachment refers to its slider until it is destroyed. knobAttachments is declared after
    // knobs in the class and so goes first; keep that order.
    knobAttachments.push_back (std::make_unique<SliderAttachment> (synth.parameterTree(), id, *slider));

    // Set after attaching: the attachment installs a linear range and the parameter's own texts.
    const double centre = id == "cut" ? 2400.0 : (id == "attack" || id == "decay" || id == "release") ? 0.5 : 0.0;
    // Bends the travel so that the middle of the knob lands on the centre value: 2400 Hz for
    // cutoff, 0.5 s for the three times. The centre has to lie inside the parameter's range. A
    // centre of 0 leaves the attachment's range in place.
    if (centre > 0.0)
    {
        const auto range = synth.parameterTree().getParameterRange (id);
        juce::NormalisableRange<double> travel (range.start, range.end);
        travel.setSkewForCentre (centre);
        slider->setNormalisableRange (travel);
    }
    slider->textFromValueFunction = [id] (double v) { return knobText (id, v); };
    slider->valueFromTextFunction = [id] (const juce::String& t) { return knobValue (id, t); };
    // Assigning the two functions does not redraw the text box, so the text made while attaching
    // would stay until the next change.
    slider->updateText();

    auto* label = knobLabels.add (new juce::Label ({}, caption));
    label->setFont (juce::Font (15.0f, juce::Font::bold));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Colour (0xffd8e4f0));
    label->setBounds (x, y + 76, width, 22);
    addAndMakeVisible (label);
}

// Rebuilds the tuning list from the processor's state, offering a clear item only for a part that
// is loaded. It sends no notification, since tuningBox.onChange calls it and would otherwise be
// set off again.
void SynthEditPanel::showTuning()
{
    // Remembered so that timerCallback can tell when the tuning's name has changed elsewhere.
    tuningShown = synth.tuningState().name();
    const bool hasScale = synth.tuningState().scaleText().isNotEmpty(), hasMapping = synth.tuningState().mappingText().isNotEmpty();
    tuningBox.clear (juce::dontSendNotification);
    tuningBox.addItem ("12-TET", equalTemperamentItem);
    if (! synth.tuningState().isEqualTemperament())
        tuningBox.addItem (tuningShown, loadedScaleItem);
    tuningBox.addSeparator();
    tuningBox.addItem ("Load scale (.scl, .kbm)...", loadTuningItem);
    if (hasScale)
        tuningBox.addItem (hasMapping ? "Clear scale (keep mapping)" : "Clear scale", clearScaleItem);
    if (hasMapping)
        tuningBox.addItem (hasScale ? "Clear mapping (keep scale)" : "Clear mapping", clearMappingItem);
    // The load and clear items are actions and are never left selected; the box rests on 12-TET or
    // on the loaded tuning.
    tuningBox.setSelectedId (synth.tuningState().isEqualTemperament() ? equalTemperamentItem : loadedScaleItem, juce::dontSendNotification);
}

// One .scl, or one .scl and one .kbm; a .kbm alone lays the current scale (or 12-TET) anew.
void SynthEditPanel::loadTuningFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return; // the dialog was cancelled
    juce::File scaleFile, mappingFile;
    int scales = 0, mappings = 0, others = 0;
    for (const auto& file : files)
    {
        // The extension test ignores case, so "A.SCL" counts as a scale.
        if (file.hasFileExtension ("scl"))
        {
            scaleFile = file;
            ++scales;
        }
        else if (file.hasFileExtension ("kbm"))
        {
            mappingFile = file;
            ++mappings;
        }
        else
        {
            ++others;
        }
    }

    // Reads one file, or fills error and returns false. The limit is 1,048,576 bytes, checked
    // before loading so that a huge file is not read into memory; a file of exactly that size
    // passes.
    const auto readText = [] (const juce::File& file, juce::String& text, juce::String& error)
    {
        if (! file.existsAsFile() || file.getSize() > (1 << 20))
        {
            error = file.getFileName() + ": " + (file.existsAsFile() ? "over 1 MB, that is no scale or mapping" : "cannot be read");
            return false;
        }
        text = file.loadFileAsString();
        return true;
    };

    juce::String error, scaleText, mappingText;
    // Past this test there is at most one file of each kind and no other. If reading fails in the
    // scale branch, the last branch is skipped too because it needs scales == 0, so the error
    // reaches the message and the tuning stays as it was.
    if (scales > 1 || mappings > 1 || others > 0)
        error = "Choose one .scl scale, and at most one .kbm keyboard mapping with it.";
    else if (scales == 1 && readText (scaleFile, scaleText, error) && (mappings == 0 || readText (mappingFile, mappingText, error)))
    {
        // A scale alone keeps the mapping loaded before it.
        const bool keptMapping = mappings == 0 && synth.tuningState().mappingText().isNotEmpty();
        if (mappings == 0)
            mappingText = synth.tuningState().mappingText();
        if (! synth.tuningState().load (scaleText, mappingText, error))
            error = error.startsWith ("Scale: ") ? scaleFile.getFileName() + ": " + error.substring (7)
                  : error.startsWith ("Mapping: ") ? mappingFile.getFileName() + ": " + error.substring (9)
                  : keptMapping ? scaleFile.getFileName() + " with the loaded mapping: " + error
                                : error;
    }
    else if (scales == 0 && readText (mappingFile, mappingText, error))
    {
        // A mapping alone lays the current scale (or 12-TET) anew.
        const auto scale = synth.tuningState().scaleText();
        // With no scale loaded the mapping goes to loadMapping, otherwise the current scale is
        // loaded again with it. The 9 is the length of "Mapping: ", which gives way to the file's
        // name.
        if (! (scale.isEmpty() ? synth.tuningState().loadMapping (mappingText, error) : synth.tuningState().load (scale, mappingText, error)))
            error = mappingFile.getFileName() + ": " + (error.startsWith ("Mapping: ") ? error.substring (9) : error);
    }

    // An error that is still empty clears the message of an earlier attempt. paint draws its hint
    // in the same place only when the message is empty, hence the repaint.
    tuningMessage.setText (error, juce::dontSendNotification);
    showTuning();
    repaint();
}

// Finds a knob by the parameter id that knob() stored as its name; nullptr when the page has no
// such knob.
juce::Slider* SynthEditPanel::findKnob (const juce::String& parameterId) const
{
    for (auto* slider : knobs)
        if (slider->getName() == parameterId)
            return slider;
    return nullptr;
}

// Brings the page in line with the processor. Changes may come from the host, a restored state or
// another page, so this polls instead of relying on the page's own callbacks.
void SynthEditPanel::timerCallback()
{
    const int engine = (int) synth.value (Param::engine);
    const bool recorded = engine == Engine::classicSounds;
    sampleProgramBox.setVisible (recorded);
    waveBox.setVisible (! recorded);
    // The waveform box stays visible for the other synthesised engines but can be used only with
    // Analog.
    waveBox.setEnabled (engine == Engine::analog);
    customEnvelopeToggle.setVisible (recorded);
    showRecordedProgram (sampleProgramBox, synth);
    if (synth.tuningState().name() != tuningShown)
        showTuning(); // a restored state or another page changed it
    // Sent without notification, so that reading the switch does not count as a click.
    mpeToggle.setToggleState (synth.mpeZones().switchedOn(), juce::dontSendNotification);

    const bool customEnvelope = synth.val ("customEnvelope") >= 0.5f;
    for (auto* slider : knobs)
    {
        const auto id = slider->getName();
        // For a synthesised engine every knob works. For a recorded sound the four envelope knobs
        // follow the Custom Envelope switch, detune is off and the rest stay on.
        slider->setEnabled (! recorded || (isEnvelopeKnob (id) ? customEnvelope : id != "detune"));
    }
    // The envelope picture is drawn from the parameters in paint, so it moves with them only if
    // the page is repainted.
    repaint();
}

// Turns envelope settings into page pixels. Attack 1, decay 2, sustain 0.5 and release 1 give a =
// 30 and sustainY = 256, so the corners are (28, 278), (58, 234), (115.5, 256), (330, 256) and
// (385, 278). The end of decay stays left of the fixed 330 while a + 8.75 * decay is below 262;
// keep to that when widening a range.
std::array<juce::Point<float>, 5> SynthEditPanel::envelopePoints (float attack, float decay, float sustain, float release)
{
    // The square root gives short attacks more room: 1 s takes 30 pixels and 4 s takes 60. The
    // floor at 0 keeps a negative input from producing NaN.
    const float a = 60.0f * std::sqrt (0.25f * juce::jmax (0.0f, attack));
    const float sustainY = 276.0f - 40.0f * sustain;
    return { { { 28.0f, 278.0f },
               { 28.0f + a, 234.0f },
               { 28.0f + a + 40.0f + 8.75f * decay, sustainY },
               { 330.0f, sustainY },
               { 370.0f + 15.0f * release, 278.0f } } };
}

// Draws back to front: background, section panels, then texts and the curve, which would vanish
// under the panels if drawn earlier. The child controls are painted on top afterwards.
void SynthEditPanel::paint (juce::Graphics& g)
{
    g.fillAll (Colour (0xff151b2c));
    text (g, "SYNTH EDIT", 0xffdbe9f4, 23.0f, 18, 9, 190, 30);
    text (g, "LAYER 1  /  SHAPE YOUR SOUND", 0xffdbe9f4, 16.0f, 205, 12, 540, 25);

    section (g, "SOUND SOURCE", 14, 52, 460, 134);
    section (g, "FILTER & MODULATION", 486, 52, 464, 134);
    section (g, "AMPLITUDE ENVELOPE", 14, 194, 460, 198);
    section (g, "TUNING & OUTPUT", 486, 194, 464, 198);

    const bool recorded = (int) synth.value (Param::engine) == Engine::classicSounds;
    text (g, recorded ? "Recorded instrument / choose any Classic sound" : "Waveform applies to Analog; other engines have their own tone.",
          0xffdbe9f4, 15.0f, 28, 137, 430, 38);
    // Shares its place with tuningMessage, so it gives way while a message is showing.
    if (tuningMessage.getText().isEmpty())
        text (g, "Edits affect Layer 1. Other layers keep their own settings.", 0xffdbe9f4, 15.0f, 500, 349, 435, 35);

    // The curve appears where the envelope settings apply: with a synthesised engine, or with a
    // recorded sound once Custom Envelope is on. Otherwise a hint takes its place.
    if (! recorded || synth.val ("customEnvelope") > 0.5f)
    {
        const auto points = envelopePoints (synth.val ("attack"), synth.val ("decay"), synth.val ("sustain"), synth.val ("release"));
        juce::Path curve;
        curve.startNewSubPath (points[0]);
        for (size_t i = 1; i < points.size(); ++i)
            curve.lineTo (points[i]);
        g.setColour (Colour (0xff66d7fa));
        g.strokePath (curve, juce::PathStrokeType (2.5f));
    }
    else
    {
        text (g, "Original instrument envelope / enable Custom to edit", 0xffb8c5d8, 15.0f, 28, 239, 430, 34);
    }

    text (g, "Envelope changes apply to new notes. Save Preset keeps your edits.", 0xffaab8ca, 13.0f, 18, 393, 928, 15);
}
