// libFuzzer target: arbitrary bytes as a preset library file through importSolvaneLibrary.
// Aborts when an import breaks the invariant of checkLibraryImport.

#include "LibraryFuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    InstrumentProcessor synth;
    juce::File file = juce::File::createTempFile (".solvane");

    Fixture()
    {
        // A user sound already present, so a refusal has something to leave alone.
        auto sound = InstrumentProcessor::factoryPatch (123);
        sound.name = "Existing Sound";
        sound.category = "User Sounds";
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (sound);
    }

    ~Fixture() { file.deleteFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;

    if (! fixture.file.replaceWithData (data, size))
        return 0;

    // The first byte chooses the flag too, so both ways of appending are explored.
    const bool skipKnownSounds = size > 0 && (data[0] & 1) != 0;
    const auto failure = checkLibraryImport (fixture.synth, fixture.file, skipKnownSounds);
    if (failure.isNotEmpty())
    {
        std::fprintf (stderr, "library import invariant broken: %s\n", failure.toRawUTF8());
        std::abort();
    }
    return 0;
}
