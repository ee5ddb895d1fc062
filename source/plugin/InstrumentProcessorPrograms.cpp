#include "plugin/InstrumentProcessor.h"

#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"
#include "presets/PresetMetadata.h"
#include "plugin/ProgramLoad.h"
#include "plugin/MidiControl.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

InstrumentProcessor::UserPatch InstrumentProcessor::factoryPatch (int index)
{
    return factorySound (index);
}

juce::String InstrumentProcessor::cleanPatchName (const juce::String& name)
{
    return KavelPresetMetadata::cleanName (name);
}

InstrumentProcessor::UserPatch InstrumentProcessor::libraryPatch (int index)
{
    UserPatch sound;
    {
        const juce::ScopedLock lock (libraryLock);
        if (index >= factoryCount && ! librarySounds.empty())
            sound = librarySounds[(size_t) juce::jmin (index - factoryCount, (int) librarySounds.size() - 1)];
        else
            sound = factoryPatch (index);
    }
    sound.name = cleanPatchName (sound.name);
    return sound;
}

juce::String InstrumentProcessor::getCategory (int index)
{
    const juce::ScopedLock lock (libraryLock);
    if (index >= factoryCount && ! librarySounds.empty())
        return librarySounds[(size_t) juce::jmin (index - factoryCount, (int) librarySounds.size() - 1)].category;
    return patches[(size_t) juce::jlimit (0, factoryCount - 1, index)].category;
}

int InstrumentProcessor::soundCount() const
{
    const juce::ScopedLock lock (libraryLock);
    return factoryCount + (int) librarySounds.size();
}

InstrumentProcessor::SoundLabel InstrumentProcessor::soundLabel (int index)
{
    if (index < factoryCount && factorySounds != nullptr)
    {
        const auto& sound = (*factorySounds)[(size_t) juce::jmax (0, index)];
        return { cleanPatchName (sound.name), sound.category };
    }
    {
        const juce::ScopedLock lock (libraryLock);
        if (const auto i = (size_t) (index - factoryCount); index >= factoryCount && i < librarySounds.size())
            return { cleanPatchName (librarySounds[i].name), librarySounds[i].category };
    }
    return { getProgramName (index), getCategory (index) };
}

namespace
{
// Every value a sound holds, in the order choosing it has always written them. A program
// change on the audio thread writes the same through PlayedValues::resolve.
template <typename SetRaw>
void setSoundValues (InstrumentProcessor& synth, const InstrumentProcessor::UserPatch& sound, SetRaw&& setRaw)
{
    setRaw ("customEnvelope", sound.customEnvelope ? 1.0f : 0.0f);
    if (auto* mod = synth.parameters.getParameter ("performanceMod"))
        mod->setValueNotifyingHost (sound.editModulation);
    for (int i = 0; i < 3; ++i)
        setRaw (InstrumentProcessor::performanceId (i), sound.performance[(size_t) i]);
    setRaw ("sampleProgram", (float) sound.sampleProgram);
    for (int i = 0; i < 20; ++i)
        setRaw (InstrumentProcessor::parameterId (i), sound.parameters[(size_t) i]);
    for (const auto* map : { &sound.arpeggiator, &sound.layers, &sound.fx })
        for (const auto& [id, value] : *map)
            setRaw (id, value);
}
} // namespace

void loadProgram (InstrumentProcessor& synth, int index, const std::function<bool (const juce::String&)>& keep)
{
    int userCount;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        userCount = (int) synth.librarySounds.size();
    }
    index = index < 0 ? 0 : juce::jmin (index, InstrumentProcessor::factoryCount - 1 + userCount);

    const auto sound = synth.libraryPatch (index);
    synth.currentProgram.exchange (index);
    synth.restoreRecordedPresets (sound.recordedPresets); // a sound without choices plays the slots' own presets

    setSoundValues (synth, sound, [&synth, &keep] (const juce::String& id, float value)
    {
        if (keep (id))
            return;
        if (auto* param = synth.parameters.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    });
}

void InstrumentProcessor::patch (int index)
{
    loadProgram (*this, index, [] (const juce::String&) { return false; });
}

int InstrumentProcessor::getNumPrograms()
{
    const juce::ScopedLock lock (libraryLock);
    return factoryCount + (int) librarySounds.size();
}

namespace
{
// Instances with a program change the host has not heard of. Keyed by address only: an entry
// outliving its instance costs a later instance at that address one needless report.
std::mutex unreportedLock;
std::set<const InstrumentProcessor*> unreported;

void* reportEveryParameter (void* synth)
{
    auto& instance = *static_cast<InstrumentProcessor*> (synth);
    // A sound MIDI chose since is written first, or the parameters would be reported without it.
    instance.midiControl->reportSound();
    for (auto* p : instance.getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
    return nullptr;
}
} // namespace

void noteUnreportedProgramChange (InstrumentProcessor& synth)
{
    const std::lock_guard<std::mutex> lock (unreportedLock);
    unreported.insert (&synth);
}

void reportUnreportedProgramChange (InstrumentProcessor& synth)
{
    {
        const std::lock_guard<std::mutex> lock (unreportedLock);
        if (unreported.erase (&synth) == 0)
            return;
    }
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->currentThreadHasLockedMessageManager())
        return;
    // On the message thread the wrapper passes each value to the host at once; elsewhere it
    // would keep them for the next audio block.
    if (messages->isThisTheMessageThread())
    {
        reportEveryParameter (&synth);
        return;
    }

    // The message thread may itself be waiting for this one, so the wait is bounded. Whoever
    // claims the report first decides: the message thread runs it while this thread still
    // waits (so the instance is alive), or this thread gives it up and the message does nothing.
    struct Report
    {
        std::atomic<bool> claimed { false };
        juce::WaitableEvent done;
    };
    auto report = std::make_shared<Report>();
    const bool posted = juce::MessageManager::callAsync ([report, instance = &synth]
    {
        if (! report->claimed.exchange (true))
            reportEveryParameter (instance);
        report->done.signal();
    });
    if (! posted || report->done.wait (250.0))
        return;
    if (report->claimed.exchange (true))
        report->done.wait (-1.0); // already running: it finishes without this thread
}

int InstrumentProcessor::getCurrentProgram() { return currentProgram.load(); }
void InstrumentProcessor::setCurrentProgram (int index)
{
    if (expectClampedProgramEcho.exchange (false) && index == factoryCount - 1 && currentProgram.load() >= factoryCount)
        return;
    patch (index);
    if (! juce::MessageManager::existsAndIsCurrentThread())
        noteUnreportedProgramChange (*this);
}
const juce::String InstrumentProcessor::getProgramName (int index) { return libraryPatch (index).name; }
