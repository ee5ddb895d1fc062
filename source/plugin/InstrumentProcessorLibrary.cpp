/*
 * Gathers sounds for a library file and connects the file code to the processor's user library.
 * Exporting takes either the current sound, with the live parameter values laid over its stored
 * record, or every factory sound followed by the user's. The free functions let callers use a
 * processor's library without knowing the file format.
 */
#include "plugin/InstrumentProcessor.h"

#include "presets/LibraryFile.h"

// The processor's side of preset library files: what it stores, and its user library.

juce::var InstrumentProcessor::encodePatch (const UserPatch& sound)
{
    return encodeStoredSound (sound);
}

bool InstrumentProcessor::exportLibrary (const juce::File& file, bool currentSoundOnly, juce::String& message)
{
    std::vector<UserPatch> sounds;

    if (currentSoundOnly)
    {
        auto sound = libraryPatch (getCurrentProgram());
        // Reads the parameter itself, not the played value. The result is dereferenced unchecked,
        // so the id must belong to an existing parameter.
        const auto current = [this] (const juce::String& id) { return parameters.getRawParameterValue (id)->load(); };

        sound.customEnvelope = current ("customEnvelope") > 0.5f;
        sound.editModulation = current ("performanceMod");
        sound.sampleProgram = (int) current ("sampleProgram");
        sound.name = file.getFileNameWithoutExtension().substring (0, 80);
        sound.category = "User Sounds";
        sound.recordedPresets = recordedPresetsText();
        for (int i = 0; i < 20; ++i)
            sound.parameters[(size_t) i] = current (parameterId (i));
        // Only ids already in the stored record are refreshed; none are added, and an id without a
        // parameter keeps its stored value.
        for (auto* map : { &sound.fx, &sound.layers, &sound.arpeggiator })
            for (auto& [id, value] : *map)
                if (auto* live = parameters.getRawParameterValue (id))
                    value = live->load();
        for (int i = 0; i < 3; ++i)
            sound.performance[(size_t) i] = current (performanceId (i));
        sounds.push_back (std::move (sound));
    }
    else
    {
        // Held only while the sounds are copied, so writing the file does not block other users of
        // the library.
        const juce::ScopedLock lock (libraryLock);
        sounds.reserve ((size_t) factoryCount + librarySounds.size());
        for (int i = 0; i < factoryCount; ++i)
            sounds.push_back (factoryPatch (i));
        sounds.insert (sounds.end(), librarySounds.begin(), librarySounds.end());
    }

    return writeSolvaneLibrary (file, sounds, currentSoundOnly, message);
}

bool exportSolvaneLibrary (InstrumentProcessor& processor, const juce::File& file, bool currentSoundOnly, juce::String& message)
{
    return processor.exportLibrary (file, currentSoundOnly, message);
}

bool importSolvaneLibrary (InstrumentProcessor& processor, const juce::File& file, juce::String& message, bool skipKnownSounds)
{
    return importSolvaneLibrary (UserLibrary { processor.libraryLock, processor.librarySounds, processor.libraryRevision, &InstrumentProcessor::factoryPatch },
                                 file, message, skipKnownSounds);
}
