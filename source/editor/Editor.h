#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class Synth;

// The instrument's canvas; laid out on the 1536 x 960 design grid.
class InstrumentView : public juce::Component
{
public:
    explicit InstrumentView (Synth& synth);
    void paint (juce::Graphics& g) override;

    Synth& synth;
};

// The plug-in window: one scalable InstrumentView, width remembered in the state tree.
class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor (Synth& synth);
    ~Editor() override;
    void resized() override;

    static constexpr int minWidth = 960, maxWidth = 1920, defaultWidth = 1280;
    static constexpr double aspectRatio = 1.6;

    // Window width for a stored "editorWidth" (absent: the default width).
    static juce::Rectangle<int> sizeForStoredWidth (const juce::var& storedWidth);

    Synth& synth;
    InstrumentView view;
};
