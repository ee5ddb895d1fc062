#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

#include "arp/KavelArp.h"
#include "core/InstrumentValues.h"
#include "core/MpeZones.h"
#include "core/PreviewLayer.h"
#include "core/SoundStack.h"
#include "core/TuningState.h"
#include "fx/ChainSettings.h"
#include "fx/MasterChain.h"

struct tsf;

// The values a factory sound gives a layer it plays on (layers 2 to 4 choose theirs by index).
struct LayerSound
{
    std::array<float, soundParams.size()> parameters {}; // in soundParams order
    float sampleProgram = -1.0f;
};

// The whole instrument, headless: MIDI Tuning Standard and MPE messages, the arpeggiator, the
// four sound layers, the preview layer and the master chain, played block by block from a
// plain settings snapshot. Nothing here knows a plug-in format, a parameter tree or a UI.
// After prepare(), process() allocates nothing, locks nothing and touches no file.
class Instrument
{
public:
    Instrument();

    // The sounds layers 2 to 4 choose from; the table must outlive the instrument.
    void setLayerSounds (const LayerSound* sounds, int count);

    // `settings`: where the master gain starts.
    void prepare (double sampleRate, int blockSize, const InstrumentValues& settings);

    // Plays one block into `audio` (cleared first). The tuning messages are read from `midi`;
    // the instrument plays `played` when given (a host adapter's filtered MIDI), otherwise
    // the short events of `midi`.
    void process (juce::AudioBuffer<float>& audio, const juce::MidiBuffer& midi, const InstrumentValues& settings,
                  const HostFacts& host, const juce::MidiBuffer* played = nullptr);

    // Layer 1 alone, with the block's settings, and no tuning, MPE, arpeggiator or effects.
    void renderLayer (juce::AudioBuffer<float>& audio, const juce::MidiBuffer& events, const InstrumentValues& settings,
                      bool nonRealtime);

    // Banks arrive from the loader thread; the audio thread takes them over at the next block.
    void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct);
    void adoptLoadedBanks();

    float lastPeak() const { return masterChain.lastPeak(); }
    bool arpeggiating() const { return arpWasOn; }
    int activeVoiceCount() const { return stack.layers[0].activeVoiceCount(); }

    // The parts, for hosts that show or set them up (tuning texts, the MPE switch, previews)
    // and for tests that look inside.
    SoundStack stack;
    MpeZones mpe;
    TuningState tuning;
    KavelArp arp;
    PreviewLayer preview;
    MasterChain masterChain;
    // Values layers 2 to 4 play: their factory sound's, with layer 1's performance values.
    std::array<PlainValues, layerCount> layerValues;

private:
    void setLayerValues (const InstrumentValues& settings, std::array<int, layerCount>& programs);

    const LayerSound* layerSounds = nullptr;
    int layerSoundCount = 0;
    int layerPresetLoaded[layerCount] { -1, -1, -1, -1 };
    StackSettings stackSettings;
    ChainSettings chainSettings;
    juce::MidiBuffer shortMidi; // `midi` without SysEx, when no played MIDI is given
    juce::MidiBuffer arpMidi;
    double sampleRate = 44100.0;
    bool arpWasOn = false;
    bool hostWasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE (Instrument)
};
