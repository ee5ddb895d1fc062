#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The fuzz target's own body, compiled here as plain code (no libFuzzer needed).
#include "fuzz/SoundFontFuzz.cpp"

namespace
{
constexpr float maxPeak = 8.0f;
}

// The fuzz target's body runs here too, on every seed and every crash input kept in the corpus,
// so the normal suite (and its sanitizer run) exercises it without clang.
TEST (SoundFontCorpus, EveryCorpusFileLoadsOrIsRefusedAndPlaysSafely)
{
    // __FILE__ may be relative to the build folder when ccache rewrites paths
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (__FILE__).getSiblingFile ("fuzz").getChildFile ("SoundFont-corpus");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();
    int loaded = 0;
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Whatever a file holds, what it plays is finite and within what six full-velocity notes
        // at -6 dB can add up to.
        bool finite = true;
        float loudest = 0.0f;
        loaded += playSoundFontBytes (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize(), [&] (const float* block)
        {
            for (int i = 0; i < 2 * 512; ++i)
            {
                finite = finite && std::isfinite (block[i]);
                loudest = std::max (loudest, std::abs (block[i]));
            }
        }) ? 1 : 0;
        EXPECT_TRUE (finite) << file.getFileName();
        EXPECT_LE (loudest, maxPeak) << file.getFileName();
    }
    EXPECT_GT (loaded, 0) << "no corpus file loads: the playing part is never exercised";
}
