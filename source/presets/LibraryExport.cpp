#include "LibraryFile.h"

#include "presets/PatchJson.h"
#include "presets/PresetMetadata.h"

juce::var Synth::encodePatch (const UserPatch& sound)
{
    auto* preset = new juce::DynamicObject();
    preset->setProperty ("name", KavelPresetMetadata::cleanName (sound.name));
    preset->setProperty ("customEnvelope", sound.customEnvelope);
    preset->setProperty ("editModulation", (double) sound.editModulation);
    preset->setProperty ("sampleProgram", sound.sampleProgram);
    preset->setProperty ("category", sound.category);

    auto* values = new juce::DynamicObject();
    for (int i = 0; i < 20; ++i)
        values->setProperty (parameterId (i), (double) sound.parameters[(size_t) i]);
    preset->setProperty ("parameters", juce::var (values));

    preset->setProperty ("fx", PatchJson::fromMap (sound.fx));
    preset->setProperty ("performance", PatchJson::fromPerformance (sound.performance));
    preset->setProperty ("layers", PatchJson::fromMap (sound.layers));
    preset->setProperty ("arpeggiator", PatchJson::fromMap (sound.arpeggiator));
    return juce::var (preset);
}

namespace
{
// The whole text goes to a temporary file beside the target, which then replaces the
// target in one move; a failed write leaves the old file as it was and no partial file.
bool writeReplacing (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory())
        return false;

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;
        const char* utf8 = text.toRawUTF8();
        if (! stream.write (utf8, std::strlen (utf8)))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool Synth::exportLibrary (const juce::File& file, bool currentSoundOnly, juce::String& message)
{
    std::vector<UserPatch> sounds;

    if (currentSoundOnly)
    {
        auto sound = libraryPatch (getCurrentProgram());
        const auto current = [this] (const juce::String& id) { return parameters.getRawParameterValue (id)->load(); };

        sound.customEnvelope = current ("customEnvelope") > 0.5f;
        sound.editModulation = current ("performanceMod");
        sound.sampleProgram = (int) current ("sampleProgram");
        sound.name = file.getFileNameWithoutExtension().substring (0, 80);
        sound.category = "User Sounds";
        for (int i = 0; i < 20; ++i)
            sound.parameters[(size_t) i] = current (parameterId (i));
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
        const juce::ScopedLock lock (libraryLock);
        sounds.reserve ((size_t) factoryCount + librarySounds.size());
        for (int i = 0; i < factoryCount; ++i)
            sounds.push_back (factoryPatch (i));
        sounds.insert (sounds.end(), librarySounds.begin(), librarySounds.end());
    }

    juce::Array<juce::var> presets;
    presets.ensureStorageAllocated ((int) sounds.size());
    for (const auto& sound : sounds)
        presets.add (encodePatch (sound));

    auto* root = new juce::DynamicObject();
    root->setProperty ("format", LibraryFile::formatTag);
    root->setProperty ("version", LibraryFile::version);
    root->setProperty ("presets", presets);

    const auto text = juce::JSON::toString (juce::var (root), true);
    presets.clear();
    const char* const utf8 = text.toRawUTF8();
    if (const auto problem = LibraryFile::refusal (utf8, std::strlen (utf8), (int) sounds.size()); problem.isNotEmpty())
    {
        // Refused before anything is written: ADD LIBRARY could not read such a bank back.
        message = "Nothing was exported: ADD LIBRARY could not read this bank back, as it " + problem + ".";
        return false;
    }
    if (! writeReplacing (file, text))
    {
        message = "Could not write the library file.";
        return false;
    }

    message = currentSoundOnly ? juce::String ("Sound saved. Use ADD LIBRARY to install it.")
                               : juce::String ((int) sounds.size()) + " presets exported.";
    return true;
}

bool exportSolvaneLibrary (Synth& processor, const juce::File& file, bool currentSoundOnly, juce::String& message)
{
    return processor.exportLibrary (file, currentSoundOnly, message);
}
