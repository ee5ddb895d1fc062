/*
 * Copies the sounds and the revision, runs the import, copies the sounds again and compares the
 * two copies. The checks run in order and the first broken rule comes back as text, so later ones
 * can rely on the earlier ones.
 */
#pragma once

#include "plugin/InstrumentProcessor.h"
#include "presets/LibraryFile.h"

#include <cmath>
#include <vector>

// The invariant the library fuzzer and the corpus test both check: an import either adds
// sound, complete records after the existing ones, or refuses and changes nothing. Leaves the
// library as it found it. Returns an empty string when the invariant holds.
inline juce::String checkLibraryImport (InstrumentProcessor& synth, const juce::File& file, bool skipKnownSounds)
{
    std::vector<InstrumentProcessor::UserPatch> before;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        before = synth.librarySounds;
    }
    // Read anew on each call, since restoring the sounds below does not wind the revision back.
    const int revision = synth.libraryRevision.load();

    juce::String message;
    const bool ok = importSolvaneLibrary (synth, file, message, skipKnownSounds);

    std::vector<InstrumentProcessor::UserPatch> after;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        after = synth.librarySounds;
        // Restored ahead of the checks, so that an early return also leaves the old sounds in
        // place.
        synth.librarySounds = before;
    }

    // Required on success as well as on refusal.
    if (message.isEmpty())
        return "no message";
    // Keeps after[i] within bounds in the loop below.
    if (after.size() < before.size())
        return "sounds were removed";
    for (size_t i = 0; i < before.size(); ++i)
        if (! sameSound (before[i], after[i]))
            return "an existing sound changed";

    if (! ok)
    {
        if (after.size() != before.size())
            return "a refused file added sounds: " + message;
        if (synth.libraryRevision.load() != revision)
            return "a refused file raised the library revision";
        return {};
    }

    // An accepted import may add nothing, and then the revision must stay put: 1 sound before and
    // 3 after with an unchanged revision gives true != false and fails.
    if ((after.size() > before.size()) != (synth.libraryRevision.load() != revision))
        return "the revision does not follow the library";

    const auto finite = [] (float v) { return std::isfinite (v); };
    for (size_t i = before.size(); i < after.size(); ++i)
    {
        const auto& sound = after[i];
        // Only this value has a range, 0 to 1; the others need only be finite.
        bool allFinite = finite (sound.editModulation) && sound.editModulation >= 0.0f && sound.editModulation <= 1.0f;
        for (float v : sound.parameters)
            allFinite = allFinite && finite (v);
        for (float v : sound.performance)
            allFinite = allFinite && finite (v);
        for (const auto* map : { &sound.fx, &sound.layers, &sound.arpeggiator })
            for (const auto& entry : *map)
                allFinite = allFinite && finite (entry.second);
        if (! allFinite)
            return "an added sound holds a value that is not a usable number";
    }
    return {};
}
