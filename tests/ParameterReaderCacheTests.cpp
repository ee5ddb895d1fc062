#include "ParameterReaderCache.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The audio thread reads some hundred identifiers per block through the cache: once seen, an
// identifier must not fall out and be searched in the tree again, and a reused buffer must
// never read the value of the identifier it held before.
TEST (ParameterReaderCache, EveryParameterStaysAfterItsFirstReadAndReadsItsOwnValue)
{
    Synth synth;
    ParameterReaderCache cache (synth.parameters);

    // Every identifier from two places, as the instrument and its effects each hold their own
    // literals: a few hundred pointers, as many as the audio thread reads.
    std::vector<juce::String> ids;
    std::vector<std::string> copies;
    for (auto* parameter : synth.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            ids.push_back (withId->paramID);
            copies.push_back (withId->paramID.toStdString());
        }
    ASSERT_GE (ids.size(), 100u);

    const auto readAll = [&]
    {
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const float expected = synth.val (ids[i].toRawUTF8());
            EXPECT_EQ (cache.read (ids[i].toRawUTF8()), expected) << ids[i];
            EXPECT_EQ (cache.read (copies[i].c_str()), expected) << ids[i];
        }
    };
    readAll();
    const int firstPass = cache.misses();
    EXPECT_EQ (firstPass, 2 * (int) ids.size());
    for (int pass = 0; pass < 3; ++pass)
        readAll();
    EXPECT_EQ (cache.misses(), firstPass);
}

TEST (ParameterReaderCache, AReusedBufferAndAnUnknownIdentifierReadCorrectly)
{
    Synth synth;
    synth.parameters.getRawParameterValue ("gain")->store (0.25f);
    synth.parameters.getRawParameterValue ("tone")->store (0.75f);
    ParameterReaderCache cache (synth.parameters);

    char buffer[16];
    std::strcpy (buffer, "gain");
    EXPECT_EQ (cache.read (buffer), 0.25f);
    std::strcpy (buffer, "tone");
    EXPECT_EQ (cache.read (buffer), 0.75f);
    std::strcpy (buffer, "noSuchThing");
    EXPECT_EQ (cache.read (buffer), 0.0f);
}
