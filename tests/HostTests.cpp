#include "AllocationCounter.h"
#include "HostFixture.h"
#include "SoundFontWriter.h"
#include "engine/BankLibrary.h"
#include "JuceAssertions.h"

#include "plugin/InstrumentProcessor.h"
#include "SynthTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <map>

#include <dlfcn.h>

// Host-level tests: the built VST3 bundle is loaded through JUCE's VST3 hosting and driven
// only through what a DAW sees (description, buses, parameter list, programs, state blobs).
// The LV2 bundle is checked with lilv's command-line tools.

namespace
{
[[maybe_unused]] auto* const hostEnvironment = testing::AddGlobalTestEnvironment (new host::SessionEnvironment);

constexpr int ownParameters = 200;

// One instance per suite keeps the suites quick; tests that change an instance make their own.
class HostedPlugin : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::String error;
        plugin = host::createInstance (error).release();
        loadError = error;
    }

    static void TearDownTestSuite()
    {
        delete plugin;
        plugin = nullptr;
    }

    void SetUp() override { ASSERT_NE (plugin, nullptr) << "VST3 instance not created: " << loadError; }

    static juce::AudioPluginInstance* plugin;
    static juce::String loadError;
};

juce::AudioPluginInstance* HostedPlugin::plugin = nullptr;
juce::String HostedPlugin::loadError;

class HostFoundation : public HostedPlugin {};
class HostPrograms : public HostedPlugin {};

std::unique_ptr<juce::AudioPluginInstance> freshInstance()
{
    juce::String error;
    auto instance = host::createInstance (error);
    EXPECT_NE (instance, nullptr) << "VST3 instance not created: " << error;
    return instance;
}

juce::String textOf (juce::AudioPluginInstance& instance, const juce::String& parameterId)
{
    auto* p = host::parameter (instance, parameterId);
    return p != nullptr ? p->getCurrentValueAsText() : juce::String ("<no parameter " + parameterId + ">");
}

float normalisedOf (juce::AudioPluginInstance& instance, const juce::String& parameterId)
{
    auto* p = host::parameter (instance, parameterId);
    return p != nullptr ? p->getValue() : -1.0f;
}

std::map<juce::String, double> paramValues (const juce::XmlElement& state)
{
    std::map<juce::String, double> values;
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

std::vector<float> hostValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (int i = 0; i < host::ownParameterCount (instance); ++i)
        values.push_back (instance.getParameters()[i]->getValue());
    return values;
}

// What the plug-in wrote into the state a host saves for this instance.
std::unique_ptr<juce::XmlElement> savedXml (juce::AudioPluginInstance& instance)
{
    return host::pluginStateXml (host::saveState (instance));
}

// Restores a state the way a host reopens a project.
void load (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostState)
{
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    host::settle (100);
}

void load (juce::AudioPluginInstance& instance, const juce::XmlElement& pluginState)
{
    load (instance, host::hostStateFor (pluginState));
}

// The instance's own state with a current program and some raw parameter values replaced.
std::unique_ptr<juce::XmlElement> editedState (juce::AudioPluginInstance& instance, int program,
                                               std::initializer_list<std::pair<const char*, double>> rawValues)
{
    auto xml = savedXml (instance);
    if (xml == nullptr)
        return nullptr;
    xml->setAttribute ("factoryProgram", program);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        for (const auto& [id, value] : rawValues)
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    return xml;
}

// Adds what the editor and a library import leave in the state: a window width, a rack
// order and user sounds.
void addEditorRackAndLibrary (juce::XmlElement& state, const juce::StringArray& soundNames)
{
    state.setAttribute ("editorWidth", 1440);
    state.setAttribute ("fxRackSlots", "6,5,-1,0");

    auto* library = state.getChildByName ("ImportedLibrary");
    if (library == nullptr)
        library = state.createNewChildElement ("ImportedLibrary");
    library->deleteAllChildElements();
    for (int i = 0; i < soundNames.size(); ++i)
    {
        auto* preset = library->createNewChildElement ("Preset");
        preset->setAttribute ("name", soundNames[i]);
        preset->setAttribute ("category", "User Sounds");
        preset->setAttribute ("sampleProgram", -1);
        preset->setAttribute ("engine", 5 + i);
        preset->setAttribute ("cut", 900.0 + 1000.0 * i);
        preset->setAttribute ("performance", "{\"playMode\": 0, \"polyphony\": 12, \"portamento\": 0}");
    }
}
} // namespace

//==============================================================================
TEST_F (HostFoundation, DescriptionNamesTheInstrument)
{
    const auto* desc = host::description();
    ASSERT_NE (desc, nullptr) << "no VST3 class found in " << host::vst3Bundle().getFullPathName();
    EXPECT_EQ (host::session().found.size(), 1);
    EXPECT_EQ (desc->name, "Kavel Lite");
    EXPECT_EQ (desc->pluginFormatName, "VST3");
    EXPECT_EQ (desc->manufacturerName, "Kavel");
    EXPECT_EQ (desc->version, "0.9.2");
    EXPECT_TRUE (desc->isInstrument);
    EXPECT_EQ (desc->category, "Instrument|Synth");
    EXPECT_EQ (desc->numInputChannels, 0);
    EXPECT_EQ (desc->numOutputChannels, 2);
}

TEST_F (HostFoundation, OneStereoOutputNoInputMidiInOnly)
{
    EXPECT_EQ (plugin->getName(), "Kavel Lite");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Stereo");
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (HostFoundation, OnlyAStereoOutputLayoutIsAccepted)
{
    plugin->releaseResources(); // an inactive plug-in is asked directly

    const auto outputOnly = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    EXPECT_FALSE (plugin->checkBusesLayoutSupported (outputOnly (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (outputOnly (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (plugin->setBusesLayout (outputOnly (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin->setBusesLayout (outputOnly (juce::AudioChannelSet::create5point1())));
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (outputOnly (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (plugin->setBusesLayout (outputOnly (juce::AudioChannelSet::stereo())));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (HostFoundation, ParameterListFollowsTheLayoutOrder)
{
    const auto& params = plugin->getParameters();
    ASSERT_EQ (host::ownParameterCount (*plugin), ownParameters);

    const auto nameAt = [&params] (int index) { return params[index]->getName (100); };

    // (index, name, identifier) anchors through every section of the layout.
    const struct { int index; const char* name; const char* id; } anchors[] = {
        { 0, "Wave", "wave" },
        { 1, "Cutoff", "cut" },
        { 7, "Volume", "gain" },
        { 8, "Instrument Engine", "engine" },
        { 15, "Arpeggiator", "arp" },
        { 16, "Layer 1", "layer0" },
        { 20, "Octave", "octave" },
        { 23, "Instrument", "sampleProgram" },
        { 24, "DYNAMICS", "fxDynOn" },
        { 25, "DYNAMICS Mode", "fxDynMode" },
        { 26, "Threshold", "fxThreshold" },
        { 118, "Mix", "fxAmbientMix" },
        { 119, "Play Mode", "playMode" },
        { 120, "Polyphony", "polyphony" },
        { 121, "Portamento", "portamento" },
        { 122, "Sound Layer 1 Active", "stack0On" },
        { 127, "Sound Layer 2 Active", "stack1On" },
        { 132, "Sound Layer 2 Factory Sound", "stack1Preset" },
        { 144, "Sound Layer 4 Factory Sound", "stack3Preset" },
        { 145, "ARP Rate", "arpRate" },
        { 146, "ARP Direction", "arpMode" },
        { 151, "ARP Step 1 Active", "arpStep0On" },
        { 198, "ARP Step 16 Velocity", "arpStep15Velocity" },
        { 199, "Custom Envelope", "customEnvelope" },
    };
    for (const auto& anchor : anchors)
    {
        SCOPED_TRACE (anchor.id);
        EXPECT_EQ (nameAt (anchor.index), anchor.name);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[anchor.index]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), host::vstIdFor (anchor.id));
    }

    // The whole list matches the processor's own parameters one for one, by name and VST ID,
    // and holds what a new instance plays: factory sound 0, its current program.
    InstrumentProcessor reference;
    reference.patch (0);
    const auto& own = reference.getParameters();
    ASSERT_EQ (own.size(), ownParameters);
    for (int i = 0; i < ownParameters; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (own[i]);
        ASSERT_NE (withId, nullptr);
        SCOPED_TRACE (withId->paramID);
        EXPECT_EQ (nameAt (i), withId->getName (100));
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i])->getParameterID(),
                   host::vstIdFor (withId->paramID));
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_NEAR (params[i]->getValue(), own[i]->getValue(), 1.0e-6f);
    }
}

TEST_F (HostFoundation, WrapperParametersFollowTheOwnOnes)
{
    // What JUCE's VST3 client adds: its own "Bypass" (the plug-in has none), the "Program"
    // change parameter (more than one program), and MIDI controller stand-ins hidden from automation.
    const auto& params = plugin->getParameters();
    ASSERT_GT (params.size(), ownParameters + 1);
    EXPECT_EQ (params[ownParameters], plugin->getBypassParameter());
    EXPECT_EQ (params[ownParameters]->getName (100), "Bypass");
    EXPECT_EQ (params[ownParameters + 1]->getName (100), "Program");
    EXPECT_EQ (params[ownParameters + 1]->getNumSteps(), 500);

    for (int i = ownParameters + 2; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (params[i]->getName (100).startsWith ("MIDI CC"));
        EXPECT_FALSE (params[i]->isAutomatable());
    }
}

TEST_F (HostFoundation, NoteOnProducesSound)
{
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 12.0, 0.01);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::array<float, 2> peak {};
    float silentPeak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 24; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 4)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
            if (block < 4)
                silentPeak = juce::jmax (silentPeak, buffer.getMagnitude (c, 0, 512));
            else
                peak[(size_t) c] = juce::jmax (peak[(size_t) c], buffer.getMagnitude (c, 0, 512));
        }
    }
    plugin->releaseResources();

    EXPECT_TRUE (finite);
    EXPECT_LT (silentPeak, 1.0e-6f);
    EXPECT_GT (peak[0], 0.01f);
    EXPECT_GT (peak[1], 0.01f);
    EXPECT_LE (juce::jmax (peak[0], peak[1]), 1.0f); // the master stage soft-clips
}

// A host that checks for allocation may start right after opening the plug-in: its first
// blocks at each rate and size must not set anything up lazily.
TEST (HostRealtime, FirstBlocksOfAFreshlyOpenedInstanceDoNotAllocate)
{
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);

    // JUCE's VST3 host grows its own list of channel pointers in its first block (the three
    // allocations pluginval reports when this test comes first); only the plug-in's count.
    void* module = dlopen (KAVEL_VST3_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr);
    Dl_info info {};
    ASSERT_NE (dladdr (dlsym (module, "GetPluginFactory"), &info), 0);
    dlclose (module);

    juce::Random random (3);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int blockSize : { 64, 128, 256, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz / " + juce::String (blockSize));
            plugin->prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            long allocations = 0, releases = 0;
            for (int block = 0; block < 3; ++block)
            {
                // Noise in the buffer, as such a host sends, and a note in the first block.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
                midi.clear();
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                countOnlyWithin (info.dli_fbase);
                const long before = allocationsSoFar(), releasedBefore = releasesSoFar();
                plugin->processBlock (buffer, midi);
                allocations += allocationsSoFar() - before;
                releases += releasesSoFar() - releasedBefore;
                countOnlyWithin (nullptr);
            }
            EXPECT_EQ (allocations, 0);
            EXPECT_EQ (releases, 0);
            plugin->releaseResources();
        }
}

//==============================================================================
TEST_F (HostPrograms, FactoryProgramsAreListedByName)
{
    EXPECT_EQ (plugin->getNumPrograms(), 500);

    const std::pair<int, const char*> names[] = {
        { 0, "Dawn Grand 0049" },   { 50, "Velvet Keys 0099" },  { 100, "Bronze Organ 0149" },
        { 400, "Amber Drums 0449" }, { 450, "Ocean Lead 0499" }, { 499, "Silver Lead 0548" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (plugin->getProgramName (index), name) << index;
}

TEST_F (HostPrograms, EffectParametersSitBetweenInstrumentAndPlayMode)
{
    const int instrument = plugin->getParameters().indexOf (host::parameter (*plugin, "sampleProgram"));
    const int playMode = plugin->getParameters().indexOf (host::parameter (*plugin, "playMode"));
    ASSERT_EQ (instrument, 23);
    ASSERT_EQ (playMode, 119);

    // 10 switches, 10 model choices and the 75 "fx" controls, and nothing else, in between.
    InstrumentProcessor reference;
    for (int i = instrument + 1; i < playMode; ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (reference.getParameters()[i])->paramID;
        EXPECT_TRUE (id.startsWith ("fx")) << i << " " << id;
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->getParameters()[i])->getParameterID(),
                   host::vstIdFor (id));
    }
}

TEST (HostProgramChoice, ChoosingAProgramAppliesItsSound)
{
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);

    // Start away from what any factory sound sets, so the check sees the program being applied.
    const auto start = editedState (*plugin, 7, { { "polyphony", 5 }, { "arp", 1 }, { "stack1On", 1 },
                                                  { "stack2On", 1 }, { "stack3On", 1 }, { "cut", 1234.5 } });
    ASSERT_NE (start, nullptr);
    load (*plugin, *start);
    ASSERT_EQ (textOf (*plugin, "polyphony"), "5");
    ASSERT_EQ (plugin->getCurrentProgram(), 7);

    plugin->setCurrentProgram (3);
    host::settle (50);

    // The processor took the whole sound at once.
    const auto saved = savedXml (*plugin);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("factoryProgram", -1), 3);
    auto values = paramValues (*saved);
    EXPECT_EQ (values["polyphony"], 24.0);
    EXPECT_EQ (values["arp"], 0.0);
    EXPECT_EQ (values["stack0On"], 1.0);
    EXPECT_EQ (values["stack1On"], 0.0);
    EXPECT_EQ (values["stack2On"], 0.0);
    EXPECT_EQ (values["stack3On"], 0.0);
    EXPECT_NEAR (values["cut"], InstrumentProcessor::factoryPatch (3).parameters[2], 0.01);

    // JUCE's VST3 host does not pick up values a plug-in writes while the host changes the
    // program (they travel as output parameter changes, which it hands to the edit controller
    // only). It shows them once it reloads the state from the plug-in, as on reopening a project.
    load (*plugin, host::saveState (*plugin));
    EXPECT_EQ (plugin->getCurrentProgram(), 3);
    EXPECT_EQ (textOf (*plugin, "polyphony"), "24");
    EXPECT_EQ (textOf (*plugin, "arp"), "Off");
    EXPECT_FLOAT_EQ (normalisedOf (*plugin, "stack0On"), 1.0f);
    for (const char* id : { "stack1On", "stack2On", "stack3On" })
        EXPECT_FLOAT_EQ (normalisedOf (*plugin, id), 0.0f) << id;
}

TEST (HostProgramChoice, FreshInstancePlaysProgramZeroAndChoosingItApplies)
{
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getCurrentProgram(), 0);
    ASSERT_EQ (plugin->getProgramName (0), "Dawn Grand 0049");

    // The host skips choosing the program it already reports as current; the sound must be there.
    plugin->setCurrentProgram (0);
    host::settle (50);

    const auto row = InstrumentProcessor::factoryPatch (0);
    const auto saved = savedXml (*plugin);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("factoryProgram", -1), 0);
    auto values = paramValues (*saved);
    InstrumentProcessor reference;
    for (int i = 0; i < 20; ++i)
    {
        const juce::String id (InstrumentProcessor::parameterId (i));
        SCOPED_TRACE (id);
        EXPECT_NEAR (values[id], row.parameters[(size_t) i], 1.0e-4 * juce::jmax (1.0f, std::abs (row.parameters[(size_t) i])));
        EXPECT_NEAR (normalisedOf (*plugin, id), reference.parameters.getParameter (id)->convertTo0to1 (row.parameters[(size_t) i]), 1.0e-5f);
    }
    EXPECT_EQ (values["sampleProgram"], row.sampleProgram);
    EXPECT_EQ (textOf (*plugin, "engine"), "Electric Keys");
}

TEST (HostProgramChoice, OutOfRangeProgramIndices)
{
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);

    // The plug-in clamps the names it is asked for.
    InstrumentProcessor reference;
    EXPECT_EQ (reference.getProgramName (-5), "Dawn Grand 0049");
    EXPECT_EQ (reference.getProgramName (700), "Silver Lead 0548");

    // Choosing out of range goes through the program parameter, which pins it to the ends.
    const std::pair<int, int> choices[] = { { 700, 499 }, { -5, 0 } };
    for (const auto& [asked, expected] : choices)
    {
        plugin->setCurrentProgram (asked);
        host::settle (50);
        const auto saved = savedXml (*plugin);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getIntAttribute ("factoryProgram", -1), expected) << asked;
        EXPECT_NEAR (paramValues (*saved)["cut"], InstrumentProcessor::factoryPatch (expected).parameters[2], 0.01) << asked;
    }
}

//==============================================================================
namespace
{
void expectSameParameters (const juce::XmlElement& expected, const juce::XmlElement& actual)
{
    const auto a = paramValues (expected), b = paramValues (actual);
    EXPECT_EQ (a.size(), (size_t) ownParameters);
    EXPECT_EQ (a.size(), b.size());
    for (const auto& [id, value] : a)
    {
        const auto found = b.find (id);
        ASSERT_NE (found, b.end()) << id;
        EXPECT_NEAR (found->second, value, 1.0e-5 * juce::jmax (1.0, std::abs (value))) << id;
    }
}

void expectHostSeesValues (juce::AudioPluginInstance& plugin, const juce::XmlElement& state)
{
    InstrumentProcessor reference; // gives each identifier's range
    for (const auto& [id, value] : paramValues (state))
    {
        auto* own = reference.parameters.getParameter (id);
        auto* hosted = host::parameter (plugin, id);
        ASSERT_NE (own, nullptr) << id;
        ASSERT_NE (hosted, nullptr) << id;
        EXPECT_NEAR (hosted->getValue(), own->convertTo0to1 ((float) value), 1.0e-5f) << id;
    }
}
} // namespace

TEST (HostState, RoundTripCarriesParametersAndProgram)
{
    auto a = freshInstance();
    ASSERT_NE (a, nullptr);

    a->setCurrentProgram (7);
    host::settle (50);

    // Edits a user makes in the host, across the sound, layer, effect and arpeggiator sections.
    const std::pair<const char*, float> edits[] = {
        { "cut", 0.25f },       { "stack2On", 1.0f },        { "stack2Level", 0.8f }, { "stack3Preset", 0.5f },
        { "fxDriveOn", 1.0f },  { "fxDelayFeedback", 0.9f }, { "arpRate", 0.0f },     { "arpStep3Pitch", 0.75f },
        { "playMode", 1.0f },   { "customEnvelope", 1.0f },
    };
    for (const auto& [id, value] : edits)
    {
        auto* p = host::parameter (*a, id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (value);
    }
    host::settle (50);

    const auto savedA = host::saveState (*a);
    const auto xmlA = host::pluginStateXml (savedA);
    ASSERT_NE (xmlA, nullptr);
    EXPECT_EQ (xmlA->getTagName(), "KavelLite");
    EXPECT_EQ (xmlA->getIntAttribute ("factoryProgram", -1), 7);
    EXPECT_EQ (xmlA->getIntAttribute ("factoryPresetCount", -1), 500);
    ASSERT_NE (xmlA->getChildByName ("ImportedLibrary"), nullptr); // written even when empty
    EXPECT_EQ (xmlA->getChildByName ("ImportedLibrary")->getNumChildElements(), 0);

    // The host's edits reached the processor.
    {
        InstrumentProcessor reference;
        auto values = paramValues (*xmlA);
        for (const auto& [id, value] : edits)
            EXPECT_NEAR (values[id], reference.parameters.getParameter (id)->convertFrom0to1 (value), 1.0e-3) << id;
    }

    auto b = freshInstance();
    ASSERT_NE (b, nullptr);
    load (*b, savedA);

    const auto xmlB = savedXml (*b);
    ASSERT_NE (xmlB, nullptr);
    expectSameParameters (*xmlA, *xmlB);
    expectHostSeesValues (*b, *xmlA);
    EXPECT_EQ (xmlB->getIntAttribute ("factoryProgram", -1), 7);
    EXPECT_EQ (b->getCurrentProgram(), 7);
}

TEST (HostState, DiscreteParametersReportExactlyTheRestoredValue)
{
    // A host leaves switches, choices and integers at in-between values, on either side of
    // the saved one's threshold; after the restore each reports the saved value exactly.
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);
    const auto saved = host::saveState (*plugin);
    const auto savedValues = paramValues (*host::pluginStateXml (saved));

    const std::pair<const char*, float> hostValuesBefore[] = {
        { "arp", 0.36f },          { "customEnvelope", 0.8f }, { "fxDriveOn", 0.2f },  { "fxDelayOn", 0.64f },
        { "fxVerbOn", 0.1f },      { "stack0On", 0.7f },       { "stack1On", 0.45f },  { "stack2On", 0.9f },
        { "arpStep0On", 0.55f },   { "arpStep7On", 0.3f },     { "playMode", 0.2f },   { "engine", 0.93f },
        { "polyphony", 0.99f },    { "octave", 0.3f },         { "stack1Tune", 0.51f }, { "stack3Preset", 0.0f },
        { "arpMode", 0.45f },      { "fxDelaySync", 0.6f },
    };
    for (const auto& [id, value] : hostValuesBefore)
    {
        auto* p = host::parameter (*plugin, id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (value);
    }
    host::settle (50);

    load (*plugin, saved);

    InstrumentProcessor reference; // gives each identifier's range
    for (const auto& [id, value] : hostValuesBefore)
    {
        SCOPED_TRACE (id);
        const float expected = reference.parameters.getParameter (id)->convertTo0to1 ((float) savedValues.at (id));
        EXPECT_EQ (normalisedOf (*plugin, id), expected);
    }
    expectHostSeesValues (*plugin, *host::pluginStateXml (saved));
}

TEST (HostState, EditorWidthRackSlotsAndUserLibrarySurviveTwoInstances)
{
    auto a = freshInstance();
    ASSERT_NE (a, nullptr);
    auto crafted = editedState (*a, 7, {});
    ASSERT_NE (crafted, nullptr);
    addEditorRackAndLibrary (*crafted, { "Glass Pad", "Night Bass" });
    load (*a, *crafted);
    const auto savedA = host::saveState (*a);

    auto b = freshInstance();
    ASSERT_NE (b, nullptr);
    load (*b, savedA);
    const auto savedB = host::saveState (*b);
    const auto xmlB = host::pluginStateXml (savedB);
    ASSERT_NE (xmlB, nullptr);

    EXPECT_EQ (xmlB->getIntAttribute ("editorWidth"), 1440);
    EXPECT_EQ (xmlB->getStringAttribute ("fxRackSlots"), "6,5,-1,0");
    EXPECT_EQ (xmlB->getIntAttribute ("factoryProgram", -1), 7);

    const auto* library = xmlB->getChildByName ("ImportedLibrary");
    ASSERT_NE (library, nullptr);
    ASSERT_EQ (library->getNumChildElements(), 2);
    EXPECT_EQ (library->getChildElement (0)->getStringAttribute ("name"), "Glass Pad");
    EXPECT_EQ (library->getChildElement (1)->getStringAttribute ("name"), "Night Bass");
    EXPECT_DOUBLE_EQ (library->getChildElement (1)->getDoubleAttribute ("cut"), 1900.0);
    EXPECT_EQ (xmlB->getChildElement (xmlB->getNumChildElements() - 1), library); // after the parameters

    // JUCE's VST3 client builds its program list once, when the instance starts, and never tells
    // the host it grew, so a DAW keeps listing 500; the bytes B saved do hold 502 programs.
    InstrumentProcessor reference;
    const auto bytes = host::pluginStateBytes (savedB);
    reference.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (reference.getNumPrograms(), 502);
    EXPECT_EQ (reference.getProgramName (500), "Glass Pad");
    EXPECT_EQ (reference.getProgramName (501), "Night Bass");
    EXPECT_EQ (reference.getCurrentProgram(), 7);
}

TEST (HostState, RestoringWithAUserSoundCurrentKeepsTheSavedValues)
{
    // A project saved while a user sound (index 500 onwards) was the current program.
    auto a = freshInstance();
    ASSERT_NE (a, nullptr);
    auto crafted = editedState (*a, 501, { { "cut", 1234.5 }, { "polyphony", 5 }, { "fxDriveOn", 1 } });
    ASSERT_NE (crafted, nullptr);
    addEditorRackAndLibrary (*crafted, { "Glass Pad", "Night Bass" });

    // The processor on its own restores it.
    {
        InstrumentProcessor reference;
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*crafted, bytes);
        reference.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_EQ (reference.getCurrentProgram(), 501);
        ASSERT_EQ (test::raw (reference, "cut"), 1234.5f);
    }

    // Through the VST3 client the edit controller then echoes the current program back, but
    // its program parameter only reaches the 500 programs there were at start-up.
    auto b = freshInstance();
    ASSERT_NE (b, nullptr);
    load (*b, *crafted);

    const auto xmlB = savedXml (*b);
    ASSERT_NE (xmlB, nullptr);
    EXPECT_EQ (xmlB->getIntAttribute ("factoryProgram", -1), 501);
    auto values = paramValues (*xmlB);
    EXPECT_EQ (values["cut"], 1234.5);
    EXPECT_EQ (values["polyphony"], 5.0);
    EXPECT_EQ (values["fxDriveOn"], 1.0);
}

TEST (HostState, MalformedStatesChangeNothing)
{
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);

    // A non-default starting point, loaded the way a host loads a project.
    auto start = editedState (*plugin, 7, { { "cut", 1234.5 }, { "fxDriveOn", 1 }, { "arpGate", 33 } });
    ASSERT_NE (start, nullptr);
    addEditorRackAndLibrary (*start, { "Glass Pad" });
    load (*plugin, *start);

    const auto before = savedXml (*plugin);
    ASSERT_NE (before, nullptr);
    ASSERT_EQ (paramValues (*before)["cut"], 1234.5);
    const auto hostBefore = hostValues (*plugin);
    const auto programBefore = plugin->getCurrentProgram();

    juce::MemoryBlock garbage (3000);
    juce::Random random (42);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    auto foreignWithParams = *before;
    foreignWithParams.setTagName ("NotKavel");
    for (auto* param : foreignWithParams.getChildWithTagNameIterator ("PARAM"))
        param->setAttribute ("value", 0.0);

    juce::MemoryBlock truncated;
    {
        juce::MemoryBlock whole;
        juce::AudioProcessor::copyXmlToBinary (*start, whole);
        truncated.append (whole.getData(), whole.getSize() / 2);
    }

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "garbage given to the host", garbage },
        { "garbage given to the plug-in", host::hostStateFor (garbage) },
        { "foreign root", host::hostStateFor (juce::XmlElement ("SomeOtherSynth")) },
        { "foreign root with parameters", host::hostStateFor (foreignWithParams) },
        { "truncated state", host::hostStateFor (truncated) },
        { "empty block for the plug-in", host::hostStateFor (juce::MemoryBlock()) },
    };
    for (const auto& [what, blob] : cases)
    {
        SCOPED_TRACE (what);
        load (*plugin, blob);

        const auto after = savedXml (*plugin);
        ASSERT_NE (after, nullptr);
        EXPECT_TRUE (after->isEquivalentTo (before.get(), false));
        EXPECT_EQ (hostValues (*plugin), hostBefore);
        EXPECT_EQ (plugin->getCurrentProgram(), programBefore);
    }
}

//==============================================================================
namespace
{
juce::File findOnPath (const juce::String& program)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", ""), ":", ""))
        if (auto file = juce::File (dir).getChildFile (program); dir.isNotEmpty() && file.existsAsFile())
            return file;
    return {};
}

struct ToolRun
{
    bool started = false;
    juce::uint32 exitCode = 1;
    juce::String output;
};

// Runs a lilv tool that sees only the given LV2 folders.
ToolRun runLilv (const juce::String& tool, const juce::String& lv2Path, const juce::StringArray& arguments = {})
{
    juce::StringArray command { "env", "LV2_PATH=" + lv2Path, findOnPath (tool).getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess process;
    ToolRun run;
    run.started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (run.started)
    {
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        run.exitCode = process.getExitCode();
    }
    return run;
}
} // namespace

TEST (HostLv2, LilvFindsTheBundle)
{
    ASSERT_TRUE (findOnPath ("lv2ls").existsAsFile()) << "lv2ls not found: install lilv-utils (scripts/setup-deps.sh does)";

    const juce::File bundle (KAVEL_LV2_DIR);
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").existsAsFile()) << bundle.getFullPathName();

    const auto listed = runLilv ("lv2ls", bundle.getParentDirectory().getFullPathName());
    ASSERT_TRUE (listed.started);
    EXPECT_EQ (listed.exitCode, 0u) << listed.output;
    EXPECT_TRUE (juce::StringArray::fromLines (listed.output).contains (KAVEL_LV2_URI)) << listed.output;
}

TEST (HostLv2, LilvReadsAnInstrumentWithAStereoOutput)
{
    ASSERT_TRUE (findOnPath ("lv2info").existsAsFile()) << "lv2info not found: install lilv-utils (scripts/setup-deps.sh does)";

    // The system's LV2 folder holds the core vocabulary that names the plug-in class.
    const juce::File bundle (KAVEL_LV2_DIR);
    const auto info = runLilv ("lv2info", bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2", { KAVEL_LV2_URI });
    ASSERT_TRUE (info.started);
    ASSERT_EQ (info.exitCode, 0u) << info.output;

    const auto field = [&info] (const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (info.output))
            if (line.trim().startsWith (name + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };
    EXPECT_EQ (field ("Name"), "Kavel Lite");
    EXPECT_EQ (field ("Class"), "Instrument Plugin");

    // Each "Port N:" block lists its types; count the audio outputs and inputs.
    int audioOut = 0, audioIn = 0;
    const auto lines = juce::StringArray::fromLines (info.output.fromFirstOccurrenceOf ("Port 0:", true, false));
    juce::String port;
    const auto countPort = [&]
    {
        if (port.contains ("#AudioPort"))
            ++(port.contains ("#OutputPort") ? audioOut : audioIn);
        port.clear();
    };
    for (const auto& line : lines)
    {
        if (line.trim().startsWith ("Port "))
            countPort();
        port << line << "\n";
    }
    countPort();
    EXPECT_EQ (audioOut, 2);
    EXPECT_EQ (audioIn, 0);
}


TEST (HostState, EveryParameterComesBackWhateverTheHostSetBeforeTheRestore)
{
    // A validator's check, in its order: save, move every automatable parameter (the program
    // included) to a random value without telling the plug-in first, restore, read back.
    auto plugin = freshInstance();
    ASSERT_NE (plugin, nullptr);
    for (const int seed : { 1, 3, 0x1ef896 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        std::vector<juce::AudioProcessorParameter*> automatable;
        for (auto* p : plugin->getParameters())
            if (p->isAutomatable() && p != plugin->getBypassParameter())
                automatable.push_back (p);

        for (auto* p : automatable)
            p->setValue (random.nextFloat());
        host::settle (50);

        const auto saved = host::saveState (*plugin);
        std::vector<float> values;
        for (auto* p : automatable)
            values.push_back (p->getValue());

        for (auto* p : automatable)
            p->setValue (random.nextFloat());
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        // Within half a step: the program parameter reports its value on a grid of its own.
        const auto tolerance = [] (juce::AudioProcessorParameter* p)
        { return p->isDiscrete() && p->getNumSteps() > 2 ? 0.5f / (float) (p->getNumSteps() - 1) : 1.0e-4f; };
        for (size_t i = 0; i < automatable.size(); ++i)
            EXPECT_NEAR (automatable[i]->getValue(), values[i], tolerance (automatable[i])) << automatable[i]->getName (64);
        host::settle (50);
        for (size_t i = 0; i < automatable.size(); ++i)
            EXPECT_NEAR (automatable[i]->getValue(), values[i], tolerance (automatable[i])) << automatable[i]->getName (64) << " after settling";
    }
}

// A controller binding made in one project comes back with it through the VST3 host, and a
// controller arriving as MIDI moves its parameter. A program change sent as MIDI chooses its
// sound in the hosted instance too.
TEST (HostMidi, LearnedControllerSurvivesTheRoundTripAndProgramChangesArrive)
{
    auto a = freshInstance();
    ASSERT_NE (a, nullptr);
    auto state = savedXml (*a);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getChildByName ("MidiLearn"), nullptr); // nothing learned, nothing written
    auto* binding = state->createNewChildElement ("MidiLearn")->createNewChildElement ("Binding");
    binding->setAttribute ("controller", 74);
    binding->setAttribute ("parameter", "cut");
    load (*a, *state);

    auto b = freshInstance();
    ASSERT_NE (b, nullptr);
    load (*b, host::saveState (*a));
    const auto restored = savedXml (*b);
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (restored->getChildByName ("MidiLearn"), nullptr);
    EXPECT_TRUE (restored->getChildByName ("MidiLearn")->isEquivalentTo (state->getChildByName ("MidiLearn"), false));

    b->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    const auto play = [&] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        b->processBlock (buffer, midi);
        host::settle (50);
    };
    // JUCE's host passes the plug-in's output parameter changes on to its edit controller
    // without updating its own copy, so what the plug-in now holds is read from its state.
    InstrumentProcessor reference;
    auto* cut = reference.parameters.getParameter ("cut");
    for (const int value : { 0, 127, 32 })
    {
        play ({ juce::MidiMessage::controllerEvent (1, 74, value) });
        EXPECT_NEAR (paramValues (*savedXml (*b))["cut"], cut->convertFrom0to1 (value / 127.0f), 0.01) << value;
    }

    // With no editor open, a Linux host lends the plug-in no run loop, so JUCE's wrapper runs the
    // plug-in's timers on a message thread of its own, and the program display is reported from
    // there. JUCE's own host asserts on any restart request from a thread that is not its UI
    // thread; the request itself is carried out.
    const test::ExpectJuceAssertions reportedFromThePluginsMessageThread;
    play ({ juce::MidiMessage::controllerEvent (1, 0, 1), juce::MidiMessage::controllerEvent (1, 32, 0),
            juce::MidiMessage::programChange (1, 122) });
    const auto afterProgram = savedXml (*b);
    ASSERT_NE (afterProgram, nullptr);
    EXPECT_EQ (afterProgram->getIntAttribute ("factoryProgram", -1), 250);
    reference.patch (250);
    EXPECT_NEAR (paramValues (*afterProgram)["cut"], reference.parameters.getRawParameterValue ("cut")->load(), 0.01);
    b->releaseResources();
    b.reset(); // its timer stops while the assertion is still expected
}

// A layer's recorded-preset choice (bank file with size and hash, bank, program, name) goes
// through the VST3 plug-in's state from one instance to the next unchanged.
TEST (HostState, RecordedPresetChoiceSurvivesTwoInstances)
{
    const auto folder = juce::File::createTempFile ("kavel-host-bank");
    folder.createDirectory();
    sf2test::Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    w.instruments.push_back ({ { { sf2test::sampleModes, 1 }, { sf2test::sampleID, 0 } } });
    w.presets.push_back ({ 24, 0, { { { sf2test::instrument, 0 } } }, "Host Guitar" });
    const auto bytes = w.build();
    const auto bank = folder.getChildFile ("host.sf2");
    bank.replaceWithData (bytes.data(), bytes.size());

    juce::XmlElement list ("RecordedPresets");
    auto* preset = list.createNewChildElement ("Preset");
    preset->setAttribute ("layer", 2);
    preset->setAttribute ("file", bank.getFullPathName());
    preset->setAttribute ("size", juce::String (bank.getSize()));
    preset->setAttribute ("hash", BankLibrary::fileHash (bank));
    preset->setAttribute ("bank", 0);
    preset->setAttribute ("program", 24);
    preset->setAttribute ("name", "Host Guitar");

    auto a = freshInstance();
    ASSERT_NE (a, nullptr);
    auto crafted = savedXml (*a);
    ASSERT_NE (crafted, nullptr);
    crafted->setAttribute ("recordedPresets", list.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    load (*a, *crafted);
    const auto savedA = host::saveState (*a);

    auto b = freshInstance();
    ASSERT_NE (b, nullptr);
    load (*b, savedA);
    const auto xmlB = savedXml (*b);
    ASSERT_NE (xmlB, nullptr);
    const auto restored = juce::parseXML (xmlB->getStringAttribute ("recordedPresets"));
    ASSERT_NE (restored, nullptr);
    ASSERT_EQ (restored->getNumChildElements(), 1);
    EXPECT_TRUE (restored->getChildElement (0)->isEquivalentTo (preset, false))
        << restored->toString() << "\nwanted " << preset->toString();

    folder.deleteRecursively();
}
