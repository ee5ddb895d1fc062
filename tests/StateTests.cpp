/*
 * Checks how InstrumentProcessor writes its state as JUCE binary XML and what it makes of states
 * it reads back. The helpers turn an instrument into a block or an XML tree and back, so a test
 * can save, alter the document, restore it and compare allValues() snapshots. The tests cover
 * intact round trips, states from builds with fewer parameters or sounds, damaged or malformed
 * documents, and the calls hosts make around a restore. Program numbers run through all of them: 0
 * to 499 are factory sounds, and user sounds follow from 500 in library order.
 */
#include <gtest/gtest.h>

#include "JuceAssertions.h"

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"

#include <thread>

using namespace test;

namespace
{
juce::MemoryBlock save (InstrumentProcessor& synth)
{
    juce::MemoryBlock block;
    synth.getStateInformation (block);
    return block;
}

// Gives null when the block cannot be read back as XML.
std::unique_ptr<juce::XmlElement> savedXml (InstrumentProcessor& synth)
{
    const auto block = save (synth);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Goes through the binary form, so an edited tree takes the same path into the instrument as a
// block from a host.
void restore (InstrumentProcessor& synth, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    synth.setStateInformation (block.getData(), (int) block.getSize());
}

// A snapshot by parameter ID, in the parameters' own units rather than 0 to 1. Comparing two of
// them is exact, with no tolerance, and covers each ranged parameter at once.
std::map<juce::String, float> allValues (InstrumentProcessor& synth)
{
    std::map<juce::String, float> values;
    for (auto* p : synth.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->paramID] = raw (synth, ranged->paramID);
    return values;
}

InstrumentProcessor::UserPatch userSound (const juce::String& name)
{
    // Starts from a factory sound and then changes something in each group of fields, so that a
    // group lost on the way through a save shows up as a difference.
    auto sound = InstrumentProcessor::factoryPatch (321);
    sound.name = name;
    sound.category = "User Sounds";
    sound.customEnvelope = true;
    sound.editModulation = 0.3f;
    sound.performance = { 2.0f, 6.0f, 120.0f };
    sound.layers["stack2On"] = 1.0f;
    sound.arpeggiator["arpStep3Pitch"] = 7.0f;
    sound.fx["fxDelayMs"] = 512.5f;
    // Index 2 is the place of "cut": BadFieldsAreSkippedOneByOne reads the preset's cut attribute
    // back from it.
    sound.parameters[2] = 1234.5f;
    return sound;
}

// Appends straight to the library under its lock. On an empty library, "User 0" becomes program
// 500, "User 1" program 501 and so on; the current program does not change.
void addUserSounds (InstrumentProcessor& synth, int count)
{
    const juce::ScopedLock lock (synth.libraryLock);
    for (int i = 0; i < count; ++i)
        synth.librarySounds.push_back (userSound ("User " + juce::String (i)));
}

// A state as an older build wrote it: only the listed parameters.
std::unique_ptr<juce::XmlElement> stateWith (std::initializer_list<std::pair<const char*, float>> params,
                                             int program = 0, int presetCount = 500)
{
    auto xml = std::make_unique<juce::XmlElement> ("KavelLite");
    xml->setAttribute ("factoryProgram", program);
    // The reader needs the writer's factory count to tell a user sound from a factory sound, as
    // ProgramIsClampedAndFollowsTheSavedFactoryCount shows.
    xml->setAttribute ("factoryPresetCount", presetCount);
    for (const auto& [id, value] : params)
    {
        auto* param = xml->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    return xml;
}
} // namespace

TEST (State, RoundTripRestoresParametersProgramPropertiesAndLibrary)
{
    InstrumentProcessor a;
    addUserSounds (a, 2);
    // The program is chosen before the edits because choosing it loads that sound's values, which
    // would overwrite them.
    a.setCurrentProgram (501);
    setRaw (a, "cut", 4321.0f);
    setRaw (a, "stack3Pan", -0.4f);
    setRaw (a, "fxVerbSize", 0.3f);
    setRaw (a, "arpStep9Velocity", 42.0f);
    a.editorWidth.store (1500);
    a.setRackSlots ("6,-1,3");
    const auto block = save (a);

    InstrumentProcessor b;
    // Read before the restore, since a new library has to change the revision, by whatever amount.
    const int revision = b.libraryRevision.load();
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (b.getCurrentProgram(), 501);
    EXPECT_EQ (b.editorWidth.load(), 1500);
    EXPECT_EQ (b.getRackSlots(), "6,-1,3");
    EXPECT_NE (b.libraryRevision.load(), revision);
    // Stops the test here if the two sounds did not arrive, because the lines below look them up
    // by number.
    ASSERT_EQ (b.getNumPrograms(), 502);
    EXPECT_EQ (b.getProgramName (501), "User 1");

    const auto original = a.libraryPatch (500);
    const auto restored = b.libraryPatch (500);
    EXPECT_EQ (restored.name, original.name);
    EXPECT_EQ (restored.category, original.category);
    EXPECT_EQ (restored.parameters, original.parameters);
    EXPECT_EQ (restored.fx, original.fx);
    EXPECT_EQ (restored.layers, original.layers);
    EXPECT_EQ (restored.arpeggiator, original.arpeggiator);
    EXPECT_EQ (restored.performance, original.performance);
    EXPECT_EQ (restored.customEnvelope, original.customEnvelope);
    EXPECT_EQ (restored.editModulation, original.editModulation);
    EXPECT_EQ (restored.sampleProgram, original.sampleProgram);

    // Saving again writes the same document.
    EXPECT_TRUE (savedXml (b)->isEquivalentTo (savedXml (a).get(), false));
}

TEST (State, SavedDocumentLayout)
{
    InstrumentProcessor synth;
    auto xml = savedXml (synth);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KavelLite"));
    EXPECT_EQ (xml->getIntAttribute ("factoryProgram", -1), 0);
    EXPECT_EQ (xml->getIntAttribute ("factoryPresetCount"), 500);
    auto* library = xml->getChildByName ("ImportedLibrary");
    ASSERT_NE (library, nullptr) << "an empty library is still written";
    EXPECT_EQ (library->getNumChildElements(), 0);
    // The library has to be the last child, after the parameters.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), library);

    addUserSounds (synth, 1);
    // Assigning the new tree deletes the first one, so `library` must not be used from here on.
    xml = savedXml (synth);
    auto* preset = xml->getChildByName ("ImportedLibrary")->getChildByName ("Preset");
    ASSERT_NE (preset, nullptr);
    // The positions pin the order in which attributes are written. Adding or moving one ahead of
    // these shifts the numbers and fails the test, as does a change in how the layers (one line)
    // or the effects (several lines) are laid out.
    EXPECT_EQ (preset->getAttributeName (0), "name");
    EXPECT_EQ (preset->getAttributeName (5), "layers");
    EXPECT_FALSE (preset->getStringAttribute ("layers").containsChar ('\n'));
    EXPECT_TRUE (preset->getStringAttribute ("fx").containsChar ('\n'));
    EXPECT_EQ (preset->getAttributeName (9), "engine");
    EXPECT_EQ (preset->getAttributeName (28), "arp");
}

TEST (State, OlderStatesGainDefaults)
{
    InstrumentProcessor synth;
    // These are moved away from their defaults first. Otherwise a restore that left absent
    // parameters alone would pass as well.
    setRaw (synth, "polyphony", 3.0f);
    setRaw (synth, "arpRate", 5.0f);
    setRaw (synth, "arpStep4On", 0.0f);
    setRaw (synth, "fxDelayOn", 0.0f);
    setRaw (synth, "stack2Preset", 99.0f);
    setRaw (synth, "customEnvelope", 1.0f);

    restore (synth, *stateWith ({ { "cut", 999.0f } }));

    EXPECT_EQ (raw (synth, "cut"), 999.0f);
    struct Expect
    {
        const char* id;
        float value;
    };
    // Each of these is absent from the restored state, so each must come back at its default,
    // whether or not it was changed above.
    for (const auto& e : { Expect { "polyphony", 24 }, Expect { "playMode", 0 }, Expect { "portamento", 0 },
                           Expect { "arpRate", 2 }, Expect { "arpLength", 16 }, Expect { "arpGate", 80 },
                           Expect { "arpStep4On", 1 }, Expect { "arpStep15Pitch", 0 }, Expect { "arpStep7Velocity", 100 },
                           Expect { "fxDelayOn", 1 }, Expect { "fxVerbOn", 1 }, Expect { "fxDriveOn", 0 },
                           Expect { "stack2Preset", 12 }, Expect { "stack0On", 1 }, Expect { "customEnvelope", 0 } })
        EXPECT_EQ (raw (synth, e.id), e.value) << e.id;
}

TEST (State, ProgramIsClampedAndFollowsTheSavedFactoryCount)
{
    struct Case
    {
        int program, presetCount, userSounds, expected;
    };
    // A number at or above the saved factory count means a user sound: 402 of 400 is the third
    // one, which is now 500 + 2 = 502. The result is then limited to the programs that exist. 505
    // of 500 with three sounds becomes 502, and with none 499; -7 becomes 0, and two billion with
    // one sound becomes 500. Below the saved count, as with 399 of 400, the number stays as it is.
    for (const auto& c : { Case { 505, 500, 6, 505 }, Case { 505, 500, 3, 502 }, Case { 505, 500, 0, 499 },
                           Case { 402, 400, 3, 502 }, Case { 402, 400, 0, 499 }, Case { 399, 400, 0, 399 },
                           Case { -7, 500, 0, 0 }, Case { 2000000000, 500, 1, 500 } })
    {
        SCOPED_TRACE (juce::String (c.program) + " of " + juce::String (c.presetCount));
        // A real save supplies the library; the two attributes are then overwritten to play the
        // part of another build.
        InstrumentProcessor source;
        addUserSounds (source, c.userSounds);
        auto xml = savedXml (source);
        xml->setAttribute ("factoryProgram", c.program);
        xml->setAttribute ("factoryPresetCount", c.presetCount);

        InstrumentProcessor synth;
        restore (synth, *xml);
        EXPECT_EQ (synth.getCurrentProgram(), c.expected);
    }
}

TEST (State, ForeignOrBrokenBlocksChangeNothing)
{
    InstrumentProcessor synth;
    addUserSounds (synth, 2);
    setRaw (synth, "cut", 777.0f);
    synth.setCurrentProgram (7);
    // Set after the program change, so the values are not just those program 7 loads, and a stray
    // reload of the program would be noticed.
    setRaw (synth, "wave", 2.0f);
    const auto before = allValues (synth);

    // Well-formed and complete; the root's name is the one thing wrong with it.
    auto foreign = stateWith ({ { "cut", 100.0f } });
    foreign->setTagName ("SomethingElse");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (*foreign, foreignBlock);

    // The header survives the cut, but the length it gives now runs past the end of the data and
    // the XML breaks off in the middle.
    juce::MemoryBlock truncated = save (synth);
    truncated.setSize (truncated.getSize() / 2);

    const char garbage[] = "\x00\x01 not a state at all \xff\xfe";
    // The stream trims the block to the bytes written when it is destroyed, hence the inner scope
    // before the block is used.
    juce::MemoryBlock wrappedNonsense;
    {
        // Right magic number, nonsense text.
        juce::MemoryOutputStream out (wrappedNonsense, false);
        out.writeInt (0x21324356);
        out.writeInt (10);
        out.write ("<<<<<>>>>>", 10);
        out.writeByte (0);
    }

    for (const auto* block : { &foreignBlock, &truncated, &wrappedNonsense })
    {
        synth.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_EQ (allValues (synth), before);
    }
    // An array rather than a pointer, so sizeof gives the whole length even though the first byte
    // is zero.
    synth.setStateInformation (garbage, (int) sizeof (garbage));
    synth.setStateInformation (nullptr, 0);
    EXPECT_EQ (allValues (synth), before);
    EXPECT_EQ (synth.getCurrentProgram(), 7);
    // The library must survive too: 500 factory sounds and the two added above.
    EXPECT_EQ (synth.getNumPrograms(), 502);
}

TEST (State, BadFieldsAreSkippedOneByOne)
{
    InstrumentProcessor synth;
    setRaw (synth, "cut", 777.0f);
    setRaw (synth, "tone", 0.3f);

    // 1e30 is a valid number outside the range, so it is clamped, unlike the unreadable values
    // below, which are skipped.
    auto xml = stateWith ({ { "wave", 2.0f }, { "detune", 1e30f } });
    // A value that is not a number leaves that parameter alone.
    auto* bad = xml->createNewChildElement ("PARAM");
    // A parameter that is present but unreadable keeps its current value, here 777. That differs
    // from an absent one, which goes to its default.
    bad->setAttribute ("id", "cut");
    bad->setAttribute ("value", "loud");
    auto* nan = xml->createNewChildElement ("PARAM");
    nan->setAttribute ("id", "tone");
    nan->setAttribute ("value", "nan");

    auto* library = xml->createNewChildElement ("ImportedLibrary");
    auto* good = library->createNewChildElement ("Preset");
    good->setAttribute ("name", "Kept");
    good->setAttribute ("cut", 2222.0);
    // One number and one string in the same object: the first must be kept although the second is
    // dropped.
    good->setAttribute ("fx", "{ \"fxDelayMs\": 640, \"fxDriveOn\": \"yes\" }");
    auto* broken = library->createNewChildElement ("Preset");
    broken->setAttribute ("name", "Broken Json");
    // JSON that breaks off costs the whole field, even the entry that was complete, and the layers
    // fall back to layerDefaults().
    broken->setAttribute ("layers", "{ \"stack1On\": 1, ");
    // Valid JSON of the wrong kind, an array, is not taken for the performance values either.
    broken->setAttribute ("performance", "[1, 2, 3]");
    broken->setAttribute ("cut", "very");
    // Too large for a double, so it has no usable value and the sound ends up with -1.
    broken->setAttribute ("sampleProgram", "1e400");
    library->createNewChildElement ("NotAPreset");

    restore (synth, *xml);

    EXPECT_EQ (raw (synth, "wave"), 2.0f);
    EXPECT_EQ (raw (synth, "detune"), 30.0f) << "absurd numbers are clamped to the range";
    EXPECT_EQ (raw (synth, "cut"), 777.0f);
    EXPECT_FLOAT_EQ (raw (synth, "tone"), 0.3f);

    // 500 + 2: the sound with broken fields still counts, while the element that is not a Preset
    // does not.
    ASSERT_EQ (synth.getNumPrograms(), 502);
    const auto kept = synth.libraryPatch (500);
    EXPECT_EQ (kept.name, "Kept");
    EXPECT_EQ (kept.parameters[2], 2222.0f);
    EXPECT_EQ (kept.fx.at ("fxDelayMs"), 640.0f);
    EXPECT_EQ (kept.fx.count ("fxDriveOn"), 0u) << "a non-number entry is skipped";

    // Preset fields that cannot be read take their values from factory sound 0, so that is what
    // the broken sound is compared with.
    const auto fallback = InstrumentProcessor::factoryPatch (0);
    const auto brokenSound = synth.libraryPatch (501);
    EXPECT_EQ (brokenSound.name, "Broken Json");
    EXPECT_EQ (brokenSound.layers, layerDefaults());
    EXPECT_EQ (brokenSound.performance, fallback.performance);
    EXPECT_EQ (brokenSound.parameters[2], fallback.parameters[2]);
    EXPECT_EQ (brokenSound.sampleProgram, -1);
}

TEST (State, HostEchoOfARestoredUserProgramDoesNotOverwriteTheRestoredValues)
{
    InstrumentProcessor source;
    addUserSounds (source, 3);
    source.setCurrentProgram (502);
    // An edit on top of program 502. If the program were loaded again after the restore, this
    // value would be lost.
    setRaw (source, "cut", 4444.0f);
    const auto block = save (source);

    struct Case
    {
        std::vector<int> hostCalls;
        int expectedProgram;
        float expectedCut;
    };
    const auto lastFactoryCut = InstrumentProcessor::factoryPatch (499).parameters[2];
    // 499 is the last factory sound, the number a host sends when it limits 502 to the programs it
    // knows. One such call straight after a restore is dropped; a second one, or a first call with
    // another number such as 10, loads that program and its cut.
    for (const auto& c : { Case { { 499 }, 502, 4444.0f },          // the clamped echo is ignored
                           Case { { 499, 499 }, 499, lastFactoryCut }, // a real choice afterwards works
                           Case { { 10 }, 10, InstrumentProcessor::factoryPatch (10).parameters[2] } })
    {
        // A new instrument for each case, because the echo is ignored once per restore and an
        // earlier case would use that up.
        InstrumentProcessor synth;
        synth.setStateInformation (block.getData(), (int) block.getSize());
        for (int program : c.hostCalls)
            synth.setCurrentProgram (program);
        EXPECT_EQ (synth.getCurrentProgram(), c.expectedProgram);
        EXPECT_NEAR (raw (synth, "cut"), c.expectedCut, 0.01f);
    }
}

TEST (State, ParametersMissingFromAStateTakeTheirDefaultAndAreSavedWithIt)
{
    // A state that lacks a parameter which already sits at its default used to come back
    // without a value for it, so loading that save elsewhere left the parameter as it was.
    InstrumentProcessor a;
    // The state names program 3 but gives a value for wave alone, so the remaining parameters have
    // to be filled in with defaults.
    restore (a, *stateWith ({ { "wave", 2.0f } }, 3));
    const auto saved = savedXml (a);
    ASSERT_NE (saved, nullptr);
    for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (param->hasAttribute ("value")) << param->getStringAttribute ("id");

    InstrumentProcessor b;
    // Moved off their defaults so that a PARAM saved without a value would leave a trace here,
    // such as cut staying at 1000.
    setRaw (b, "cut", 1000.0f);
    setRaw (b, "octave", 3.0f);
    setRaw (b, "arp", 1.0f);
    restore (b, *saved);
    EXPECT_EQ (allValues (b), allValues (a));
    // 2600 is the default for cut: the first restore filled it in, and the save then carried it to
    // this instrument as a written value.
    EXPECT_EQ (raw (b, "cut"), 2600.0f);
    EXPECT_EQ (raw (b, "wave"), 2.0f);
}

TEST (State, OutOfRangeOrBetweenStepValuesAreSavedAsTheValueHeld)
{
    // The parameters clamp and round what a state gives them; the next save must say so
    // rather than repeat the foreign number.
    InstrumentProcessor a;
    // One value for each way of being changed: 1000 is cut to the maximum of 24, 5 is raised to
    // the minimum of 80, 2.6 rounds to 3 and 0.7 to 1. The pan of -0.25 is legal and has to come
    // through untouched.
    restore (a, *stateWith ({ { "polyphony", 1000.0f }, { "octave", 2.6f }, { "arp", 0.7f }, { "cut", 5.0f }, { "stack1Pan", -0.25f } }));
    const auto saved = savedXml (a);
    ASSERT_NE (saved, nullptr);
    std::map<juce::String, double> values;
    for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    EXPECT_EQ (values["polyphony"], 24.0);
    EXPECT_EQ (values["octave"], 3.0);
    EXPECT_EQ (values["arp"], 1.0);
    EXPECT_EQ (values["cut"], 80.0);
    EXPECT_EQ (values["stack1Pan"], -0.25);
    // The tolerance grows with the value, since a float written as text is exact to a number of
    // digits rather than to a fixed amount: 0.0008 is allowed at 80, and 0.00001 for values up to
    // 1.
    for (const auto& [id, value] : values)
        EXPECT_NEAR (value, raw (a, id), 1.0e-5 * juce::jmax (1.0, std::abs (value))) << id;
}

TEST (State, RepeatedParametersAndLibrariesAreReadOnceAndNotCarriedAlong)
{
    // Found by the state fuzzer: a second PARAM of an identifier, or a second library, stayed
    // in the tree unread and took over at the next restore of the saved state.
    auto xml = stateWith ({ { "arp", 1.0f }, { "cut", 1234.5f } });
    // The second entry for arp disagrees with the first. The first one counts, so arp has to end
    // at 1.
    auto* repeat = xml->createNewChildElement ("PARAM");
    repeat->setAttribute ("id", "arp");
    repeat->setAttribute ("value", -7.0);
    xml->createNewChildElement ("ImportedLibrary")->createNewChildElement ("Preset")->setAttribute ("name", "First");
    xml->createNewChildElement ("ImportedLibrary")->createNewChildElement ("Preset")->setAttribute ("name", "Second");

    InstrumentProcessor a;
    restore (a, *xml);
    EXPECT_EQ (raw (a, "arp"), 1.0f);
    // 500 + 1: the two libraries are not joined, and the second one is left out.
    ASSERT_EQ (a.getNumPrograms(), 501);
    EXPECT_EQ (a.getProgramName (500), "First");

    const auto saved = savedXml (a);
    ASSERT_NE (saved, nullptr);
    // Counted in the saved tree, because leftovers would not show in the values of this
    // instrument, only in the next one that loads the save.
    int arpParams = 0, libraries = 0;
    for (auto* child : saved->getChildIterator())
    {
        arpParams += child->hasTagName ("PARAM") && child->getStringAttribute ("id") == "arp" ? 1 : 0;
        libraries += child->hasTagName ("ImportedLibrary") ? 1 : 0;
    }
    EXPECT_EQ (arpParams, 1);
    EXPECT_EQ (libraries, 1);

    InstrumentProcessor b;
    restore (b, *saved);
    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (b.getProgramName (500), "First");
}

namespace
{
// Text stored the way the framework stores XML state: magic number, length, text, zero byte.
juce::MemoryBlock wrappedText (const std::string& text)
{
    // Built from raw bytes, since the malformed texts used below could not be produced from an
    // XmlElement.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts the closing zero byte, so a text of four characters is stored with a
    // length of 5.
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}
} // namespace

TEST (State, MalformedDocumentsAreRefusedBeforeTheXmlReaderSeesThem)
{
    // Found by the state fuzzer: JUCE's reader loops forever on the first, reads past the end
    // on the second and runs out of stack on the deep one.
    std::string deep = "<KavelLite>";
    // Half a million open tags make about 1.5 MB of text, deep enough to exhaust the stack of a
    // reader that calls itself for each level.
    for (int i = 0; i < 500000; ++i)
        deep += "<a>";

    const std::pair<const char*, std::string> cases[] = {
        { "instruction inside content", "<KavelLite><?t?>a" },
        { "malformed UTF-8", "<KavelLite><PARAM id=\"\xf1rp\" value=\"1\"/></KavelLite>" },
        { "nesting too deep", deep },
        { "end tag of another element", "<KavelLite><PARAM id=\"cut\" value=\"100\"></KavelLite>" },
        { "unclosed root", "<KavelLite><PARAM id=\"cut\" value=\"100\"/>" },
        { "unknown entity", "<KavelLite><PARAM id=\"cut&foo;\" value=\"100\"/></KavelLite>" },
        { "character reference to zero", "<KavelLite><PARAM id=\"cut&#0;\" value=\"100\"/></KavelLite>" },
        { "document type", "<!DOCTYPE KavelLite [<!ENTITY e \"x\">]><KavelLite/>" },
        { "text after the root", "<KavelLite/>more" },
        { "unquoted attribute", "<KavelLite><PARAM id=cut value=\"100\"/></KavelLite>" },
        { "attribute run into the name", "<KavelLite><PARAM id=\"cut\"value=\"100\"/></KavelLite>" },
        { "unterminated comment", "<KavelLite><!-- </KavelLite>" },
    };

    // One instrument serves all cases, so a refused document must also leave nothing behind that
    // would affect the next.
    InstrumentProcessor synth;
    setRaw (synth, "cut", 777.0f);
    synth.setCurrentProgram (7);
    // Taken after the program change, which loads values of its own.
    const auto before = allValues (synth);
    for (const auto& [what, text] : cases)
    {
        const auto block = wrappedText (text);
        synth.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (synth), before) << what;
        EXPECT_EQ (synth.getCurrentProgram(), 7) << what;
    }
}

TEST (State, PlainXmlInEveryLayoutTheWriterMayUseIsRead)
{
    // Between them the texts use both kinds of quotes, both kinds of line ends, a tab between
    // attributes and a space inside the end tag. None gives a factoryPresetCount, and program 3
    // must still be read as 3.
    const std::pair<const char*, std::string> cases[] = {
        { "one line", "<KavelLite factoryProgram=\"3\"><PARAM id=\"cut\" value=\"1234.5\"/></KavelLite>" },
        { "declaration, comment and indentation",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- saved -->\r\n<KavelLite factoryProgram='3'>\n"
          "  <PARAM id=\"cut\"\tvalue=\"1234.5\" />\n</KavelLite >\n" },
        { "entities and text",
          "<KavelLite factoryProgram=\"3\">notes &amp; text<PARAM id=\"cut\" value=\"1234.5\"/>"
          "<ImportedLibrary><Preset name=\"A &amp; B &lt;&#233;&#x4E2D;&gt;&quot;&apos;\"/></ImportedLibrary></KavelLite>" },
    };
    // JUCE asserts on text inside a value tree's XML, which it then skips.
    const test::ExpectJuceAssertions textInTheTree;
    for (const auto& [what, text] : cases)
    {
        InstrumentProcessor synth;
        const auto block = wrappedText (text);
        synth.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (raw (synth, "cut"), 1234.5f) << what;
        EXPECT_EQ (synth.getCurrentProgram(), 3) << what;
    }

    InstrumentProcessor synth;
    // The last text is loaded once more, this time to look at the library sound it carries.
    const auto block = wrappedText (cases[2].second);
    synth.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_EQ (synth.getNumPrograms(), 501);
    // The two character references, decimal 233 and hexadecimal 4E2D, become two and three UTF-8
    // bytes. The explicit UTF-8 pointer is needed because a juce::String takes a plain literal as
    // ASCII.
    EXPECT_EQ (synth.librarySounds[0].name, juce::CharPointer_UTF8 ("A & B <\xc3\xa9\xe4\xb8\xad>\"'"));
}

TEST (State, RestoreBringsBackEveryParameterWhateverItHeldBefore)
{
    // A host's state check: save, move every parameter (program included) to random values,
    // restore, and read every parameter back as the host sees it.
    for (const int seed : { 1, 3, 0x1ef896 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        InstrumentProcessor synth;
        // The program comes first because choosing it loads a whole sound; the random values then
        // go on top. The generator is shared by reference, so each call gives new values while a
        // given seed repeats the same run.
        const auto randomise = [&]
        {
            synth.setCurrentProgram (random.nextInt (InstrumentProcessor::factoryCount));
            for (auto* p : synth.getParameters())
                p->setValueNotifyingHost (random.nextFloat());
        };
        randomise();
        const auto block = save (synth);
        // A switch, choice or whole number is saved as the step it plays.
        std::vector<float> saved;
        // One entry per parameter in the order of getParameters(), since the loop below finds them
        // by index. Converting there and back snaps the value: a switch sitting at 0.7 is expected
        // to return as 1.
        for (auto* p : synth.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            saved.push_back (ranged->convertTo0to1 (ranged->convertFrom0to1 (p->getValue())));
        }
        const auto savedValues = allValues (synth);
        const int savedProgram = synth.getCurrentProgram();

        // Restores the same block over three different random states, so a parameter that keeps
        // something of its former value is likely to show.
        for (int round = 0; round < 3; ++round)
        {
            randomise();
            synth.setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (synth.getCurrentProgram(), savedProgram);
            EXPECT_EQ (allValues (synth), savedValues);
            for (size_t i = 0; i < saved.size(); ++i)
                EXPECT_NEAR (synth.getParameters()[(int) i]->getValue(), saved[i], 1.0e-6f)
                    << synth.getParameters()[(int) i]->getName (64) << " round " << round;
        }
    }
}

TEST (State, SavingOnAHostThreadFinishesWhileTheMessageThreadWaitsForIt)
{
    // After a program change off the message thread, saving reports the new values from the
    // message thread; a host may be holding that thread until the save returns.
    InstrumentProcessor synth;
    // This thread plays the host: the program change and the save both happen away from the
    // message thread.
    std::thread host ([&]
    {
        synth.setCurrentProgram (7);
        juce::MemoryBlock block;
        synth.getStateInformation (block);
        EXPECT_GT (block.getSize(), 0u);
    });
    // If the save waited for the message thread, this join would not return, so a failure shows up
    // as a hang and not as a failed check.
    host.join(); // this, the message thread, dispatches nothing meanwhile
    EXPECT_EQ (synth.getCurrentProgram(), 7);
}
