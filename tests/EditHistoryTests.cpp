#include <gtest/gtest.h>

#include "plugin/EditHistory.h"
#include "EditorTestSupport.h"
#include "MessageThread.h"
#include "PageTestSupport.h"
#include "SynthTestSupport.h"
#include "editor/LayerPanel.h"
#include "fxui/FxPanel.h"
#include "fxui/FxPanelRow.h"
#include "pages/ArpPanel.h"

#include <algorithm>
#include <thread>

namespace
{
// Everything an edit can change: every parameter, the rack's slots and the current sound.
struct State
{
    std::vector<float> values;
    juce::String rack;
    int program = 0;
};

State capture (InstrumentProcessor& synth)
{
    State s;
    for (auto* p : synth.getParameters())
        s.values.push_back (p->getValue());
    s.rack = synth.getRackSlots();
    s.program = synth.getCurrentProgram();
    return s;
}

// Names the parameters that differ, so a failure says what undo missed.
juce::String differences (InstrumentProcessor& synth, const State& a, const State& b)
{
    juce::StringArray found;
    const auto& parameters = synth.getParameters();
    for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
        if (a.values[i] != b.values[i])
            if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[(int) i]))
                found.add (p->paramID);
    if (a.rack != b.rack)
        found.add ("rack " + a.rack + " / " + b.rack);
    if (a.program != b.program)
        found.add ("program " + juce::String (a.program) + " / " + juce::String (b.program));
    return found.joinIntoString (", ");
}

// A drag as the mouse makes it: press, four moves up by `pixels` in all, release.
// `midway` runs between the moves, while the knob is held.
void drag (juce::Slider& knob, float pixels, const std::function<void()>& midway = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto start = knob.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, now, start, now, 1, dragged);
    };
    knob.mouseDown (event (start, false));
    for (int i = 1; i <= 4; ++i)
    {
        knob.mouseDrag (event (start.translated (0.0f, -pixels * (float) i / 4.0f), true));
        if (i == 2 && midway)
            midway();
    }
    knob.mouseUp (event (start.translated (0.0f, -pixels), true));
}

juce::KeyPress ctrl (char key, bool shift = false)
{
    return juce::KeyPress (key, juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0), 0);
}

juce::Slider& quickKnob (InstrumentView& v, const char* id)
{
    for (int i = 0; i < InstrumentView::quickKnobCount; ++i)
        if (juce::String (InstrumentView::quickKnobTable[i].parameter) == id)
            return *v.quickKnobs[i];
    ADD_FAILURE() << "no knob " << id;
    return *v.quickKnobs[0];
}

void gesture (juce::AudioProcessorParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}
} // namespace

// Each kind of edit, made as a user makes it, is one step: undone it leaves every parameter,
// the rack and the current sound as they were before it, redone as they were after it.
TEST (EditHistory, EveryKindOfEditUndoesAndRedoesAsOneStep)
{
    InstrumentProcessor synth;
    synth.patch (3);
    // A pattern that is not the default, so resetting it changes something.
    for (int i = 0; i < 4; ++i)
        test::setRaw (synth, "arpStep" + juce::String (i) + "Velocity", 0.25f);
    OpenEditor editor (synth);
    auto& v = editor.view();
    auto& fx = *v.fxPage;

    struct Edit
    {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Edit> edits = {
        { "knob drag", [&] { drag (quickKnob (v, "cut"), 90.0f); } },
        { "choice", [&] { v.playModeBox.setSelectedId (2, juce::sendNotificationSync); } },
        { "switch", [&] { v.arpToggle.setToggleState (! v.arpToggle.getToggleState(), juce::sendNotificationSync); } },
        { "pattern reset", [&] { v.arpPage->resetButton.onClick(); } },
        { "sound from the browser", [&] { v.presetRows[250]->onClick(); } },
        { "sound by the arrows", [&] { v.nextButton.onClick(); } },
        { "knob after the sound", [&] { drag (quickKnob (v, "release"), -60.0f); } },
        { "layer B sound", [&] { v.layerPage->soundBoxes[1].setSelectedId (41, juce::sendNotificationSync); } },
        { "layer A sound", [&] { v.layerPage->soundBoxes[0].setSelectedId (8, juce::sendNotificationSync); } },
        { "rack slot added", [&] { fx.addButton.onClick(); fx.timerCallback(); } },
        { "rack slot chosen", [&]
          {
              // An effect no other slot holds, which the menu offers.
              int category = 0;
              while (std::find (fx.slots.begin(), fx.slots.end(), category) != fx.slots.end())
                  ++category;
              fx.rows.back()->selector.setSelectedId (1000 * (category + 1) + 1, juce::sendNotificationSync);
              fx.timerCallback();
          } },
        { "rack slot removed", [&] { fx.rows.front()->removeButton.onClick(); fx.timerCallback(); } },
    };

    std::vector<State> states { capture (synth) };
    for (const auto& edit : edits)
    {
        edit.run();
        states.push_back (capture (synth));
        EXPECT_NE (differences (synth, states[states.size() - 2], states.back()), "") << edit.name << " changed nothing";
        EXPECT_EQ (synth.editHistory->undoCount(), (int) states.size() - 1) << edit.name;
    }

    // Back to the start, by the keys and the header button in turn.
    for (int i = (int) edits.size() - 1; i >= 0; --i)
    {
        if (i % 2 == 0)
            EXPECT_TRUE (v.keyPressed (ctrl ('z')));
        else
            v.undoButton.onClick();
        fx.timerCallback();
        EXPECT_EQ (differences (synth, capture (synth), states[(size_t) i]), "") << "undoing " << edits[(size_t) i].name;
    }
    v.timerCallback();
    EXPECT_FALSE (v.undoButton.isEnabled());
    EXPECT_TRUE (v.redoButton.isEnabled());

    // And forward again, by each of the redo keys and the button.
    for (size_t i = 0; i < edits.size(); ++i)
    {
        if (i % 3 == 0)
            EXPECT_TRUE (v.keyPressed (ctrl ('z', true)));
        else if (i % 3 == 1)
            EXPECT_TRUE (v.keyPressed (ctrl ('y')));
        else
            v.redoButton.onClick();
        fx.timerCallback();
        EXPECT_EQ (differences (synth, capture (synth), states[i + 1]), "") << "redoing " << edits[i].name;
    }
    v.timerCallback();
    EXPECT_TRUE (v.undoButton.isEnabled());
    EXPECT_FALSE (v.redoButton.isEnabled());
    EXPECT_EQ (v.undoButton.getTooltip(), "Undo Rack slot removed (Ctrl+Z)");

    // Keys the history does not own are left to the other controls.
    EXPECT_FALSE (v.keyPressed (juce::KeyPress ('z', 0, 0)));
    EXPECT_FALSE (v.keyPressed (ctrl ('x')));
}

// Whatever the host does between or during edits is neither recorded nor undone.
TEST (EditHistory, HostChangesAreNotRecordedAndUndoLeavesThemAlone)
{
    InstrumentProcessor synth;
    synth.patch (0);
    OpenEditor editor (synth);
    auto& v = editor.view();
    auto& history = *synth.editHistory;

    const float cutBefore = test::raw (synth, "cut");
    drag (quickKnob (v, "cut"), 80.0f);
    const float cutAfter = test::raw (synth, "cut");
    ASSERT_NE (cutAfter, cutBefore);

    // Automation, as a host writes it: no gesture.
    test::setRaw (synth, "reverb", 0.61f);
    test::setRaw (synth, "detune", 17.0f);
    // A controller moving a parameter from the audio thread.
    std::thread ([&] { gesture (*synth.parameters.getParameter ("width"), 0.2f); }).join();
    EXPECT_EQ (history.undoCount(), 1);

    const State restored = capture (synth);
    const float detuneBefore = test::raw (synth, "detune");
    // The host moves a parameter while the user holds a knob: only the knob is the user's step.
    drag (quickKnob (v, "release"), 50.0f, [&] { test::setRaw (synth, "detune", 3.0f); });
    EXPECT_EQ (history.undoCount(), 2);
    EXPECT_NE (detuneBefore, 3.0f);

    const auto restoredValue = [&] (const char* id)
    {
        return restored.values[(size_t) synth.parameters.getParameter (id)->getParameterIndex()];
    };
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (synth.parameters.getParameter ("release")->getValue(), restoredValue ("release"));
    EXPECT_FLOAT_EQ (test::raw (synth, "detune"), 3.0f);

    EXPECT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (test::raw (synth, "cut"), cutBefore);
    EXPECT_EQ (synth.parameters.getParameter ("reverb")->getValue(), restoredValue ("reverb"));
    EXPECT_EQ (synth.getCurrentProgram(), restored.program);
    EXPECT_FLOAT_EQ (test::raw (synth, "detune"), 3.0f);
    EXPECT_FALSE (history.undo());

    // Undoing told the host, as a knob would: a gesture around each change.
    test::GestureCounter host;
    synth.addListener (&host);
    EXPECT_TRUE (history.redo());
    synth.removeListener (&host);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_FLOAT_EQ (test::raw (synth, "cut"), cutAfter);
    EXPECT_EQ (history.undoCount(), 1); // redoing is not an edit of its own
}

// A state the host restores (a project reopened, a host preset chosen) starts the history
// afresh: undo never writes the previous session's values or sound into it, whichever thread
// the state comes on, and a knob held meanwhile records no step.
TEST (EditHistory, ARestoredStateClearsTheHistory)
{
    InstrumentProcessor synth;
    synth.patch (0);
    OpenEditor editor (synth);
    auto& v = editor.view();
    auto& history = *synth.editHistory;
    juce::MemoryBlock state;
    {
        InstrumentProcessor other;
        other.patch (40);
        test::setRaw (other, "detune", 17.0f);
        other.getStateInformation (state);
    }
    const auto restore = [&] { synth.setStateInformation (state.getData(), (int) state.getSize()); };

    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "on the message thread", restore },
        { "on a host thread", [&] { std::thread (restore).join(); } },
        { "while a knob is held", [&] { drag (quickKnob (v, "attack"), 40.0f, restore); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        v.presetRows[7]->onClick();
        drag (quickKnob (v, "cut"), 80.0f);
        ASSERT_GE (history.undoCount(), 2);

        c.run();
        const State restored = capture (synth);
        EXPECT_EQ (restored.program, 40);
        v.timerCallback();
        EXPECT_FALSE (v.undoButton.isEnabled());
        EXPECT_FALSE (v.redoButton.isEnabled());
        v.keyPressed (ctrl ('z'));
        v.undoButton.onClick();
        EXPECT_EQ (differences (synth, capture (synth), restored), "");

        // Edits made after it are recorded and undone as ever.
        drag (quickKnob (v, "cut"), -70.0f);
        EXPECT_EQ (history.undoCount(), 1);
        EXPECT_TRUE (v.keyPressed (ctrl ('z')));
        EXPECT_EQ (differences (synth, capture (synth), restored), "");
        EXPECT_FALSE (history.canUndo());
    }
}

// A sound MIDI chooses while the user holds a knob is not part of the knob's step: undoing the
// drag puts the knob back and leaves the sound MIDI chose, its number and its values.
TEST (EditHistory, ASoundChosenByMidiDuringADragStaysWhenTheDragIsUndone)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 256);
    synth.patch (0);
    OpenEditor editor (synth);
    auto& v = editor.view();
    auto& release = *synth.parameters.getParameter ("release");
    const float releaseBefore = release.getValue();
    const auto rack = synth.getRackSlots();

    drag (quickKnob (v, "release"), 60.0f, [&]
    {
        test::render (synth, 256, 256, { { 0, juce::MidiMessage::controllerEvent (1, 0, 0) }, { 1, juce::MidiMessage::programChange (1, 60) } });
        ASSERT_TRUE (test::reported (synth));
    });
    ASSERT_EQ (synth.getCurrentProgram(), 60);
    ASSERT_NE (release.getValue(), releaseBefore);
    EXPECT_EQ (synth.editHistory->undoCount(), 1);

    EXPECT_TRUE (v.keyPressed (ctrl ('z')));
    EXPECT_EQ (synth.getCurrentProgram(), 60);
    EXPECT_EQ (release.getValue(), releaseBefore);
    InstrumentProcessor chosen;
    chosen.patch (60);
    auto expected = capture (chosen);
    expected.values[(size_t) release.getParameterIndex()] = releaseBefore;
    expected.rack = rack;
    EXPECT_EQ (differences (synth, capture (synth), expected), "");
}

// The history outlives the editor and stays within its memory, oldest steps going first;
// a new edit after undoing drops what could have been redone.
TEST (EditHistory, LivesWithTheInstanceAndStaysWithinItsMemory)
{
    InstrumentProcessor synth;
    auto& history = *synth.editHistory;
    {
        OpenEditor editor (synth);
        editor.view().presetRows[7]->onClick();
        drag (quickKnob (editor.view(), "attack"), 40.0f);
    }
    EXPECT_EQ (history.undoCount(), 2);
    EXPECT_TRUE (history.undo());
    {
        OpenEditor editor (synth);
        editor.view().timerCallback();
        EXPECT_TRUE (editor.view().undoButton.isEnabled());
        EXPECT_TRUE (editor.view().redoButton.isEnabled());
        EXPECT_TRUE (editor.view().keyPressed (ctrl ('z')));
        EXPECT_EQ (synth.getCurrentProgram(), 0);
    }

    auto& cut = *synth.parameters.getParameter ("cut");
    gesture (cut, 0.3f);
    EXPECT_FALSE (history.canRedo());

    for (int i = 0; i < 3 * EditHistory::stepLimit; ++i)
        gesture (cut, i % 2 == 0 ? 0.2f : 0.8f);
    EXPECT_EQ (history.undoCount(), EditHistory::stepLimit);
    EXPECT_LE (history.memoryUsed(), EditHistory::memoryBudget);

    // Whole sounds cost more: the budget still keeps a few hundred of them.
    for (int i = 0; i < 400; ++i)
    {
        EditHistory::Scope edit (history, "Sound choice");
        synth.patch (i);
    }
    EXPECT_LE (history.memoryUsed(), EditHistory::memoryBudget);
    EXPECT_GE (history.undoCount(), 200);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (synth.getCurrentProgram(), 398);
}
