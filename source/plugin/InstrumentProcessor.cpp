#include "Plugin.h"
#include "core/MpeZones.h"
#include "ParameterLayout.h"
#include "MidiControl.h"
#include "EditHistory.h"
#include "PresetAudition.h"
#include "PlayedValues.h"

#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "engine/Sound.h"
#include "engine/Voice.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"

juce::AudioProcessorValueTreeState::ParameterLayout Synth::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < paramCount; ++i)
    {
        addTableParameter (layout, paramTable[i]);
        if ((Param) i == lastBeforeEffects)
            addFxParameters (layout);
    }
    return layout;
}

const std::map<juce::String, float>& layerDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> map;
        for (int i = (int) Param::stack0On; i <= (int) Param::stack3Preset; ++i)
            map[paramTable[i].id] = paramTable[i].defaultValue;
        return map;
    }();
    return defaults;
}

Synth::Synth()
    : AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true)),
      tuning (std::make_unique<TuningState>()),
      parameters (*this, nullptr, "KavelLite", layout())
{
    mpe = std::make_unique<MpeZones>();
    for (auto& soundLayer : stack.layers)
        soundLayer.followMpe (mpe.get());
    playedValues = std::make_unique<PlayedValues> (parameters);
    for (int i = 0; i < paramCount; ++i)
        paramValues[(size_t) i] = playedValues->slot (i);
    for (int i = 0; i < fxParamCount; ++i)
        fxValues[(size_t) i] = playedValues->slot (PlayedValues::fxSlot (i));
    readLayerSettings();

    for (auto& values : layerValues)
        for (int i = 0; i < paramCount; ++i)
            values[(size_t) i] = paramTable[i].defaultValue;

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
    midiControl = std::make_unique<MidiControl> (*this);

    editHistory = std::make_unique<EditHistory> (*this);
    audition = std::make_unique<PresetAudition>();
    BankLibrary::subscribe (*this);
}

Synth::~Synth()
{
    BankLibrary::unsubscribe (*this);
}

float Synth::val (const char* id) const
{
    if (const int slot = PlayedValues::slotOf (id); slot >= 0)
        return playedValues->value (slot);
    // An unknown identifier reads as 0 rather than crashing the host's audio thread.
    auto* value = parameters.getRawParameterValue (id);
    jassert (value != nullptr);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

const char* Synth::parameterId (int index) { return paramId (soundParams[(size_t) juce::jlimit (0, 19, index)]); }
const char* Synth::performanceId (int index) { return paramId (performanceParams[(size_t) juce::jlimit (0, 2, index)]); }

void Synth::readLayerSettings()
{
    layer.setSettings (::readLayerSettings (paramValues));
}

int Synth::selectedSlot() const
{
    return SoundLayer::slotFor (value (Param::sampleProgram), value (Param::wave));
}

tsf* Synth::selectedBank() const
{
    return layer.banks[(size_t) selectedSlot()];
}

// Runs on the loader thread (or in the constructor when the banks were already loaded).
void Synth::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    stack.receiveBanks (loaded, direct);
    audition->receiveBanks (loaded, direct);
}

// Audio thread, between blocks: takes over banks that finished loading. No allocation.
void Synth::adoptLoadedBanks()
{
    stack.adoptLoadedBanks();
    audition->adoptLoadedBanks();
}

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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A new instance reports program 0 as current, and VST3 hosts skip choosing the current
    // program again, so it starts out playing that sound rather than the layout defaults.
    auto* synth = new Synth();
    synth->patch (0);
    return synth;
}
