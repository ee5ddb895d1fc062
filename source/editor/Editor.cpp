#include "Editor.h"

#include "Plugin.h"

InstrumentView::InstrumentView (Synth& s) : synth (s)
{
    setName ("Kavel canvas");
}

void InstrumentView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1530));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ((float) getHeight() * 0.06f, juce::Font::bold));
    g.drawText ("Kavel Lite", getLocalBounds(), juce::Justification::centred);
}

juce::Rectangle<int> Editor::sizeForStoredWidth (const juce::var& storedWidth)
{
    const int width = juce::jlimit (minWidth, maxWidth, storedWidth.isVoid() ? defaultWidth : (int) storedWidth);
    return { width, juce::roundToInt (width / aspectRatio) };
}

Editor::Editor (Synth& s) : AudioProcessorEditor (s), synth (s), view (s)
{
    // Read before any resize below overwrites the stored width.
    const auto size = sizeForStoredWidth (synth.editorWidth.load() > 0 ? juce::var (synth.editorWidth.load()) : juce::var());
    addAndMakeVisible (view);
    setResizable (true, true);
    setResizeLimits (minWidth, juce::roundToInt (minWidth / aspectRatio), maxWidth, juce::roundToInt (maxWidth / aspectRatio));
    getConstrainer()->setFixedAspectRatio (aspectRatio);
    setSize (size.getWidth(), size.getHeight());
}

Editor::~Editor() = default;

void Editor::resized()
{
    view.setBounds (getLocalBounds());
    synth.editorWidth.store (getWidth());
}
