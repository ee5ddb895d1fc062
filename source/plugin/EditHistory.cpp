/*
 * Records edits as steps holding the state before and after, and replays them for undo and redo.
 * open takes a picture of parameters, rack, recorded presets and program; close compares it with
 * the present and keeps a step if something differs. Edits nest through openCount, whether they
 * come from beginEdit or from a control's gesture: the first begin opens and the last end closes.
 * While apply runs, applying keeps its own gestures from being recorded.
 */
#include "plugin/EditHistory.h"

#include "plugin/InstrumentProcessor.h"

#include <utility>

EditHistory::EditHistory (InstrumentProcessor& owner) : synth (owner)
{
    synth.addListener (this);
}

EditHistory::~EditHistory()
{
    synth.removeListener (this);
}

size_t EditHistory::Step::size() const
{
    // Measures a step against memoryBudget. The same figure is added and later subtracted, so a
    // stored step must not change.
    return sizeof (Step) + changes.capacity() * sizeof (Change)
           + (size_t) (name.getNumBytesAsUTF8() + rackBefore.getNumBytesAsUTF8() + rackAfter.getNumBytesAsUTF8()
                      + presetsBefore.getNumBytesAsUTF8() + presetsAfter.getNumBytesAsUTF8());
}

void EditHistory::catchUp()
{
    // A raised count means that the steps kept so far no longer fit the state; they are dropped
    // here, at the next use of the history.
    const int now = forgets.load();
    if (now == forgetsSeen)
        return;
    forgetsSeen = now;
    done.clear();
    undone.clear();
    bytes = 0;
    stepForgotten = recording; // what it saw before belongs to the state replaced
}

void EditHistory::beginEdit (const juce::String& name)
{
    if (applying)
        return;
    if (openCount++ == 0)
        open (name);
    // Set after open, which resets it. A beginEdit inside a running gesture turns the whole edit
    // into an explicit one.
    explicitEdit = true;
}

void EditHistory::endEdit()
{
    // An end may arrive after closeOpenEdit has already closed its edit; it is then ignored.
    if (applying || openCount == 0)
        return;
    if (--openCount == 0)
        close();
}

void EditHistory::closeOpenEdit()
{
    if (openCount > 0)
    {
        openCount = 0;
        close();
    }
}

void EditHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    // The pitch wheel springs back when let go: playing, not editing.
    if (auto* p = synth.parameters.getParameter ("performancePitch"); p != nullptr && p->getParameterIndex() == index)
        return;
    if (openCount++ == 0)
    {
        auto* parameter = synth.getParameters()[index];
        open (parameter != nullptr ? parameter->getName (64) : juce::String ("Edit"));
    }
    // Added after open, which empties the set.
    gestured.insert (index);
}

void EditHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    // An end counts only if its begin did, so the pitch wheel's end cannot close another edit. The
    // index stays in the set because close still needs it.
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread() || gestured.count (index) == 0)
        return;
    if (openCount > 0 && --openCount == 0)
        close();
}

void EditHistory::open (const juce::String& name)
{
    // Done before the flag is reset, so that an earlier forget does not discard the edit now
    // starting.
    catchUp();
    stepForgotten = false;
    recording = true;
    openName = name;
    explicitEdit = false;
    gestured.clear();
    const auto& parameters = synth.getParameters();
    valuesBefore.resize ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        valuesBefore[(size_t) i] = parameters[i]->getValue();
    rackBefore = synth.getRackSlots();
    presetsBefore = synth.recordedPresetsText();
    programBefore = synth.getCurrentProgram();
}

void EditHistory::close()
{
    catchUp();
    recording = false;
    if (std::exchange (stepForgotten, false))
    {
        gestured.clear();
        explicitEdit = false;
        return;
    }
    Step step;
    step.name = openName;
    const auto& parameters = synth.getParameters();
    const auto compare = [&] (int i)
    {
        // Skips indices that have no value in the picture taken by open.
        if (i < 0 || i >= parameters.size() || (size_t) i >= valuesBefore.size())
            return;
        const float after = parameters[i]->getValue();
        if (after != valuesBefore[(size_t) i])
            step.changes.push_back ({ i, valuesBefore[(size_t) i], after });
    };
    // A control's gesture answers for its own parameter only: what else moved meanwhile was
    // the host's doing. An editor action answers for everything it wrote.
    if (explicitEdit)
        for (int i = 0; i < parameters.size(); ++i)
            compare (i);
    else
        for (const int i : gestured)
            compare (i);
    step.rackBefore = rackBefore;
    step.rackAfter = synth.getRackSlots();
    step.presetsBefore = presetsBefore;
    step.presetsAfter = synth.recordedPresetsText();
    step.programBefore = programBefore;
    // A sound is chosen by an editor action. One that MIDI or the host chose while a knob was
    // held is not part of the knob's step: undoing that would bring back the number alone.
    step.programAfter = explicitEdit ? synth.getCurrentProgram() : programBefore;
    gestured.clear();
    explicitEdit = false;

    // A knob touched but not moved leaves no step and keeps the redo list.
    if (step.changes.empty() && step.rackBefore == step.rackAfter && step.presetsBefore == step.presetsAfter
        && step.programBefore == step.programAfter)
        return;
    // size counts capacity, so spare room is given back first.
    step.changes.shrink_to_fit();
    // A new step makes the undone ones invalid; bytes counts both lists, so their share is taken
    // off.
    for (const auto& dropped : undone)
        bytes -= dropped.size();
    undone.clear();
    bytes += step.size();
    done.push_back (std::move (step));
    // The oldest steps go first. A step larger than the whole budget removes even itself, and the
    // loop ends on the empty list.
    while (! done.empty() && (bytes > memoryBudget || (int) done.size() > stepLimit))
    {
        bytes -= done.front().size();
        done.pop_front();
    }
}

void EditHistory::apply (const Step& step, bool forward)
{
    const juce::ScopedValueSetter<bool> quiet (applying, true);
    // Only the number is stored; the sound's parameter values come back through step.changes
    // below.
    if (step.programBefore != step.programAfter)
        synth.currentProgram.store (forward ? step.programAfter : step.programBefore);
    if (step.rackBefore != step.rackAfter)
        synth.setRackSlots (forward ? step.rackAfter : step.rackBefore);
    if (step.presetsBefore != step.presetsAfter)
        synth.restoreRecordedPresets (forward ? step.presetsAfter : step.presetsBefore);
    const auto& parameters = synth.getParameters();
    for (const auto& change : step.changes)
    {
        if (auto* parameter = parameters[change.index])
        {
            // A gesture of its own, so the host records the change as it would a knob's.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (forward ? change.after : change.before);
            parameter->endChangeGesture();
        }
    }
}

bool EditHistory::undo()
{
    // An edit still open becomes a step first, so that undo takes back that one.
    closeOpenEdit();
    catchUp();
    if (done.empty())
        return false;
    auto step = std::move (done.back());
    done.pop_back();
    apply (step, false);
    // bytes stays as it is, since undone steps are still counted.
    undone.push_back (std::move (step));
    return true;
}

bool EditHistory::redo()
{
    // If the open edit did change something, closing it empties undone and there is nothing left
    // to redo.
    closeOpenEdit();
    catchUp();
    if (undone.empty())
        return false;
    auto step = std::move (undone.back());
    undone.pop_back();
    apply (step, true);
    done.push_back (std::move (step));
    return true;
}
