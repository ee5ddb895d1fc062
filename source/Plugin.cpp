#include "Plugin.h"
#include "ParameterReaderCache.h"

#include "editor/Editor.h"
#include "engine/BankLibrary.h"
#include "engine/Sound.h"
#include "engine/Voice.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"

namespace
{
const char* const soundIds[20] = { "engine", "wave", "cut", "attack", "decay", "sustain", "release",
                                   "detune", "lfo", "delay", "reverb", "tone", "width", "chorus",
                                   "gain", "layer0", "layer1", "layer2", "layer3", "arp" };

const char* const performanceIds[3] = { "playMode", "polyphony", "portamento" };

const char* const stackIds[4][6] = {
    { "stack0On", "stack0Level", "stack0Pan", "stack0Tune", "stack0Cut", "" },
    { "stack1On", "stack1Level", "stack1Pan", "stack1Tune", "stack1Cut", "stack1Preset" },
    { "stack2On", "stack2Level", "stack2Pan", "stack2Tune", "stack2Cut", "stack2Preset" },
    { "stack3On", "stack3Level", "stack3Pan", "stack3Tune", "stack3Cut", "stack3Preset" },
};

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloat (Layout& layout, const juce::String& id, const juce::String& name, float lo, float hi, float def)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                             juce::NormalisableRange<float> (lo, hi), def));
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name, int lo, int hi, int def)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, lo, hi, def));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, def));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, def));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Synth::layout()
{
    Layout layout;
    addFloat (layout, "wave", "Wave", 0.0f, 3.0f, 1.0f);
    addFloat (layout, "cut", "Cutoff", 80.0f, 18000.0f, 2600.0f);
    addFloat (layout, "attack", "Attack", 0.002f, 4.0f, 0.025f);
    addFloat (layout, "release", "Release", 0.05f, 6.0f, 0.8f);
    addFloat (layout, "detune", "Detune", 0.0f, 30.0f, 9.0f);
    addFloat (layout, "lfo", "Motion", 0.0f, 1.0f, 0.12f);
    addFloat (layout, "delay", "Delay", 0.0f, 0.7f, 0.16f);
    addFloat (layout, "gain", "Volume", 0.0f, 1.0f, 0.65f);
    addChoice (layout, "engine", "Instrument Engine",
               { "Analog", "Electric Keys", "Bells", "Plucked Strings", "Organ", "String Pad",
                 "Vocal Texture", "Bass / Log Drum", "Classic Sounds" },
               0);
    addFloat (layout, "decay", "Decay", 0.05f, 8.0f, 0.8f);
    addFloat (layout, "sustain", "Sustain", 0.0f, 1.0f, 0.72f);
    addFloat (layout, "tone", "Character", 0.0f, 1.0f, 0.45f);
    addFloat (layout, "width", "Stereo Width", 0.0f, 1.0f, 0.75f);
    addFloat (layout, "reverb", "Reverb", 0.0f, 0.85f, 0.2f);
    addFloat (layout, "chorus", "Chorus", 0.0f, 0.8f, 0.15f);
    addBool (layout, "arp", "Arpeggiator", false);
    for (int i = 0; i < 4; ++i)
        addFloat (layout, "layer" + juce::String (i), "Layer " + juce::String (i + 1), 0.0f, 1.0f, i == 0 ? 1.0f : 0.55f);
    addInt (layout, "octave", "Octave", -4, 4, -2);
    addFloat (layout, "performancePitch", "Pitch Bend", -2.0f, 2.0f, 0.0f);
    addFloat (layout, "performanceMod", "Mod Wheel", 0.0f, 1.0f, 0.0f);
    addInt (layout, "sampleProgram", "Instrument", -1, 0, -1);

    addFxParameters (layout);

    addChoice (layout, "playMode", "Play Mode", { "Poly", "Mono", "Legato" }, 0);
    addInt (layout, "polyphony", "Polyphony", 1, 24, 24);
    addFloat (layout, "portamento", "Portamento", 0.0f, 2000.0f, 0.0f);

    for (int k = 0; k < 4; ++k)
    {
        const auto id = [k] (const char* suffix) { return "stack" + juce::String (k) + suffix; };
        const auto name = [k] (const char* suffix) { return "Sound Layer " + juce::String (k + 1) + " " + suffix; };
        addBool (layout, id ("On"), name ("Active"), k == 0);
        addFloat (layout, id ("Level"), name ("Level"), 0.0f, 2.0f, k == 0 ? 1.0f : 0.7f);
        addFloat (layout, id ("Pan"), name ("Pan"), -1.0f, 1.0f, 0.0f);
        addInt (layout, id ("Tune"), name ("Transpose"), -24, 24, 0);
        addFloat (layout, id ("Cut"), name ("Low Pass"), 80.0f, 18000.0f, 18000.0f);
        if (k >= 1)
            addInt (layout, id ("Preset"), name ("Factory Sound"), 0, 499, (k - 1) * 12);
    }

    addArpParameters (layout);

    addBool (layout, "customEnvelope", "Custom Envelope", false);
    return layout;
}

const std::map<juce::String, float>& layerDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> map;
        for (int k = 0; k < 4; ++k)
        {
            map[stackIds[k][0]] = k == 0 ? 1.0f : 0.0f;
            map[stackIds[k][1]] = k == 0 ? 1.0f : 0.7f;
            map[stackIds[k][2]] = 0.0f;
            map[stackIds[k][3]] = 0.0f;
            map[stackIds[k][4]] = 18000.0f;
            if (k >= 1)
                map[stackIds[k][5]] = (float) ((k - 1) * 12);
        }
        return map;
    }();
    return defaults;
}

Synth::Synth (Synth* parent)
    : AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KavelLite", layout())
{
    static const char* const arpIds[6] = { "arpRate", "arpMode", "arpOctaves", "arpLength", "arpGate", "arpSwing" };
    for (int i = 0; i < 6; ++i)
        arpParams[(size_t) i] = parameters.getRawParameterValue (arpIds[i]);
    for (int s = 0; s < 16; ++s)
    {
        const auto step = "arpStep" + juce::String (s);
        arpStepOn[(size_t) s] = parameters.getRawParameterValue (step + "On");
        arpStepPitch[(size_t) s] = parameters.getRawParameterValue (step + "Pitch");
        arpStepVelocity[(size_t) s] = parameters.getRawParameterValue (step + "Velocity");
    }
    gainParam = parameters.getRawParameterValue ("gain");
    parameterReader = [cache = std::make_shared<ParameterReaderCache> (parameters)] (const char* id) { return cache->read (id); };

    for (int i = 0; i < 24; ++i)
        synthesiser.addVoice (new Voice (*this));
    synthesiser.addSound (new Sound());

    for (auto& channel : noteMap)
        std::fill (std::begin (channel), std::end (channel), -1);

    isLayerChild = parent != nullptr;

    if (isLayerChild)
    {
        for (size_t b = 0; b < banks.size(); ++b)
        {
            banks[b] = parent->banks[b] != nullptr ? tsf_copy (parent->banks[b]) : nullptr;
            if (banks[b] != nullptr)
            {
                tsf_set_max_voices (banks[b], 192);
                for (int c = 0; c < 16; ++c)
                    tsf_channel_set_presetindex (banks[b], c, 0);
            }
        }
        resetPiano();
        return;
    }

    // The 500 records never change, so every instance reads the same copy.
    static const std::vector<UserPatch> sharedFactorySounds = []
    {
        std::vector<UserPatch> sounds;
        sounds.reserve (factoryCount);
        for (int i = 0; i < factoryCount; ++i)
            sounds.push_back (factoryPatch (i));
        return sounds;
    }();
    factorySounds = &sharedFactorySounds;

    for (size_t k = 0; k < layerSynths.size(); ++k)
    {
        layerSynths[k] = std::make_unique<Synth> (this);
        for (int i = 0; i < 20; ++i)
            layerParams[k][(size_t) i] = layerSynths[k]->parameters.getRawParameterValue (parameterId (i));
    }
    BankLibrary::subscribe (*this);
}

Synth::~Synth()
{
    if (! isLayerChild)
        BankLibrary::unsubscribe (*this);
    for (auto& pending : pendingBanks)
        tsf_close (pending.exchange (nullptr));
    for (auto*& bank : banks)
    {
        if (bank != nullptr)
            tsf_close (bank);
        bank = nullptr;
    }
}

float Synth::val (const char* id) const
{
    // An unknown identifier reads as 0 rather than crashing the host's audio thread.
    auto* value = parameters.getRawParameterValue (id);
    jassert (value != nullptr);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

float Synth::stackVal (int layer, const char* field) const
{
    static const char* const fields[5] = { "On", "Level", "Pan", "Tune", "Cut" };
    int column = 5;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp (field, fields[i]) == 0)
            column = i;
    const char* id = stackId (layer, column);
    return *id != 0 ? val (id) : 0.0f; // layer 1 has no preset parameter
}

const char* Synth::parameterId (int index) { return soundIds[juce::jlimit (0, 19, index)]; }
const char* Synth::performanceId (int index) { return performanceIds[juce::jlimit (0, 2, index)]; }
const char* Synth::stackId (int layer, int column) { return stackIds[juce::jlimit (0, 3, layer)][juce::jlimit (0, 5, column)]; }

const juce::String Synth::getName() const { return "Kavel Lite"; }
void Synth::releaseResources() {}
double Synth::getTailLengthSeconds() const { return 12.0; }
bool Synth::acceptsMidi() const { return true; }
bool Synth::producesMidi() const { return false; }
bool Synth::hasEditor() const { return true; }
void Synth::changeProgramName (int, const juce::String&) {}

bool Synth::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* Synth::createEditor()
{
    return new Editor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A new instance reports program 0 as current, and VST3 hosts skip choosing the current
    // program again, so it starts out playing that sound rather than the layout defaults.
    auto* synth = new Synth();
    synth->patch (0);
    return synth;
}
