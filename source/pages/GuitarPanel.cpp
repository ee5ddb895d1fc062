/*
 * Paints the guitar page and lays out its six knobs. The constructor makes the knobs through
 * addInstrumentKnob, which fills the three arrays in step, resized places them by index, and paint
 * asks the processor for the current program and its family on each run. Texts, guitar and knobs
 * sit at fixed pixel positions; only the background and the frame follow the component's size.
 */
#include "GuitarPanel.h"

#include "InstrumentKnob.h"
#include "plugin/InstrumentProcessor.h"

GuitarPanel::GuitarPanel (InstrumentProcessor& s) : synth (s)
{
    // The colours go into the page's own look, which the knobs inherit as children of the page.
    setLookAndFeel (&look);
    look.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeee4cf));
    look.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    // Ids and captions pair up by position, and cut must stay first because addInstrumentKnob
    // reads knob 0 in Hz.
    const char* ids[] = { "cut", "tone", "width", "delay", "reverb", "gain" };
    const char* captions[] = { "BRIGHTNESS", "CHARACTER", "STEREO", "ECHO", "AMBIENCE", "VOLUME" };
    for (int i = 0; i < 6; ++i)
        addInstrumentKnob (*this, synth, i, ids[i], captions[i], "GUITAR " + juce::String (captions[i]),
                           juce::Colour (0xffdfbd83), knobs, knobLabels, knobAttachments);
}

GuitarPanel::~GuitarPanel()
{
    // The page must let go of look before that member is destroyed, and the attachments go while
    // the sliders they refer to still exist.
    setLookAndFeel (nullptr);
    knobAttachments.clear();
}

void GuitarPanel::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        // Columns are 130 apart and 126 wide, so knob 5 runs from 666 to 792.
        knobLabels[i]->setBounds (16 + 130 * i, 207, 126, 24);
        knobs[i]->setBounds (16 + 130 * i, 235, 126, 98);
    }
}

void GuitarPanel::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff32271d), 0, 0, juce::Colour (0xff141715), 0, h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xffb18b52));
    g.drawRect (getLocalBounds().reduced (1), 1);

    const auto left = juce::Justification::centredLeft;
    g.setColour (juce::Colour (0xfff0dfbb));
    g.setFont (juce::Font (44.0f, juce::Font::bold));
    g.drawText ("GUITARS / 100", 28, 20, 520, 48, left);
    g.setColour (juce::Colour (0xfff2e9d6));
    g.setFont (juce::Font (19.0f));
    g.drawText ("RECORDED GUITARS / ORIGINAL PRESETS", 30, 73, 510, 24, left);
    g.setColour (juce::Colour (0xffe4be7c));
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawFittedText (synth.getProgramName (synth.getCurrentProgram()), 30, 110, 490, 34, left, 1);
    g.setColour (juce::Colour (0xffeee6d8));
    g.setFont (juce::Font (19.0f));
    g.drawText (soundFamilyText (synth), 30, 150, 490, 25, left);

    juce::Path body;
    body.startNewSubPath (630, 83);
    body.cubicTo (591, 58, 570, 89, 593, 111);
    body.cubicTo (549, 145, 590, 182, 627, 167);
    body.cubicTo (665, 183, 703, 146, 660, 111);
    body.cubicTo (680, 82, 659, 61, 630, 83);
    body.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffbb7336), 580, 90, juce::Colour (0xff50301e), 680, 170, false));
    g.fillPath (body);
    g.setColour (juce::Colour (0xffd7ac70));
    g.strokePath (body, juce::PathStrokeType (1.8f));
    g.setColour (juce::Colour (0xff60432a));
    g.fillRoundedRectangle (621, 30, 17, 89, 3);
    g.setColour (juce::Colour (0xffd2b282));
    g.fillRoundedRectangle (617, 15, 25, 26, 4);
    g.setColour (juce::Colour (0xff100d0a));
    g.fillEllipse (615, 110, 29, 29);
    g.fillRect (610, 150, 38, 7);
    g.setColour (juce::Colour (0xffd4c5a5));
    // Six strings, at 623 to 633 in steps of 2, drawn after the other parts so that they cross the
    // hole and end on the bridge.
    for (int x = 623; x <= 633; x += 2)
        g.drawLine ((float) x, 22, (float) x, 154, 0.55f);

    g.setColour (juce::Colour (0xff5b4a35));
    g.drawLine (28, 198, 778, 198, 1.0f);
}
