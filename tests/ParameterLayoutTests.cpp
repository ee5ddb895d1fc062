/*
 * Pins down the parameters that hosts, saved states and preset files depend on. The full
 * instrument is checked against a table written out here, against a text file with one line per
 * parameter, and through its typed identifiers. The arpeggiator and effect groups are each built
 * alone inside a ParameterHost and compared with their own maps of defaults. Each test makes its
 * own processor, so a value moved in one cannot reach another.
 */
#include <gtest/gtest.h>

#include "ParameterHost.h"
#include "plugin/ParameterLayout.h"
#include "plugin/InstrumentProcessor.h"
#include "arp/ArpParameters.h"
#include "fx/EffectCatalogue.h"

#include <map>

namespace
{
// Just enough processor to own a parameter tree built from the effect parameters alone.
juce::AudioProcessorValueTreeState::ParameterLayout fxLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addFxParameters (layout);
    return layout;
}

class FxCatalogueParameters : public ::testing::Test
{
protected:
    // Declared before the processor so that JUCE's message manager exists before the parameter
    // tree is built and until after it is destroyed, since members are destroyed in reverse order.
    // The member's name does not hide the namespace, because lookup in front of :: ignores data
    // members.
    juce::ScopedJuceInitialiser_GUI juce;
    ParameterHost processor { fxLayout() };

    // Gives null for an identifier the tree does not hold, so callers assert on the cast result
    // before using it. One test relies on that null to show that a parameter is absent.
    juce::RangedAudioParameter* parameter (const char* id) { return processor.parameters.getParameter (id); }
};
} // namespace

// Names, types, ranges and defaults of the sound, performance, play-mode and layer
// parameters, as saved states, preset files and host automation rely on them.
TEST (ParameterLayout, SoundPerformanceAndLayerParametersHaveTheirRangesAndDefaults)
{
    enum Kind { Float, Int, Bool, Choice };
    // One expected parameter. lo, hi and def are in real units, not normalised: a Bool runs from 0
    // to 1 and a Choice from 0 to its last index. A null name marks a layer row, whose name is
    // worked out from its identifier in the checking loop.
    struct Row
    {
        juce::String id;
        const char* name;
        Kind kind;
        float lo, hi, def;
    };
    std::vector<Row> rows = {
        { "wave", "Wave", Float, 0.0f, 3.0f, 1.0f },
        { "cut", "Cutoff", Float, 80.0f, 18000.0f, 2600.0f },
        { "attack", "Attack", Float, 0.002f, 4.0f, 0.025f },
        { "release", "Release", Float, 0.05f, 6.0f, 0.8f },
        { "detune", "Detune", Float, 0.0f, 30.0f, 9.0f },
        { "lfo", "Motion", Float, 0.0f, 1.0f, 0.12f },
        { "delay", "Delay", Float, 0.0f, 0.7f, 0.16f },
        { "gain", "Volume", Float, 0.0f, 1.0f, 0.65f },
        { "engine", "Instrument Engine", Choice, 0.0f, 8.0f, 0.0f },
        { "decay", "Decay", Float, 0.05f, 8.0f, 0.8f },
        { "sustain", "Sustain", Float, 0.0f, 1.0f, 0.72f },
        { "tone", "Character", Float, 0.0f, 1.0f, 0.45f },
        { "width", "Stereo Width", Float, 0.0f, 1.0f, 0.75f },
        { "reverb", "Reverb", Float, 0.0f, 0.85f, 0.2f },
        { "chorus", "Chorus", Float, 0.0f, 0.8f, 0.15f },
        { "arp", "Arpeggiator", Bool, 0.0f, 1.0f, 0.0f },
        { "layer0", "Layer 1", Float, 0.0f, 1.0f, 1.0f },
        { "layer1", "Layer 2", Float, 0.0f, 1.0f, 0.55f },
        { "layer2", "Layer 3", Float, 0.0f, 1.0f, 0.55f },
        { "layer3", "Layer 4", Float, 0.0f, 1.0f, 0.55f },
        { "octave", "Octave", Int, -4.0f, 4.0f, -2.0f },
        { "performancePitch", "Pitch Bend", Float, -2.0f, 2.0f, 0.0f },
        { "performanceMod", "Mod Wheel", Float, 0.0f, 1.0f, 0.0f },
        { "sampleProgram", "Instrument", Int, -1.0f, 0.0f, -1.0f },
        { "playMode", "Play Mode", Choice, 0.0f, 2.0f, 0.0f },
        { "polyphony", "Polyphony", Int, 1.0f, 24.0f, 24.0f },
        { "portamento", "Portamento", Float, 0.0f, 2000.0f, 0.0f },
        { "customEnvelope", "Custom Envelope", Bool, 0.0f, 1.0f, 0.0f },
    };
    // Layer 0 gives five rows and layers 1 to 3 give six, since only those have a Preset: 5 + 3 *
    // 6 = 23. Only layer 0 starts switched on and at full level. The preset defaults are twelve
    // apart: 0, 12 and 24 for layers 1, 2 and 3.
    for (int k = 0; k < 4; ++k)
    {
        const juce::String layer (k), number (k + 1);
        rows.push_back ({ "stack" + layer + "On", nullptr, Bool, 0.0f, 1.0f, k == 0 ? 1.0f : 0.0f });
        rows.push_back ({ "stack" + layer + "Level", nullptr, Float, 0.0f, 2.0f, k == 0 ? 1.0f : 0.7f });
        rows.push_back ({ "stack" + layer + "Pan", nullptr, Float, -1.0f, 1.0f, 0.0f });
        rows.push_back ({ "stack" + layer + "Tune", nullptr, Int, -24.0f, 24.0f, 0.0f });
        rows.push_back ({ "stack" + layer + "Cut", nullptr, Float, 80.0f, 18000.0f, 18000.0f });
        if (k >= 1)
            rows.push_back ({ "stack" + layer + "Preset", nullptr, Int, 0.0f, 499.0f, (float) ((k - 1) * 12) });
    }
    const std::map<juce::String, juce::String> layerNames = {
        { "On", "Active" }, { "Level", "Level" }, { "Pan", "Pan" }, { "Tune", "Transpose" }, { "Cut", "Low Pass" }, { "Preset", "Factory Sound" }
    };

    InstrumentProcessor synth;
    int layerRows = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* param = synth.parameters.getParameter (row.id);
        ASSERT_NE (param, nullptr);

        // A null name becomes an empty String here, and the branch below replaces it.
        juce::String name (row.name);
        if (row.name == nullptr)
        {
            ++layerRows;
            // The identifier is cut at fixed positions: "stack" is five characters, the layer is
            // one digit and the rest is the column. So "stack2Cut" gives "2" and "Cut", and the
            // expected name is "Sound Layer 3 Low Pass". A layer number of two digits would break
            // this.
            const auto suffix = row.id.substring (6);
            name = "Sound Layer " + juce::String (row.id.substring (5, 6).getIntValue() + 1) + " " + layerNames.at (suffix);
            // The defaults map is a second source for the same numbers, so it must agree with the
            // layout. at() throws on a missing identifier, which also fails the test.
            EXPECT_FLOAT_EQ (layerDefaults().at (row.id), row.def);
        }
        EXPECT_EQ (param->getName (100), name);

        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.lo);
        EXPECT_FLOAT_EQ (range.end, row.hi);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // getDefaultValue() is normalised to 0..1, so it is converted back to real units before
        // the comparison. For the octave, 0.25 in the range -4..4 gives -2.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), row.def);
        EXPECT_FLOAT_EQ (synth.val (row.id.toRawUTF8()), row.def) << "a new processor starts at the default";

        // The parameter class matters as well as the range, since hosts treat a switch, a list and
        // a continuous value differently. An interval of 0 means that a Float has no steps. For a
        // Choice the top of the range is the last index, so "engine" with 8 needs nine entries.
        switch (row.kind)
        {
            case Float: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (param), nullptr); EXPECT_EQ (range.interval, 0.0f); break;
            case Int:   EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (param), nullptr); break;
            case Bool:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (param), nullptr); break;
            case Choice:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (param), nullptr);
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (param)->choices.size(), (int) row.hi + 1);
                break;
        }
    }
    EXPECT_EQ (layerRows, 23);
    // All 23 layer rows were found in the map above, so an equal size also proves that the map has
    // no further entries.
    EXPECT_EQ ((int) layerDefaults().size(), 23);
    // Choices are stored by index, so the order of the entries matters and not just their number.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (synth.parameters.getParameter ("engine"))->choices[8], "Classic Sounds");
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (synth.parameters.getParameter ("playMode"))->choices.joinIntoString (","), "Poly,Mono,Legato");
}

// Every parameter hosts see, effects and arpeggiator included: identifier, version, kind,
// name, range, step, default and choices, in host order. The list was captured from the
// build before the parameters came from one table; any change here is a change hosts see.
TEST (ParameterLayout, EveryParameterMatchesTheCapturedList)
{
    InstrumentProcessor synth;
    juce::StringArray lines;
    // getParameters() returns the parameters in the order hosts index them, so a reordering shows
    // up as a difference even when no parameter has changed.
    for (auto* base : synth.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (param, nullptr);
        const auto& range = param->getNormalisableRange();
        // Float is the fallback: the casts below only replace it for a choice, an int or a bool. A
        // parameter of some other ranged class would therefore be listed as "float".
        juce::String kind = "float";
        juce::String choices;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            kind = "choice";
            choices = choice->choices.joinIntoString ("|");
        }
        else if (dynamic_cast<juce::AudioParameterInt*> (param) != nullptr)
            kind = "int";
        else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            kind = "bool";
        // Nine fixed decimals make small changes in a range or default visible and keep the text
        // form uniform, so that 3 is written as 3.000000000.
        const auto number = [] (float v) { return juce::String (v, 9); };
        lines.add (param->getParameterID() + " v" + juce::String (param->getVersionHint()) + " " + kind + " \""
                   + param->getName (200) + "\" " + number (range.start) + ".." + number (range.end) + " step "
                   + number (range.interval) + " skew " + number (range.skew) + " default "
                   + number (param->convertFrom0to1 (param->getDefaultValue())) + (choices.isEmpty() ? "" : " [" + choices + "]"));
    }
    const auto actual = lines.joinIntoString ("\n") + "\n";

    // __FILE__ may be relative to the build folder, where the test executable lives.
    const auto fixture = juce::File::getCurrentWorkingDirectory().getChildFile (__FILE__).getSiblingFile ("data").getChildFile ("parameter-layout.txt");
    // With this variable set to any text, the current list overwrites the file before it is read
    // back, so that run accepts the present parameters as the new expectation. Set it only when a
    // change to what hosts see is intended.
    if (juce::SystemStats::getEnvironmentVariable ("KAVEL_CAPTURE_LAYOUT", {}).isNotEmpty())
        fixture.replaceWithText (actual);
    ASSERT_TRUE (fixture.existsAsFile()) << fixture.getFullPathName();
    // The closing newline is trimmed so that it cannot count as one more line than there are
    // parameters.
    const auto expected = juce::StringArray::fromLines (fixture.loadFileAsString().trimEnd());
    // A differing count stops the test here. Otherwise one inserted or removed parameter would
    // shift the list and report the lines after it as well.
    ASSERT_EQ (lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], expected[i]) << "parameter " << i;
}

// The typed identifiers that are computed rather than listed (layer columns, arpeggiator steps,
// a stored sound's order) name the parameters they stand for, and each one's value pointer is
// the tree's own.
TEST (ParameterLayout, TypedIdentifiersNameTheirParameters)
{
    // The position in this list is the number cast to LayerField below, so it must follow the
    // order of that enum.
    const char* const columns[] = { "On", "Level", "Pan", "Tune", "Cut", "Preset" };
    // Layer 0 has no Preset column, so its loop starts at 4 instead of 5. EXPECT_STREQ compares
    // the text and not the pointers.
    for (int k = 0; k < layerCount; ++k)
        for (int column = k == 0 ? 4 : 5; column >= 0; --column)
            EXPECT_STREQ (paramId (layerParam (k, (LayerField) column)), ("stack" + std::to_string (k) + columns[column]).c_str());
    for (int s = 0; s < arpStepCount; ++s)
    {
        const auto step = "arpStep" + std::to_string (s);
        EXPECT_STREQ (paramId (arpStepOn (s)), (step + "On").c_str());
        EXPECT_STREQ (paramId (arpStepPitch (s)), (step + "Pitch").c_str());
        EXPECT_STREQ (paramId (arpStepVelocity (s)), (step + "Velocity").c_str());
    }

    // Saved states and preset files keep a sound's values in this order.
    const char* const soundOrder[] = { "engine", "wave", "cut", "attack", "decay", "sustain", "release",
                                       "detune", "lfo", "delay", "reverb", "tone", "width", "chorus",
                                       "gain", "layer0", "layer1", "layer2", "layer3", "arp" };
    // The loop is bounded by soundParams, so the list above needs an entry for each of its
    // elements.
    for (size_t i = 0; i < soundParams.size(); ++i)
        EXPECT_STREQ (paramId (soundParams[i]), soundOrder[i]);

    // Each typed value follows the parameter of its name.
    InstrumentProcessor synth;
    // Each parameter is moved to the end of its range farther from where it stands, so that a
    // value pointer still showing the old value is noticed. The gain, at 0.65, goes to 0; the
    // octave, at a normalised 0.25, goes to its top of 4. Both sides read the same stored number,
    // so the comparison is exact.
    for (int i = 0; i < paramCount; ++i)
    {
        auto* parameter = synth.parameters.getParameter (paramTable[i].id);
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ (synth.value ((Param) i), synth.parameters.getRawParameterValue (paramTable[i].id)->load()) << paramTable[i].id;
    }
}

TEST (ArpParameters, DefaultsCoverEveryParameterWithItsDefault)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addArpParameters (layout);

    ParameterHost host (std::move (layout));

    const auto& defaults = arpDefaults();
    const auto& parameters = host.getParameters();
    // Six general parameters come first, then sixteen steps with three parameters each, 54 in all.
    ASSERT_EQ (parameters.size(), 6 + 16 * 3);
    // Equal sizes together with the lookup of each parameter below mean that the map and the
    // layout hold the same identifiers, with none left over on either side.
    EXPECT_EQ (defaults.size(), (size_t) parameters.size());

    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto it = defaults.find (ranged->getParameterID());
        ASSERT_NE (it, defaults.end()) << ranged->getParameterID();
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), it->second) << ranged->getParameterID();
    }

    // Index 6 is the first one after the general parameters. Steps count from one in the names but
    // from zero in the identifiers, so the sixteenth step is "arpStep15".
    EXPECT_EQ (parameters[6]->getName (64), "ARP Step 1 Active");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (parameters.getLast())->getParameterID(), "arpStep15Velocity");
}

TEST_F (FxCatalogueParameters, LayoutHoldsExactlyTheDefaultedParametersWithTheirDefaults)
{
    const auto& all = processor.getParameters();
    // The order checks at the end index into this list, so a wrong count stops the test first.
    ASSERT_EQ (all.size(), 95);

    for (auto* p : all)
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (withId, nullptr);
        SCOPED_TRACE (withId->getParameterID().toStdString());
        EXPECT_EQ (withId->getVersionHint(), 0);
        // Counting first turns a missing default into a failure that names the identifier, where
        // at() below would throw.
        ASSERT_EQ (fxDefaults().count (withId->getParameterID()), 1u);
        // This reads the live value in the tree, so it shows that a new tree really starts at the
        // default and not only that the parameter declares it.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (withId->getParameterID())->load(),
                     fxDefaults().at (withId->getParameterID()), 1.0e-4f);
    }

    // Catalogue order: switch, model, then the controls.
    auto* first = dynamic_cast<juce::RangedAudioParameter*> (all[0]);
    auto* second = dynamic_cast<juce::RangedAudioParameter*> (all[1]);
    auto* third = dynamic_cast<juce::RangedAudioParameter*> (all[2]);
    auto* last = dynamic_cast<juce::RangedAudioParameter*> (all.getLast());
    EXPECT_EQ (first->getParameterID(), "fxDynOn");
    EXPECT_EQ (second->getParameterID(), "fxDynMode");
    EXPECT_EQ (third->getParameterID(), "fxThreshold");
    EXPECT_EQ (last->getParameterID(), "fxAmbientMix");

    // These three identifiers belong to the instrument's own sound parameters. The effects must
    // not declare them too, because identifiers have to be unique once both groups share one tree.
    for (auto id : { "chorus", "delay", "reverb" })
        EXPECT_EQ (parameter (id), nullptr) << id;
}

TEST_F (FxCatalogueParameters, TypesNamesAndRanges)
{
    // Tempo sync is an Int from 0 to 1, not a Bool, although it has only two values. Changing its
    // class would fail this cast.
    auto* sync = dynamic_cast<juce::AudioParameterInt*> (parameter ("fxDelaySync"));
    ASSERT_NE (sync, nullptr);
    EXPECT_EQ (sync->getRange().getStart(), 0);
    EXPECT_EQ (sync->getRange().getEnd(), 1);
    EXPECT_EQ (sync->get(), 0);
    EXPECT_EQ (sync->getName (100), "Tempo Sync");

    auto* beat = dynamic_cast<juce::AudioParameterInt*> (parameter ("fxDelayBeat"));
    ASSERT_NE (beat, nullptr);
    EXPECT_EQ (beat->getRange().getStart(), 0);
    EXPECT_EQ (beat->getRange().getEnd(), 5);
    EXPECT_EQ (beat->get(), 3);
    EXPECT_EQ (beat->getName (100), "Beat Division");

    auto* release = dynamic_cast<juce::AudioParameterFloat*> (parameter ("fxRelease"));
    ASSERT_NE (release, nullptr);
    EXPECT_EQ (release->getName (100), "Release");
    EXPECT_FLOAT_EQ (release->range.start, 10.0f);
    EXPECT_FLOAT_EQ (release->range.end, 1000.0f);
    EXPECT_FLOAT_EQ (release->range.interval, 0.0f);
    EXPECT_FLOAT_EQ (release->range.skew, 1.0f);
    EXPECT_FLOAT_EQ (release->get(), 150.0f);
    // AudioParameterFloat makes its getDefaultValue() private, so the call goes through the base
    // class, where it is public and still reaches the override.
    EXPECT_FLOAT_EQ (release->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (release)->getDefaultValue()), 150.0f);
    // Half way along a linear range is 10 + 0.5 * (1000 - 10) = 505; a skewed range would give
    // another value.
    EXPECT_NEAR (release->convertFrom0to1 (0.5f), 505.0f, 1.0e-3f) << "linear range";

    auto* delayMode = dynamic_cast<juce::AudioParameterChoice*> (parameter ("fxDelayMode"));
    ASSERT_NE (delayMode, nullptr);
    EXPECT_EQ (delayMode->getName (100), "DELAY Mode");
    // The delay is found by its position, so moving entries in the catalogue breaks this line even
    // if the delay itself is unchanged.
    EXPECT_EQ (delayMode->choices, effectCatalogue()[5].models);
    EXPECT_EQ (delayMode->getIndex(), 0);

    auto* shapeMode = dynamic_cast<juce::AudioParameterChoice*> (parameter ("fxShapeMode"));
    ASSERT_NE (shapeMode, nullptr);
    EXPECT_EQ (shapeMode->getName (100), "QUILVOSHAPER Mode");
    EXPECT_EQ (shapeMode->choices.size(), 320);

    auto* delayOn = dynamic_cast<juce::AudioParameterBool*> (parameter ("fxDelayOn"));
    auto* verbOn = dynamic_cast<juce::AudioParameterBool*> (parameter ("fxVerbOn"));
    auto* ambientOn = dynamic_cast<juce::AudioParameterBool*> (parameter ("fxAmbientOn"));
    ASSERT_NE (delayOn, nullptr);
    ASSERT_NE (verbOn, nullptr);
    ASSERT_NE (ambientOn, nullptr);
    EXPECT_EQ (delayOn->getName (100), "DELAY");
    EXPECT_EQ (ambientOn->getName (100), "AURORA SPACE");
    // A new effect tree starts with the delay and reverb switched on and the ambient effect off.
    EXPECT_TRUE (delayOn->get());
    EXPECT_TRUE (verbOn->get());
    EXPECT_FALSE (ambientOn->get());
}
