#include "BelkoraPanel.h"

#include "engine/BankLibrary.h"

#include "InstrumentKnob.h"
#include "Plugin.h"

BelkoraPanel::BelkoraPanel (Synth& s) : synth (s)
{
    setLookAndFeel (&look);
    look.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeee4cf));
    look.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    const char* ids[] = { "cut", "tone", "width", "reverb", "gain" };
    const char* captions[] = { "BRIGHTNESS", "CHARACTER", "STEREO", "AMBIENCE", "VOLUME" };
    for (int i = 0; i < 5; ++i)
        addInstrumentKnob (*this, synth, i, ids[i], captions[i], captions[i],
                           juce::Colour (0xffd6b879), knobs, knobLabels, knobAttachments);
}

BelkoraPanel::~BelkoraPanel()
{
    setLookAndFeel (nullptr);
    knobAttachments.clear();
}

void BelkoraPanel::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        knobLabels[i]->setBounds (28 + 150 * i, 206, 132, 24);
        knobs[i]->setBounds (28 + 150 * i, 233, 132, 100);
    }
}

BelkoraPanel::Texts BelkoraPanel::texts() const
{
    const bool keys = (int) synth.val ("sampleProgram") != 0;
    Texts t;
    t.bankPresent = synth.bankReady[2].load();
    t.subtitle = keys ? "PIANOS & KEYBOARDS / INTEGRATED" : "RECORDED GRAND / INTEGRATED";
    t.description = keys ? "Electric pianos, organs, bells & plucked keys" : "120 stereo recordings  /  4 velocity layers";
    t.status = t.bankPresent ? "32 PRESETS / MIDI SUSTAIN" : "PIANO BANK FAILED TO LOAD";
    const auto name = t.bankPresent ? BankLibrary::bankName (2) : juce::String();
    t.credit = ! t.bankPresent ? "Piano: no SoundFont bank is loaded in slot C"
                               : "Piano: " + (name.isNotEmpty() ? name : juce::String ("the SoundFont bank")) + " in slot C";
    return t;
}

void BelkoraPanel::paint (juce::Graphics& g)
{
    const auto t = texts();
    const auto left = juce::Justification::centredLeft;

    g.fillAll (juce::Colour (0xff131b18));
    g.setColour (juce::Colour (0xffd6b879));
    g.drawRect (getLocalBounds().reduced (1), 1);
    g.setFont (juce::Font (44.0f, juce::Font::bold));
    g.drawText ("BELKORA", 28, 22, 420, 48, left);

    g.setColour (juce::Colour (0xfff0f2e9));
    g.setFont (juce::Font (19.0f));
    g.drawText (t.subtitle, 31, 72, 510, 24, left);
    g.setColour (juce::Colour (0xffe5eadd));
    g.drawText (t.description, 31, 102, 510, 22, left);
    g.setColour (juce::Colour (t.bankPresent ? 0xffb8d79b : 0xffeeaa88));
    g.drawText (t.status, 31, 137, 480, 24, left);
    g.setColour (juce::Colour (0xffe5eadd));
    g.setFont (juce::Font (15.0f));
    g.drawText (t.credit, 31, 168, 480, 20, left);

    juce::Path piano;
    piano.startNewSubPath (569, 37);
    piano.cubicTo (714, 10, 769, 61, 727, 115);
    piano.cubicTo (704, 153, 648, 161, 565, 146);
    piano.closeSubPath();
    g.setColour (juce::Colour (0xff090e0b));
    g.fillPath (piano);
    g.setColour (juce::Colour (0xffb09a68));
    g.strokePath (piano, juce::PathStrokeType (1.5f));
    // White keys first, so no later white key covers part of a black one.
    g.setColour (juce::Colour (0xffe9e2cd));
    for (int i = 0; i <= 20; ++i)
        g.fillRect (571 + 8 * i - 5, 145, 7, 27);
    g.setColour (juce::Colour (0xff121714));
    for (int i = 0; i <= 20; ++i)
        if (i % 7 != 2 && i % 7 != 6)
            g.fillRect (571 + 8 * i, 145, 5, 16);

    g.setColour (juce::Colour (0xff354238));
    g.drawLine (28, 198, 778, 198, 1.0f);
}
