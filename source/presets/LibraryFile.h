#pragma once

#include "presets/StoredSound.h"

#include <atomic>
#include <functional>
#include <vector>

// Preset library files (".solvane"): one-line UTF-8 JSON holding a list of stored sounds.

// Writes `sounds` as a library file, replacing `file` only once the whole text is written.
// `oneSound`: the words of the message are those of saving one sound.
bool writeSolvaneLibrary (const juce::File& file, const std::vector<StoredSound>& sounds, bool oneSound, juce::String& message);

// The JSON object of one stored sound in a library file.
juce::var encodeStoredSound (const StoredSound& sound);

// What adding a library file changes, and the factory sounds it is compared with.
struct UserLibrary
{
    juce::CriticalSection& lock;
    std::vector<StoredSound>& sounds;
    std::atomic<int>& revision;                    // counts changes to `sounds`
    std::function<StoredSound (int)> factorySound; // by index
};

// Reads a library file (".solvane" or ".json") and appends its presets to the user library.
// A file with any problem is refused as a whole: the user library stays as it was and
// `message` names the problem. Values outside a parameter's range are kept as stored; they
// are clamped when the sound is applied.
//
// skipKnownSounds: true leaves out every preset identical to a factory sound or to a sound
// already in the user library (or earlier in the same file). There is no way to delete user
// sounds, so adding the same file twice, or a bank export that repeats the factory sounds,
// must not flood the library with copies; the editor passes true. False appends the file
// exactly as it is, so preset i of the file becomes sound 500 + old count + i (the command
// line tools rely on that).
bool importSolvaneLibrary (UserLibrary library, const juce::File& file, juce::String& message, bool skipKnownSounds);

// True when every field of the two records is equal.
bool sameSound (const StoredSound& a, const StoredSound& b);

namespace LibraryFile
{
inline const char* const formatTag = "SolvaneLibrary";
constexpr int version = 1;
constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024; // a real preset takes about 4.5 kB
constexpr int maxPresets = 10000;

// Why the reader would refuse a library text of `presetCount` presets before reading its
// presets (too large, too many presets or values); empty when it would read it. The writer
// asks the same question, so every file it writes is one the reader takes.
juce::String refusal (const char* utf8, size_t size, int presetCount);
} // namespace LibraryFile
