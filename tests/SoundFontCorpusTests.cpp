#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// The fuzz target's own body, compiled here as plain code (no libFuzzer needed).
#include "fuzz/SoundFontFuzz.cpp"

// The fuzz target's body runs here too, on every seed and every crash input kept in the corpus,
// so the normal suite (and its sanitizer run) exercises it without clang.
TEST (SoundFontCorpus, EveryCorpusFileLoadsOrIsRefusedAndPlaysSafely)
{
    // __FILE__ may be relative to the build folder when ccache rewrites paths
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (__FILE__).getSiblingFile ("fuzz").getChildFile ("SoundFont-corpus");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), 0) << file.getFileName();
    }
}
