/*
 * Declares the plug-in's parameters, connects them to the instrument and answers the host's basic
 * queries. The constructor builds in dependency order: the played values on top of the parameter
 * tree, the pointers into them, a first set of settings for layer 1, the shared factory tables,
 * the helper objects and finally the bank subscription. From then on, lookups by Param go through
 * the stored pointers and lookups by name through val(). Banks travel separately: they are handed
 * to the instrument when loaded and adopted between blocks.
 */
#include "plugin/InstrumentProcessor.h"
#include "core/MpeZones.h"
#include "plugin/ParameterLayout.h"
#include "plugin/MidiControl.h"
#include "plugin/EditHistory.h"
#include "presets/PresetAudition.h"
#include "plugin/PlayedValues.h"

#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "engine/Sound.h"
#include "engine/Voice.h"
#include "fx/EffectCatalogue.h"
#include "presets/FactoryTable.h"

juce::AudioProcessorValueTreeState::ParameterLayout InstrumentProcessor::layout()
{
    // The order of adding fixes each parameter's index in the host. The effect parameters go in
    // straight after lastBeforeEffects, so a later table entry's host index is not its Param
    // value.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < paramCount; ++i)
    {
        addTableParameter (layout, paramTable[i]);
        if ((Param) i == lastBeforeEffects)
            addFxParameters (layout);
    }
    return layout;
}

InstrumentProcessor::InstrumentProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KavelLite", layout())
{
    playedValues = std::make_unique<PlayedValues> (parameters, valueTable);
    for (int i = 0; i < paramCount; ++i)
        paramValues[(size_t) i] = playedValues->slot (i);
    for (int i = 0; i < fxParamCount; ++i)
        fxValues[(size_t) i] = playedValues->slot (PlayedValues::fxSlot (i));
    // Gives layer 1 usable settings from the defaults already at construction, before any block
    // has filled blockValues.
    valueTable.copyTo (blockValues);
    instrument.stack.layers[0].setSettings (::readLayerSettings (blockValues.main));

    // The 500 records never change, so every instance reads the same copy.
    static const std::vector<UserPatch> sharedFactorySounds = []
    {
        // A function-local static is initialised once even if two instances are constructed at the
        // same time; the second waits. It lives until the process ends, so the plain pointer kept
        // in factorySounds outlasts the instance.
        std::vector<UserPatch> sounds;
        sounds.reserve (factoryCount);
        for (int i = 0; i < factoryCount; ++i)
            sounds.push_back (factoryPatch (i));
        return sounds;
    }();
    factorySounds = &sharedFactorySounds;
    // What layers 2 to 4 take from a factory sound, likewise shared.
    static const std::vector<LayerSound> sharedLayerSounds = []
    {
        // Sized from the factory records and filled in the same order, so an index means the same
        // sound in both tables. The instrument gets only a pointer and a count, which is why this
        // vector must never be resized.
        std::vector<LayerSound> sounds (sharedFactorySounds.size());
        for (size_t i = 0; i < sounds.size(); ++i)
        {
            for (size_t p = 0; p < soundParams.size(); ++p)
                sounds[i].parameters[p] = sharedFactorySounds[i].parameters[p];
            sounds[i].sampleProgram = (float) sharedFactorySounds[i].sampleProgram;
        }
        return sounds;
    }();
    instrument.setLayerSounds (sharedLayerSounds.data(), (int) sharedLayerSounds.size());
    midiControl = std::make_unique<MidiControl> (*this);

    editHistory = std::make_unique<EditHistory> (*this);
    audition = std::make_unique<PresetAudition> (instrument.preview);
    // Stays last: subscribing can call receiveBanks at once, here or from the loader thread, and
    // that needs a finished instrument.
    BankLibrary::subscribe (*this);
}

InstrumentProcessor::~InstrumentProcessor()
{
    // Runs before any member is destroyed, so the instrument still exists while the subscription
    // is being ended.
    BankLibrary::unsubscribe (*this);
}

float InstrumentProcessor::val (const char* id) const
{
    // Names with a slot read the played value, which may be ahead of the parameter after a program
    // change on the audio thread. Other names fall back to the parameter tree.
    if (const int slot = PlayedValues::slotOf (id); slot >= 0)
        return playedValues->value (slot);
    // An unknown identifier reads as 0 rather than crashing the host's audio thread.
    auto* value = parameters.getRawParameterValue (id);
    jassert (value != nullptr);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

// Out-of-range indexes are clamped, not rejected: 25 gives the id of entry 19, and -1 that of
// entry 0.
const char* InstrumentProcessor::parameterId (int index) { return paramId (soundParams[(size_t) juce::jlimit (0, 19, index)]); }
const char* InstrumentProcessor::performanceId (int index) { return paramId (performanceParams[(size_t) juce::jlimit (0, 2, index)]); }

int InstrumentProcessor::selectedSlot() const
{
    return SoundLayer::slotFor (value (Param::sampleProgram), value (Param::wave));
}

tsf* InstrumentProcessor::selectedBank() const
{
    return layer.banks[(size_t) selectedSlot()];
}

// Runs on the loader thread (or in the constructor when the banks were already loaded).
void InstrumentProcessor::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    instrument.receiveBanks (loaded, direct);
}

// Audio thread, between blocks: takes over banks that finished loading. No allocation.
void InstrumentProcessor::adoptLoadedBanks()
{
    instrument.adoptLoadedBanks();
}

const juce::String InstrumentProcessor::getName() const { return "Kavel Lite"; }
void InstrumentProcessor::releaseResources() {}
double InstrumentProcessor::getTailLengthSeconds() const { return 12.0; }
bool InstrumentProcessor::acceptsMidi() const { return true; }
bool InstrumentProcessor::producesMidi() const { return false; }
bool InstrumentProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* InstrumentProcessor::createEditor() { return createInstrumentEditor (*this); }
void InstrumentProcessor::changeProgramName (int, const juce::String&) {}

bool InstrumentProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A new instance reports program 0 as current, and VST3 hosts skip choosing the current
    // program again, so it starts out playing that sound rather than the layout defaults.
    auto* synth = new InstrumentProcessor();
    synth->patch (0);
    return synth;
}
