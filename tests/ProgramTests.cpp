/*
 * Checks the program list the host sees: factory sounds first, user sounds after them, with
 * out-of-range indexes held to the nearest end. The tests add user sounds straight to the library,
 * select programs and read the raw parameter values back. They also pin down what choosing a
 * factory sound resets, which defaults its record carries, and what separate layers and separate
 * instances share.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"

using namespace test;

namespace
{
// Starts from a complete factory record so that fields the tests don't set still hold usable
// values. Slot 2 of the parameters is the one read back as "cut".
InstrumentProcessor::UserPatch userSound (const juce::String& name, const juce::String& category, float cut)
{
    auto sound = InstrumentProcessor::factoryPatch (0);
    sound.name = name;
    sound.category = category;
    sound.parameters[2] = cut;
    return sound;
}

void addUserSounds (InstrumentProcessor& synth, std::initializer_list<InstrumentProcessor::UserPatch> sounds)
{
    // The library is shared with other threads in the running plug-in, so it is changed under its
    // lock here as well.
    const juce::ScopedLock lock (synth.libraryLock);
    for (const auto& s : sounds)
        synth.librarySounds.push_back (s);
}
} // namespace

TEST (Programs, NamesCategoriesAndIndexClamping)
{
    InstrumentProcessor synth;
    EXPECT_EQ (synth.getNumPrograms(), 500);

    struct Case
    {
        int index;
        const char* name;
        const char* category;
    };
    // Indexes below 0 give the first sound and those above 499 the last. The number in a name runs
    // 49 ahead of the index, so 449 is "Mist Drums 0498", while the category changes every 50
    // sounds.
    for (const auto& c : { Case { -5, "Dawn Grand 0049", "Piano Keys Synth" },
                           Case { 0, "Dawn Grand 0049", "Piano Keys Synth" },
                           Case { 50, "Velvet Keys 0099", "Electric Keys" },
                           Case { 400, "Amber Drums 0449", "Log Drums" },
                           Case { 449, "Mist Drums 0498", "Log Drums" },
                           Case { 499, "Silver Lead 0548", "Leads" },
                           Case { 700, "Silver Lead 0548", "Leads" } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (synth.getProgramName (c.index), c.name);
        EXPECT_EQ (synth.getCategory (c.index), c.category);
    }
}

TEST (Programs, UserSoundsFollowTheFactorySoundsWithCleanedNames)
{
    InstrumentProcessor synth;
    addUserSounds (synth, { userSound ("  NUZ - Warm Pad", "Pads", 1000.0f),
                            userSound ("nuz", "Odd", 2000.0f),
                            userSound ("Nuzzle Bass", "Basses", 3000.0f) });
    EXPECT_EQ (synth.getNumPrograms(), 503);

    struct Case
    {
        int index;
        const char* name;
        const char* category;
    };
    // With three user sounds the last index is 502, so 510 lands there. A name that is just the
    // tag comes back empty, but the sound keeps its place and category.
    for (const auto& c : { Case { 500, "Warm Pad", "Pads" },
                           Case { 501, "", "Odd" },
                           Case { 502, "Nuzzle Bass", "Basses" },
                           Case { 510, "Nuzzle Bass", "Basses" } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (synth.getProgramName (c.index), c.name);
        EXPECT_EQ (synth.getCategory (c.index), c.category);
    }

    // Selecting clamps the same way as the lookups: 510 is stored as 502, and the cut of 3000
    // proves that the third user sound was really loaded.
    synth.setCurrentProgram (510);
    EXPECT_EQ (synth.getCurrentProgram(), 502);
    EXPECT_EQ (raw (synth, "cut"), 3000.0f);
}

TEST (Programs, NameCleaningRules)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    for (const auto& c : { Case { "  NUZ - Warm Pad", "Warm Pad" }, Case { "nuz", "" }, Case { "Nuzzle Bass", "Nuzzle Bass" },
                           Case { "nuz_nuz:Deep", "Deep" }, Case { "NUZ.", "" }, Case { "nuzz", "nuzz" },
                           Case { " Plain ", "Plain" } })
        EXPECT_EQ (InstrumentProcessor::cleanPatchName (c.in), c.out) << c.in;
}

TEST (Programs, PatchWritesEverySoundValueAndResetsTheSetup)
{
    InstrumentProcessor synth;
    // Each of these values differs from the one expected after the program change, so a setting
    // the change left alone would fail below.
    setRaw (synth, "polyphony", 5.0f);
    setRaw (synth, "arp", 1.0f);
    setRaw (synth, "playMode", 2.0f);
    for (int k = 1; k < 4; ++k)
        setRaw (synth, "stack" + juce::String (k) + "On", 1.0f);
    setRaw (synth, "fxDriveOn", 1.0f);
    setRaw (synth, "arpGate", 20.0f);
    setRaw (synth, "customEnvelope", 1.0f);

    synth.setCurrentProgram (3);
    EXPECT_EQ (synth.getCurrentProgram(), 3);

    const auto sound = InstrumentProcessor::factoryPatch (3);
    // The first 20 parameters make up the sound itself and must match the factory record; the
    // checks after this loop cover the setup around it, which goes back to fixed values.
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (raw (synth, InstrumentProcessor::parameterId (i)), sound.parameters[(size_t) i], 1e-3f) << InstrumentProcessor::parameterId (i);
    EXPECT_EQ (raw (synth, "polyphony"), 24.0f);
    EXPECT_EQ (raw (synth, "arp"), 0.0f);
    EXPECT_EQ (raw (synth, "playMode"), 0.0f);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (raw (synth, "stack" + juce::String (k) + "On"), 0.0f);
    EXPECT_EQ (raw (synth, "fxDriveOn"), 0.0f);
    EXPECT_EQ (raw (synth, "arpGate"), 80.0f);
    EXPECT_EQ (raw (synth, "customEnvelope"), 0.0f);
    EXPECT_EQ (raw (synth, "sampleProgram"), -1.0f);
}

TEST (Programs, FactoryRecordCarriesTheDefaultMaps)
{
    // Index 250 opens the sixth group of 50, the mallets.
    const auto sound = InstrumentProcessor::factoryPatch (250);
    EXPECT_EQ (sound.category, "Mallets");
    EXPECT_EQ (sound.fx, fxDefaults());
    EXPECT_EQ (sound.layers, layerDefaults());
    EXPECT_EQ (sound.arpeggiator, arpDefaults());
    EXPECT_EQ (sound.parameters[15], 1.0f);
    EXPECT_EQ (sound.parameters[16], 0.55f);
    EXPECT_EQ (sound.parameters[19], 0.0f);
    EXPECT_EQ (layerDefaults().size(), 23u);
    EXPECT_EQ (layerDefaults().at ("stack3Preset"), 24.0f);
    EXPECT_EQ (layerDefaults().at ("stack1Level"), 0.7f);
}

TEST (Programs, EachLayerHasBanksOfItsOwnAndTheFactoryListIsShared)
{
    InstrumentProcessor synth;
    // Starts at 1 because layer 0 of the stack is the one the others are compared with. Slots
    // without a bank are skipped, as two null handles would compare equal and fail for no reason.
    for (int k = 1; k < layerCount; ++k)
        for (size_t b = 0; b < synth.layer.banks.size(); ++b)
        {
            if (synth.stack.layers[(size_t) k].banks[b] != nullptr)
            {
                EXPECT_NE (synth.stack.layers[(size_t) k].banks[b], synth.layer.banks[b]); // a copy of its own, never layer 1's handle
            }
        }
    InstrumentProcessor other;
    // Compares the handles, not the contents: two instances must point at one and the same list.
    EXPECT_EQ (other.factorySounds, synth.factorySounds);
    ASSERT_NE (synth.factorySounds, nullptr);
    EXPECT_EQ (synth.factorySounds->size(), 500u);
}
