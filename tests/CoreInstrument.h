#pragma once

// The headless instrument driven as the tests drive the plug-in: parameters by identifier at
// raw values, blocks of MIDI in. No plug-in, parameter tree or editor is involved.

#include "PlayTestSupport.h"
#include "../tools/InstrumentPlayer.h"
#include "core/ParameterRanges.h"
#include "presets/FactorySounds.h"
#include "presets/PresetAudition.h"

namespace test
{
struct CoreInstrument
{
    tools::InstrumentPlayer player { false }; // at the parameters' defaults, as a new processor
    Instrument& instrument = player.instrument;
    SoundStack& stack = instrument.stack;
    SoundLayer& layer = stack.layers[0];
    MasterChain& masterChain = instrument.masterChain;
    // As the adapter names them, so a test reads the same on either.
    MpeZones* const mpe = &instrument.mpe;
    TuningState* const tuning = &instrument.tuning;
    std::array<PlainValues, layerCount>& layerValues = instrument.layerValues;
    PresetAudition previews { instrument.preview };
    PresetAudition* const audition = &previews;
    static constexpr int factoryCount = factorySoundCount;
    StoredSound libraryPatch (int index) const { return factorySound (index); }
    bool bankLoaded (int slot) const { return layer.bankLoaded (slot); }
    tsf* selectedBank() const { return layer.banks[(size_t) SoundLayer::slotFor (val ("sampleProgram"), val ("wave"))]; }
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct) { player.receiveBanks (loaded, direct); }

    void prepareToPlay (double sampleRate, int blockSize) { player.prepare (sampleRate, blockSize); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        player.process (buffer, midi);
        midi.clear();
    }
    int activeVoiceCount() const { return instrument.activeVoiceCount(); }
    void setCurrentProgram (int index) { player.chooseProgram (index); }
    int getCurrentProgram() const { return player.currentProgram(); }
    void setNonRealtime (bool offline) { player.setNonRealtime (offline); }
    void setHostFacts (const HostFacts& facts) { player.setHostFacts (facts); }
    InstrumentValues values() const { return player.currentValues(); }
    // Layer 1 alone at the current values, in real time, as the adapter's voiced render.
    void renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
    {
        instrument.renderLayer (buffer, events, player.currentValues(), false);
    }
    juce::String getProgramName (int index) const { return player.programName (index); }
    float val (const char* id) const { return player.value (id); }
};

// As a host sets a parameter: a value outside its range lands on the nearest end.
inline void setRaw (CoreInstrument& synth, const juce::String& id, float value)
{
    if (const int slot = ValueTable::slotOf (id); slot >= 0)
        value = juce::jlimit (ParameterRanges::range (slot).start, ParameterRanges::range (slot).end, value);
    juce::String error;
    const bool set = synth.player.setParameter (id, value, error);
    jassert (set);
    juce::ignoreUnused (set);
}

inline float raw (CoreInstrument& synth, const juce::String& id) { return synth.player.value (id); }
} // namespace test
