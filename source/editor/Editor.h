#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "looks/Classic.h"
#include "looks/OriginalLook.h"

class InstrumentProcessor;
class LayerPanel;
class ArpPanel;
class SynthEditPanel;
class FxPanel;
class BelkoraPanel;
class GuitarPanel;
class StagePanel;
class MidiLearnMenu;

// The instrument's canvas, laid out once on the 1536 x 960 design grid; the window scales it.
class InstrumentView : public juce::Component, private juce::Timer
{
public:
    explicit InstrumentView (InstrumentProcessor& synth);
    ~InstrumentView() override;

    void showPage (int page);
    void layoutOriginal();
    void place (int knob);
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; other keys go on to the parent.
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    void undo();
    void redo();
    // Plays sound `index` from the browser without choosing it.
    void audition (int index);

    void rebuildBrowser();
    void filter();
    void chooseLibrary (int mode);
    // What a file dialog's answer does: mode 0 adds a library, 1 saves the current sound,
    // 2 exports every sound. An empty file (the dialog was cancelled) does nothing.
    void finishLibraryChoice (int mode, const juce::File& file);
    // The dialog's completion: does nothing once the view is gone.
    std::function<void (const juce::File&)> libraryChoiceHandler (int mode);

    static constexpr int browserCategoryCount = 17;
    static const char* const browserCategories[browserCategoryCount];
    // The browser family of a sound: its category text unless that only says synth or pad,
    // then its name, then its engine.
    static juce::String browserCategory (const juce::String& recordCategory, const juce::String& name, float engine);

    // Previous (-1) or next (+1) sound, wrapping over factory and library sounds.
    void stepPreset (int direction);
    void stepOctave (int direction);
    int soundCount() const;

    static constexpr int pageCount = 8, quickKnobCount = 17, masterKnob = 6;
    static const char* const pageCaptions[pageCount];

    struct QuickKnob
    {
        const char* parameter;
        const char* caption;
        enum Format { wholeHz, seconds, cents, percent } format;
    };
    static const QuickKnob quickKnobTable[quickKnobCount];
    static juce::String quickKnobText (int knob, double value);
    static double quickKnobValue (int knob, const juce::String& text);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    juce::Image artwork;
    InstrumentProcessor& processor;
    juce::OwnedArray<juce::TextButton> categoryButtons;
    OriginalLook look;
    Classic classicLook;
    std::unique_ptr<LayerPanel> layerPage;
    std::unique_ptr<ArpPanel> arpPage;
    std::unique_ptr<SynthEditPanel> synthEditPage;
    std::unique_ptr<FxPanel> fxPage;
    std::unique_ptr<BelkoraPanel> belkoraPage;
    std::unique_ptr<GuitarPanel> guitarPage;
    std::unique_ptr<StagePanel> stagePage;
    juce::OwnedArray<juce::Slider> quickKnobs;
    juce::OwnedArray<juce::Label> quickLabels;
    std::vector<std::unique_ptr<SliderAttachment>> quickAttachments;
    juce::ComboBox presetBox, waveBox, engineBox, categoryBox, sampleProgramBox;
    juce::TextEditor searchBox;
    juce::Component browserContent;
    juce::Viewport browserViewport;
    juce::OwnedArray<juce::TextButton> presetRows;
    // Read once per rebuild, row t for sound t, so a keystroke reads and classifies nothing.
    struct BrowserEntry
    {
        juce::String name, category, browserCategory;
    };
    std::vector<BrowserEntry> browserEntries;
    juce::OwnedArray<juce::TextButton> pageButtons;
    juce::ToggleButton arpToggle { "ARPEGGIATOR ON" };
    std::unique_ptr<ComboBoxAttachment> waveAttachment, engineAttachment;
    std::unique_ptr<ButtonAttachment> arpAttachment;
    juce::MidiKeyboardComponent keyboard;
    int currentPage = 0;
    int libraryRevisionSeen = -1;
    juce::TextButton addLibraryButton { "ADD LIBRARY" }, saveSoundButton { "SAVE SOUND" }, exportBankButton { "EXPORT BANK" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The dialog a file button asked for last and what answering it does. Tests without a
    // window manager turn the desktop dialog off and answer it themselves.
    struct FileRequest
    {
        juce::String title;
        bool saving = false;
        std::function<void (const juce::File&)> answer;
    };
    FileRequest fileRequest;
    bool opensFileDialogs = true;
    // The last file action's report. The view owns its box, so the box never outlives the
    // plug-in; the box is a desktop window, which tests without a window manager turn off.
    juce::String messageTitle, messageText;
    juce::MessageBoxIconType messageIcon = juce::MessageBoxIconType::NoIcon;
    bool opensMessageBox = true;
    std::unique_ptr<juce::AlertWindow> messageBox;
    juce::ComboBox playModeBox, voicesBox;
    juce::Slider glideKnob;
    std::unique_ptr<ComboBoxAttachment> playModeAttachment, voicesAttachment;
    std::unique_ptr<SliderAttachment> glideAttachment;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, octaveDownButton { "-" }, octaveUpButton { "+" };
    juce::TextButton undoButton { "UNDO" }, redoButton { "REDO" };
    // Shown on the preset row under the mouse; plays that sound's phrase.
    juce::ShapeButton auditionButton { "Play preview", juce::Colour (0xffa8dde9), juce::Colour (0xffffffff), juce::Colour (0xff54bfd8) };
    int auditionRow = -1;
    juce::ToggleButton auditionWhilePlaying { "PREVIEW IN PLAYBACK" };
    juce::Slider pitchWheel, modWheel;
    std::unique_ptr<SliderAttachment> pitchAttachment, modAttachment;
    bool pianoMode = false;
    std::pair<int, int> canvasTexts { 0, -1 }; // octave and sound count last painted
    // Shows the controls' tooltips inside the plug-in window, in the canvas look.
    juce::TooltipWindow tooltipWindow { this, 700 };
    // Right-click on any control attached to a parameter: learn or forget its MIDI controller.
    std::unique_ptr<MidiLearnMenu> midiLearnMenu;
    // The canvas layers that never change, rendered once for the scale they are shown at.
    juce::Image staticLayers;

private:
    void setParameterWithGesture (const char* id, float rawValue);
    void showLibraryMessage (bool ok, const juce::String& message);
    void paintStaticLayers (juce::Graphics& g);
    void syncStageVenue();
    void showAuditionButton (int row);
    void chooseSound (int index);
};

// The plug-in window: one canvas scaled uniformly and centred, width remembered for next time.
class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor (InstrumentProcessor& synth);
    ~Editor() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int minWidth = 960, maxWidth = 1920, defaultWidth = 1280;
    static constexpr int canvasWidth = 1536, canvasHeight = 960;
    static constexpr double aspectRatio = 1.6;

    // Window width for a stored "editorWidth" (absent: the default width).
    static juce::Rectangle<int> sizeForStoredWidth (const juce::var& storedWidth);

    InstrumentProcessor& synth;
    InstrumentView view;
};
