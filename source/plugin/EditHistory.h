#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <set>
#include <vector>

class InstrumentProcessor;

// Undo and redo of the edits made in the editor. A step opens when an editor control begins a
// gesture, or an editor action (a sound chosen, a rack change) opens one itself, and closes when
// the last one ends. It keeps only the values that changed, so undoing leaves alone whatever the
// host moved in between. Hosts move parameters without gestures and restore states without
// opening a step, so neither is recorded; a restored state clears the history. Message thread
// only, but for forgetAll(); gestures from other threads (controllers moving parameters on
// the audio thread) are not edits and are passed over.
class EditHistory : private juce::AudioProcessorListener
{
public:
    explicit EditHistory (InstrumentProcessor& owner);
    ~EditHistory() override;

    // An editor action recorded as one step, however many values it writes.
    void beginEdit (const juce::String& name);
    void endEdit();
    struct Scope
    {
        Scope (EditHistory& h, const juce::String& name) : history (h) { history.beginEdit (name); }
        ~Scope() { history.endEdit(); }
        EditHistory& history;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };
    // Closes a step a vanished control left open (an editor closed mid-drag).
    void closeOpenEdit();

    bool canUndo() const { return current() && ! done.empty(); }
    bool canRedo() const { return current() && ! undone.empty(); }
    juce::String undoName() const { return canUndo() ? done.back().name : juce::String(); }
    juce::String redoName() const { return canRedo() ? undone.back().name : juce::String(); }
    bool undo();
    bool redo();
    int undoCount() const { return current() ? (int) done.size() : 0; }
    int redoCount() const { return current() ? (int) undone.size() : 0; }

    // Any thread: the parameters were replaced (a state restored), so no step leads back to
    // what they were. The history is dropped before its next use, and a step open now is not
    // recorded.
    void forgetAll() { forgets.fetch_add (1); }
    size_t memoryUsed() const { return bytes; }

    // The whole history is kept within this many bytes, oldest steps dropped first: a few
    // hundred sound choices, thousands of knob turns.
    static constexpr size_t memoryBudget = 1024 * 1024;
    static constexpr int stepLimit = 500;

private:
    struct Change
    {
        int index;
        float before, after;
    };
    struct Step
    {
        juce::String name;
        std::vector<Change> changes;
        juce::String rackBefore, rackAfter;
        juce::String presetsBefore, presetsAfter; // the layers' recorded-preset choices
        int programBefore = 0, programAfter = 0;
        size_t size() const;
    };

    bool current() const { return forgets.load() == forgetsSeen; }
    void catchUp();
    void open (const juce::String& name);
    void close();
    void apply (const Step& step, bool forward);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    InstrumentProcessor& synth;
    std::deque<Step> done, undone;
    size_t bytes = 0;
    bool applying = false;
    std::atomic<int> forgets { 0 };
    int forgetsSeen = 0;

    // The step being recorded
    int openCount = 0;
    bool explicitEdit = false;
    juce::String openName;
    std::vector<float> valuesBefore;
    juce::String rackBefore, presetsBefore;
    int programBefore = 0;
    std::set<int> gestured;
    bool recording = false;     // between open() and close()
    bool stepForgotten = false; // a state was restored while it was open
};
