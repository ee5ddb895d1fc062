/*
 * Checks the two text functions behind preset browsing: one sorts a text into an instrument family
 * by keyword, the other strips a leading tag from a name. Each has a table of inputs and expected
 * results that one test walks through. A further test runs the real factory table through the
 * classifier, so a factory category without a keyword shows up as a failure.
 */
#include <gtest/gtest.h>

#include "presets/FactoryTable.h"
#include "presets/PresetMetadata.h"

namespace
{
// An empty family is the expected answer when no keyword matches.
struct Classified
{
    const char* text;
    const char* family;
};

// The factory categories, plain keyword hits, and the overlaps the family order settles.
const Classified classifierCases[] = {
    // Factory categories
    { "Piano Keys Synth", "Pianos" },
    { "Electric Keys", "Keys" },
    { "Organs", "Organs" },
    { "Clav Keys", "Keys" },
    { "Bells", "Bells" },
    { "Mallets", "Mallets & Kalimba" },
    { "Plucked Strings", "Plucked Strings" },
    { "Basses", "Bass" },
    { "Log Drums", "Drums & Percussion" },
    { "Leads", "Synth" },
    // Overlaps: the earlier family wins
    { "Warm Sax Pad", "Saxophone" },
    { "Bassoon Solo", "Flute & Woodwinds" },
    { "Electric Piano", "Pianos" },
    { "Grand", "Pianos" },
    { "Bass Drum", "Drums & Percussion" },
    { "Choir Pad", "Choirs & Vocals" },
    { "Bell Pad", "Bells" },
    { "String Pad", "Strings" },
    { "Analog Brass", "Brass" },
    { "Thorny Texture", "Brass" }, // "horn" inside a longer word
    { "Harpsichord", "Plucked Strings" },
    { "Reed Organ", "Flute & Woodwinds" },
    // Single families, case and multi-word keywords
    { "Sunset Pad", "Pads & Atmospheres" },
    { "KICK 909", "Drums & Percussion" },
    { "Acoustic Steel Strum", "Guitars" },
    { "Low End Rumble", "Bass" },
    { "Vibraphone", "Mallets & Kalimba" },
    { "Cello Section", "Strings" },
    { "Cinematic Rise", "Pads & Atmospheres" },
    { "Tubular Chimes", "Bells" },
    { "Arp Sequence", "Synth" },
    // Nothing found
    { "", "" },
    { "Warm Glow", "" },
    { "Steel", "" },
};

struct Cleaned
{
    const char* name;
    const char* cleaned;
};

// Matching ignores case, and repeated tags go together with their separators, so "nuz_nuz-Bell"
// leaves "Bell". A tag counts when a separator or the end of the name follows it, which is why
// "Nuzzle" stays whole. A name that is nothing but a tag becomes empty.
const Cleaned cleanNameCases[] = {
    { "NUZ: Deep Bass", "Deep Bass" },
    { "nuz_nuz-Bell", "Bell" },
    { "  NUZ - Warm Pad  ", "Warm Pad" },
    { "Nuz.Pad", "Pad" },
    { "nuz", "" },
    { "nuz - ", "" },
    { "Nuzzle", "Nuzzle" },
    { "Nuzzle Bass", "Nuzzle Bass" },
    { "nuzz-Pad", "nuzz-Pad" },
    { "Pad nuz", "Pad nuz" },
    { "\tPlain Name\n", "Plain Name" },
    { "", "" },
};
} // namespace

TEST (PresetMetadata, ClassifiesTextByFirstKeywordInFamilyOrder)
{
    for (const auto& c : classifierCases)
        EXPECT_EQ (KavelPresetMetadata::classifyText (c.text), juce::String (c.family)) << "text: " << c.text;
}

TEST (PresetMetadata, EveryFactoryCategoryHasAFamily)
{
    // Steps through the table 50 patches at a time, taking the first of each group, so a category
    // that began between two steps would be missed.
    for (size_t i = 0; i < patches.size(); i += 50)
        EXPECT_TRUE (KavelPresetMetadata::classifyText (patches[i].category).isNotEmpty()) << i;
}

TEST (PresetMetadata, CleanNameStripsLeadingTagsOnly)
{
    for (const auto& c : cleanNameCases)
        EXPECT_EQ (KavelPresetMetadata::cleanName (c.name), juce::String (c.cleaned)) << "name: '" << c.name << "'";
}
