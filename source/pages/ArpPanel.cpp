/*
 * Builds the page from controls at fixed positions and ties each one to a parameter by its ID.
 * After that the attachments carry values both ways, so resetPattern() writes parameters and the
 * controls follow. The slider() helper creates the sliders with their tooltips, attachments and
 * optional captions. The destructor takes the links apart before the members go.
 */
#include "ArpPanel.h"

#include "plugin/EditHistory.h"
#include "plugin/InstrumentProcessor.h"
#include "arp/ArpParameters.h"

using Attachments = juce::AudioProcessorValueTreeState;

ArpPanel::ArpPanel (InstrumentProcessor& s) : synth (s)
{
    // The items have to be in place before the attachment is made, because it turns the parameter
    // into an item index using the item count: with six items a normalised 0.4 selects index 2,
    // "1/16". IDs start at 1 since a ComboBox uses 0 for no selection.
    rateBox.addItemList ({ "1/4", "1/8", "1/16", "1/32", "1/8 Triplet", "1/16 Triplet" }, 1);
    rateBox.setBounds (14, 27, 155, 30);
    rateBox.setTooltip ("Tempo-synced note rate");
    addAndMakeVisible (rateBox);
    rateAttachment = std::make_unique<Attachments::ComboBoxAttachment> (synth.parameterTree(), "arpRate", rateBox);
    rateBox.setComponentID ("arpRate");

    directionBox.addItemList ({ "Played", "Up", "Down", "Up / Down" }, 1);
    directionBox.setBounds (185, 27, 160, 30);
    directionBox.setTooltip ("Held-note direction");
    addAndMakeVisible (directionBox);
    directionAttachment = std::make_unique<Attachments::ComboBoxAttachment> (synth.parameterTree(), "arpMode", directionBox);
    directionBox.setComponentID ("arpMode");

    slider ("arpOctaves", "OCTAVES", 365, 27, 105, 49, false);
    slider ("arpLength", "LENGTH", 483, 27, 105, 49, false);
    slider ("arpGate", "GATE %", 602, 27, 145, 49, false);
    slider ("arpSwing", "SWING %", 760, 27, 145, 49, false);

    // Each step is a column of toggle, velocity bar and pitch slider. Columns stand 56 pixels
    // apart, so the last starts at 14 + 56 * 15 = 854.
    for (int i = 0; i < 16; ++i)
    {
        const int x = 14 + 56 * i;
        auto* toggle = steps.add (new juce::ToggleButton (juce::String (i + 1)));
        toggle->setLookAndFeel (&stepLook);
        toggle->setBounds (x, 95, 54, 28);
        toggle->setTooltip ("Step on / rest");
        addAndMakeVisible (toggle);
        buttonAttachments.add (new Attachments::ButtonAttachment (synth.parameterTree(), paramId (arpStepOn (i)), *toggle));
        toggle->setComponentID (paramId (arpStepOn (i)));

        slider (paramId (arpStepVelocity (i)), {}, x, 127, 49, 108, true);
        slider (paramId (arpStepPitch (i)), {}, x, 250, 49, 37, false);
    }

    resetButton.setBounds (717, 309, 188, 28);
    resetButton.onClick = [this] { resetPattern(); };
    addAndMakeVisible (resetButton);
}

// The look pointers are cleared while both look objects still exist. The attachments go before the
// controls, because they unregister themselves from those controls when destroyed.
ArpPanel::~ArpPanel()
{
    for (auto* toggle : steps)
        toggle->setLookAndFeel (nullptr);
    for (auto* s : sliders)
        s->setLookAndFeel (nullptr);
    rateAttachment.reset();
    directionAttachment.reset();
    buttonAttachments.clear();
    sliderAttachments.clear();
}

// An empty label means no caption above the slider. The arrays own what is created here; the
// caption sits 24 pixels above y, so y must leave that much room.
void ArpPanel::slider (const juce::String& id, const juce::String& label, int x, int y, int w, int h, bool vertical)
{
    auto* s = sliders.add (new juce::Slider (vertical ? juce::Slider::LinearVertical : juce::Slider::LinearHorizontal,
                                             juce::Slider::TextBoxBelow));
    // The text box takes 23 pixels out of h: a velocity slider 108 high keeps 85 for its bar.
    s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, 23);
    s->setBounds (x, y, w, h);
    // The match on the ID is case-sensitive. IDs with neither word use the caption as their
    // tooltip.
    s->setTooltip (id.contains ("Pitch") ? "Step transpose in semitones"
                   : id.contains ("Velocity") ? "Step velocity, percent"
                                             : label);
    if (vertical)
        s->setLookAndFeel (&velocityLook);
    addAndMakeVisible (s);
    sliderAttachments.add (new Attachments::SliderAttachment (synth.parameterTree(), id, *s));
    s->setComponentID (id);
    // Whole numbers read better than the parameter's full precision; set after attaching,
    // which installs the parameter's own text function.
    s->textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
    // Attaching has already filled the text box through the earlier function, so the text is made
    // again with the rounding one.
    s->updateText();

    if (label.isNotEmpty())
    {
        auto* l = labels.add (new juce::Label ({}, label));
        l->setFont (juce::Font (15.0f, juce::Font::bold));
        l->setJustificationType (juce::Justification::centred);
        l->setBounds (x, y - 24, w, 24);
        addAndMakeVisible (l);
    }
}

// The two headings repeat the x and width of rateBox and directionBox; if a box moves, its heading
// must move too.
void ArpPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffdce8ee));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("RATE", 14, 0, 155, 23, juce::Justification::centred);
    g.drawText ("DIRECTION", 185, 0, 160, 23, juce::Justification::centred);
    g.setFont (juce::Font (14.0f));
    g.drawText ("VELOCITY: drag bars. PITCH: edit semitones below. Untick a step for a rest.",
                14, 309, 690, 27, juce::Justification::centredLeft);
}

// Only the step pattern returns to its defaults; the rhythm settings stay as the player set them.
void ArpPanel::resetPattern()
{
    // The scope object lives until the function returns, so every parameter written in the loop
    // falls within it.
    EditHistory::Scope edit (synth.history(), "Reset pattern");
    for (const auto& [id, value] : arpDefaults())
    {
        if (! id.startsWith ("arpStep"))
            continue;
        // Defaults whose ID has no parameter are skipped.
        if (auto* p = synth.parameterTree().getParameter (id))
        {
            // Each parameter gets its own begin and end pair, which hosts expect around a user's
            // change. setValueNotifyingHost takes 0 to 1, hence the conversion: on a linear range
            // of 0 to 100, a default of 80 is sent as 0.8.
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (value));
            p->endChangeGesture();
        }
    }
}
