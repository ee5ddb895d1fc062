/*
 * Turns stored sounds into the JSON text of a library and puts it on disk. Each sound becomes one
 * object, and the objects go into a list under a root that carries the format tag and version. The
 * finished text must pass the same check the reader applies; only then does writeReplacing touch
 * the disk.
 */
#include "LibraryFile.h"

#include "settings/Parameters.h"
#include "presets/PatchJson.h"
#include "presets/PresetMetadata.h"

juce::var encodeStoredSound (const StoredSound& sound)
{
    auto* preset = new juce::DynamicObject();
    preset->setProperty ("name", KavelPresetMetadata::cleanName (sound.name));
    preset->setProperty ("customEnvelope", sound.customEnvelope);
    preset->setProperty ("editModulation", (double) sound.editModulation);
    preset->setProperty ("sampleProgram", sound.sampleProgram);
    preset->setProperty ("category", sound.category);

    auto* values = new juce::DynamicObject();
    // Values are keyed by parameter identifier, not by position, so the reader can look each one
    // up and leave an absent one at its default.
    for (int i = 0; i < 20; ++i)
        values->setProperty (paramId (soundParams[(size_t) i]), (double) sound.parameters[(size_t) i]);
    preset->setProperty ("parameters", juce::var (values));

    preset->setProperty ("fx", PatchJson::fromMap (sound.fx));
    preset->setProperty ("performance", PatchJson::fromPerformance (sound.performance));
    preset->setProperty ("layers", PatchJson::fromMap (sound.layers));
    preset->setProperty ("arpeggiator", PatchJson::fromMap (sound.arpeggiator));
    // Left out when empty; the reader then keeps what its default record holds.
    if (sound.recordedPresets.isNotEmpty())
        preset->setProperty ("recordedPresets", sound.recordedPresets);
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
        // The stream has its own block because the file must be closed before it is moved over the
        // target.
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;
        const char* utf8 = text.toRawUTF8();
        if (! stream.write (utf8, std::strlen (utf8)))
            return false;
        // Output is buffered, so a full disk may show only when the buffer is flushed; the status
        // is therefore read afterwards.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeSolvaneLibrary (const juce::File& file, const std::vector<StoredSound>& sounds, bool oneSound, juce::String& message)
{
    juce::Array<juce::var> presets;
    presets.ensureStorageAllocated ((int) sounds.size());
    for (const auto& sound : sounds)
        presets.add (encodeStoredSound (sound));

    auto* root = new juce::DynamicObject();
    root->setProperty ("format", LibraryFile::formatTag);
    root->setProperty ("version", LibraryFile::version);
    root->setProperty ("presets", presets);

    const auto text = juce::JSON::toString (juce::var (root), true);
    // Drops the last references to the preset objects before the check makes its own copies of the
    // text.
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

    message = oneSound ? juce::String ("Sound saved. Use ADD LIBRARY to install it.")
                       : juce::String ((int) sounds.size()) + " presets exported.";
    return true;
}

