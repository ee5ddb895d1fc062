#include "plugin/InstrumentProcessor.h"
#include "core/TuningState.h"
#include "plugin/StateXml.h"
#include "core/MpeZones.h"

#include <set>
#include <utility>

#include "fx/EffectCatalogue.h"
#include "presets/PatchJson.h"
#include "plugin/MidiControl.h"
#include "plugin/EditHistory.h"
#include "plugin/PlayedValues.h"
#include "plugin/ProgramLoad.h"

namespace
{
const juce::Identifier libraryTag ("ImportedLibrary");
const juce::Identifier presetTag ("Preset");
const juce::Identifier paramTag ("PARAM");

// A user sound as stored in the state; unreadable fields keep the values a new sound has.
InstrumentProcessor::UserPatch presetFromTree (const juce::ValueTree& preset)
{
    auto sound = InstrumentProcessor::factoryPatch (0);
    sound.name = preset.getProperty ("name", "").toString();
    sound.category = preset.getProperty ("category", "User Sounds").toString();

    const auto number = [&preset] (const char* key, double& out)
    {
        return preset.hasProperty (key) && PatchJson::parseNumber (preset.getProperty (key).toString(), out);
    };

    double value = 0.0;
    if (preset.hasProperty ("customEnvelope"))
    {
        const auto text = preset.getProperty ("customEnvelope").toString().trim();
        sound.customEnvelope = text.equalsIgnoreCase ("true") || (PatchJson::parseNumber (text, value) && value > 0.5);
    }
    if (number ("editModulation", value))
        sound.editModulation = (float) juce::jlimit (0.0, 1.0, value);
    if (number ("sampleProgram", value))
        sound.sampleProgram = (int) juce::jlimit (-1.0, 1000.0, value);
    for (int i = 0; i < 20; ++i)
        if (number (InstrumentProcessor::parameterId (i), value) && std::abs (value) < 3.0e38)
            sound.parameters[(size_t) i] = (float) value;

    PatchJson::toMap (preset.getProperty ("layers").toString(), sound.layers);
    PatchJson::toMap (preset.getProperty ("arpeggiator").toString(), sound.arpeggiator);
    PatchJson::toMap (preset.getProperty ("fx").toString(), sound.fx);
    PatchJson::toPerformance (preset.getProperty ("performance").toString(), sound.performance);
    sound.recordedPresets = preset.getProperty ("recordedPresets").toString();
    return sound;
}

juce::ValueTree presetToTree (const InstrumentProcessor::UserPatch& sound)
{
    juce::ValueTree preset (presetTag);
    preset.setProperty ("name", sound.name, nullptr);
    preset.setProperty ("customEnvelope", sound.customEnvelope, nullptr);
    preset.setProperty ("editModulation", (double) sound.editModulation, nullptr);
    preset.setProperty ("sampleProgram", sound.sampleProgram, nullptr);
    preset.setProperty ("category", sound.category, nullptr);
    preset.setProperty ("layers", juce::JSON::toString (PatchJson::fromMap (sound.layers), true), nullptr);
    preset.setProperty ("arpeggiator", juce::JSON::toString (PatchJson::fromMap (sound.arpeggiator)), nullptr);
    preset.setProperty ("performance", juce::JSON::toString (PatchJson::fromPerformance (sound.performance)), nullptr);
    preset.setProperty ("fx", juce::JSON::toString (PatchJson::fromMap (sound.fx)), nullptr);
    if (sound.recordedPresets.isNotEmpty())
        preset.setProperty ("recordedPresets", sound.recordedPresets, nullptr);
    for (int i = 0; i < 20; ++i)
        preset.setProperty (InstrumentProcessor::parameterId (i), (double) sound.parameters[(size_t) i], nullptr);
    return preset;
}

bool hasParam (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (paramTag) && child.getProperty ("id").toString() == id)
            return true;
    return false;
}

// Only the first PARAM of each known identifier and the first library are read; anything
// else would be carried along unread and could shadow the real entry in the next save.
void removeRepeatedChildren (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    std::set<juce::String> seenIds;
    bool seenLibrary = false;
    for (int i = 0; i < tree.getNumChildren();)
    {
        const auto child = tree.getChild (i);
        bool repeated = false;
        if (child.hasType (paramTag))
        {
            const auto id = child.getProperty ("id").toString();
            repeated = parameters.getParameter (id) == nullptr || ! seenIds.insert (id).second;
        }
        else
        {
            repeated = ! child.hasType (libraryTag) || std::exchange (seenLibrary, true);
        }
        if (repeated)
        {
            tree.removeChild (i, nullptr);
            continue;
        }
        if (child.hasType (paramTag))
        {
            // Rebuilt with just its identifier and value: a document may name an attribute
            // twice, and the copies would be read one way now and another at the next load.
            juce::ValueTree clean (paramTag);
            clean.setProperty ("id", child.getProperty ("id"), nullptr);
            if (child.hasProperty ("value"))
                clean.setProperty ("value", child.getProperty ("value"), nullptr);
            tree.removeChild (i, nullptr);
            tree.addChild (clean, i, nullptr);
        }
        ++i;
    }
}

void addParamIfMissing (juce::ValueTree& tree, const juce::String& id, float value)
{
    if (hasParam (tree, id))
        return;
    juce::ValueTree param (paramTag);
    param.setProperty ("id", id, nullptr);
    param.setProperty ("value", (double) value, nullptr);
    tree.appendChild (param, nullptr);
}
} // namespace

void InstrumentProcessor::storeImportedState (juce::ValueTree& state)
{
    state.removeChild (state.getChildWithName (libraryTag), nullptr);
    juce::ValueTree library (libraryTag);
    {
        const juce::ScopedLock lock (libraryLock);
        for (const auto& sound : librarySounds)
            library.appendChild (presetToTree (sound), nullptr);
    }
    state.appendChild (library, nullptr);
}

juce::String InstrumentProcessor::getRackSlots() const
{
    const juce::ScopedLock lock (rackSlotsLock);
    return rackSlots;
}

void InstrumentProcessor::setRackSlots (const juce::String& text)
{
    const juce::ScopedLock lock (rackSlotsLock);
    rackSlots = text;
}

void InstrumentProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Before the lock: the report runs on the message thread while this one waits.
    reportUnreportedProgramChange (*this);
    const juce::ScopedLock lock (stateLock);
    auto state = parameters.copyState();
    playedValues->writeAhead (state); // a sound MIDI chose that the message thread has not reported yet
    storeImportedState (state);
    midiControl->writeState (state);
    state.setProperty ("factoryProgram", currentProgram.load(), nullptr);
    state.setProperty ("factoryPresetCount", factoryCount, nullptr);
    if (const int width = editorWidth.load(); width > 0)
        state.setProperty ("editorWidth", width, nullptr);
    if (const auto slots = getRackSlots(); slots.isNotEmpty())
        state.setProperty ("fxRackSlots", slots, nullptr);
    // The texts, not file names: the project reopens in tune where the files are missing. A
    // table MIDI Tuning Standard messages changed is kept as played.
    if (const auto scale = tuning->scaleText(); scale.isNotEmpty())
        state.setProperty ("tuningScale", scale, nullptr);
    if (const auto mapping = tuning->mappingText(); mapping.isNotEmpty())
        state.setProperty ("tuningMapping", mapping, nullptr);
    if (const auto keys = tuning->keyTableText(); keys.isNotEmpty())
        state.setProperty ("tuningKeys", keys, nullptr);
    if (mpe->switchedOn())
        state.setProperty ("mpe", 1, nullptr);
    if (const auto presets = recordedPresetsText(); presets.isNotEmpty())
        state.setProperty ("recordedPresets", presets, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void InstrumentProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const juce::ScopedLock stateWriting (stateLock);
    // JUCE's XML reader can hang or read out of bounds on malformed text, so only the plain
    // XML a state is written as reaches it.
    if (sizeInBytes > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356)
    {
        const auto textSize = (int) juce::jmin ((juce::uint32) (sizeInBytes - 8),
                                                juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        if (! isPlainStateXml (static_cast<const char*> (data) + 8, textSize))
        {
            DBG ("Kavel Lite: the saved state is not well-formed XML and was ignored");
            return;
        }
    }
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (parameters.state.getType()))
        return;
    // Learned controllers first: the clean-up below drops every child it does not know.
    const auto restoredBindings = midiControl->readState (tree);
    removeRepeatedChildren (tree, parameters);

    // Everything is read first and applied together, so a bad state changes nothing.
    const auto library = tree.getChildWithName (libraryTag);
    std::vector<UserPatch> restoredLibrary;
    for (const auto& preset : library)
        if (preset.hasType (presetTag))
            restoredLibrary.push_back (presetFromTree (preset));

    int userCount = (int) restoredLibrary.size();
    if (! library.isValid())
    {
        const juce::ScopedLock lock (libraryLock);
        userCount = (int) librarySounds.size();
    }

    double program = 0.0, presetCount = factoryCount;
    if (! PatchJson::parseNumber (tree.getProperty ("factoryProgram", 0).toString(), program))
        program = 0.0;
    if (! PatchJson::parseNumber (tree.getProperty ("factoryPresetCount", factoryCount).toString(), presetCount) || presetCount < 1.0)
        presetCount = factoryCount;
    program = std::floor (program);
    presetCount = std::floor (presetCount);
    if (program >= presetCount)
        program = program - presetCount + factoryCount;
    const int restoredProgram = (int) juce::jlimit (0.0, (double) (factoryCount - 1 + userCount), program);

    addParamIfMissing (tree, "playMode", 0.0f);
    addParamIfMissing (tree, "polyphony", 24.0f);
    addParamIfMissing (tree, "portamento", 0.0f);
    for (const auto* defaults : { &fxDefaults(), &layerDefaults(), &arpDefaults() })
        for (const auto& [id, value] : *defaults)
            addParamIfMissing (tree, id, value);
    addParamIfMissing (tree, "customEnvelope", 0.0f);
    // Any other parameter missing gets its default written out: the tree would give it the
    // default without storing a value, and the next save would then carry none for it.
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            addParamIfMissing (tree, ranged->paramID, ranged->convertFrom0to1 (ranged->getDefaultValue()));

    // A value that is not a number leaves its parameter as it is. A number outside the range
    // or between the steps is stored as the value the parameter will hold, so the next save
    // writes what is played.
    for (auto child : tree)
    {
        if (! child.hasType (paramTag))
            continue;
        auto* param = parameters.getParameter (child.getProperty ("id").toString());
        double value;
        if (! PatchJson::parseNumber (child.getProperty ("value").toString(), value))
        {
            if (auto* current = parameters.getRawParameterValue (child.getProperty ("id").toString()))
                child.setProperty ("value", current->load(), nullptr);
        }
        else if (param != nullptr)
        {
            const auto& range = param->getNormalisableRange();
            auto held = juce::jlimit ((double) range.start, (double) range.end, value);
            if (dynamic_cast<juce::AudioParameterFloat*> (param) == nullptr)
                held = range.snapToLegalValue ((float) held);
            if (held != value)
                child.setProperty ("value", held, nullptr);
        }
    }

    double width = 0.0;
    const bool hasWidth = tree.hasProperty ("editorWidth")
                          && PatchJson::parseNumber (tree.getProperty ("editorWidth").toString(), width);
    const bool hasSlots = tree.hasProperty ("fxRackSlots");
    const auto slots = tree.getProperty ("fxRackSlots").toString();
    const auto tuningScale = tree.getProperty ("tuningScale").toString();
    const auto tuningMapping = tree.getProperty ("tuningMapping").toString();
    const auto tuningKeys = tree.getProperty ("tuningKeys").toString();
    // States saved before the switch existed restore with it off.
    const bool mpeOn = tree.getProperty ("mpe").toString().trim() == "1";
    const auto recordedPresets = tree.getProperty ("recordedPresets").toString();
    tree.removeProperty ("recordedPresets", nullptr);
    tree.removeProperty ("editorWidth", nullptr);
    tree.removeProperty ("fxRackSlots", nullptr);
    tree.removeProperty ("tuningScale", nullptr);
    tree.removeProperty ("tuningMapping", nullptr);
    tree.removeProperty ("tuningKeys", nullptr);
    tree.removeProperty ("mpe", nullptr);

    if (library.isValid())
    {
        const juce::ScopedLock lock (libraryLock);
        librarySounds = std::move (restoredLibrary);
        ++libraryRevision;
    }
    // Like the rest of the tree, these are replaced: a state without them has none.
    editorWidth.store (hasWidth ? (int) juce::jlimit (0.0, 100000.0, std::floor (width)) : 0);
    setRackSlots (hasSlots ? slots : juce::String());
    // A state without a tuning, or with one that no longer reads, plays equal temperament.
    tuning->restore (tuningScale, tuningMapping, tuningKeys);
    mpe->setSwitchedOn (mpeOn);
    mpe->requestReset();
    restoreRecordedPresets (recordedPresets);
    currentProgram.store (restoredProgram);
    midiControl->restore (restoredBindings);
    midiControl->forgetUnreportedSound();
    expectClampedProgramEcho.store (restoredProgram >= factoryCount);
    parameters.replaceState (tree);

    // The saved tree says what is played: a value the parameter could not take as written
    // (however the document spelled it) is stored as the value it holds.
    for (auto child : parameters.state)
    {
        if (! child.hasType (paramTag))
            continue;
        if (auto* held = parameters.getRawParameterValue (child.getProperty ("id").toString()))
        {
            double written;
            const float value = held->load();
            if (! PatchJson::parseNumber (child.getProperty ("value").toString(), written) || (float) written != value)
                child.setProperty ("value", value, nullptr);
        }
    }

    // The tree skips a parameter whose raw value did not change, so a switch the host left
    // at 0.36 would still report 0.36 over a restored 0. Switches, choices and integers are
    // pinned to the exact normalised value of what was restored; floats already are.
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            ranged != nullptr && dynamic_cast<juce::AudioParameterFloat*> (ranged) == nullptr)
            if (const float exact = ranged->convertTo0to1 (parameters.getRawParameterValue (ranged->paramID)->load());
                ranged->getValue() != exact)
                ranged->setValueNotifyingHost (exact);

    // What is played is what was restored, not a sound MIDI chose before; and undo does not
    // write the previous session's values into this one.
    playedValues->followParameters();
    editHistory->forgetAll();
}
