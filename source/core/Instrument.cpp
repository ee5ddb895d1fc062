#include "core/Instrument.h"

#include "engine/BankLibrary.h"
#include "engine/Voice.h"
#include "engine/VoiceLanes.h"

#include <cmath>

Instrument::Instrument()
{
    for (auto& soundLayer : stack.layers)
        soundLayer.followMpe (&mpe);
    for (auto& values : layerValues)
        for (int i = 0; i < paramCount; ++i)
            values[(size_t) i] = paramTable[i].defaultValue;
    stack.layers[0].setSettings (readLayerSettings (InstrumentValues::defaults().main));
}

void Instrument::setLayerSounds (const LayerSound* sounds, int count)
{
    layerSounds = sounds;
    layerSoundCount = sounds != nullptr ? count : 0;
    for (auto& loaded : layerPresetLoaded)
        loaded = -1;
}

void Instrument::prepare (double rate, int samplesPerBlock, const InstrumentValues& settings)
{
    const int blockSize = juce::jmax (1, samplesPerBlock);
    sampleRate = rate;
    masterChain.prepare (rate, blockSize, settings (Param::gain));

    // The first call picks the processor's instruction set for every SIMD stage; do it here,
    // not in the first audio block.
    voiceLaneCount();
    // Likewise the process-wide bank library, which a layer asks on the audio thread whether
    // its banks have loaded: building it registers its clean-up at exit, which may allocate.
    BankLibrary::loadFinished();

    stack.prepare (rate, blockSize);
    preview.prepare (rate, blockSize);

    shortMidi.ensureSize (32768);
    arpMidi.ensureSize (32768);
    // A controller sets its zones up again when it connects; the user's switch stays.
    mpe.reset();
    arpWasOn = false;
    hostWasPlaying = false;
    arp.reset();

    // A chord's first block touches each string line from its start to past the longest delay
    // (down to about 32 Hz) and the block; layer voices are left untouched to keep an
    // instance's memory small, and so are layer 1's unless it plays Plucked Strings.
    auto& layer = stack.layers[0];
    const int lowStringDelay = (int) std::ceil (rate / 31.25);
    for (int i = 0; i < layer.synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<Voice*> (layer.synthesiser.getVoice (i));
            voice != nullptr && juce::roundToInt (settings (Param::engine)) == Engine::pluckedStrings)
            voice->touchStringLineStarts (lowStringDelay + blockSize);

    for (auto& loaded : layerPresetLoaded)
        loaded = -1;
}

void Instrument::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    stack.receiveBanks (loaded, direct);
    preview.receiveBanks (loaded, direct);
}

void Instrument::adoptLoadedBanks()
{
    stack.adoptLoadedBanks();
    preview.adoptLoadedBanks();
}

void Instrument::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const InstrumentValues& settings,
                          const HostFacts& host, const juce::MidiBuffer* played)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    buffer.clear();
    adoptLoadedBanks();

    readChainSettings (chainSettings, settings);
    chainSettings.gain = settings (Param::gain);
    chainSettings.bpm = host.bpm;
    chainSettings.ppqPosition = host.playing ? host.ppqPosition : -1.0;

    // A song played from silence starts every effect's modulation afresh, so it renders the
    // same however long the instance ran before it (a host runs it from opening a project).
    if (host.playing && ! hostWasPlaying && masterChain.atRest (chainSettings))
        masterChain.restart();
    hostWasPlaying = host.playing;

    // Before anything leaves the tuning messages (SysEx) behind.
    if (tuning.update (midi))
    {
        for (auto& each : stack.layers)
            each.retune (tuning.table(), tuning.retunedNow());
        preview.retune (tuning.table(), tuning.retunedNow()); // previews play the tuning too
    }

    // No stage plays SysEx, and copying a long dump would outgrow what was reserved.
    if (played == nullptr)
    {
        shortMidi.clear();
        for (const auto metadata : midi)
            if (metadata.numBytes <= 3)
                shortMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        played = &shortMidi;
    }
    const auto& incoming = *played;
    arpMidi.clear();
    mpe.process (incoming);

    auto& layer = stack.layers[0];
    layer.setSettings (readLayerSettings (settings.main));
    const auto arpSettings = readArpeggiatorSettings (settings.main);
    stackSettings = readStackSettings (settings.main);

    const bool arpOn = arpSettings.on;
    if (arpOn != arpWasOn)
    {
        stack.forgetTranspositions();
        layer.resetVoiceModes();
        arp.reset();
        arpWasOn = arpOn;
    }

    if (arpOn)
        arp.process (incoming, arpMidi, numSamples, sampleRate, host.bpm, arpSettings.pattern);
    else
        arpMidi.addEvents (incoming, 0, -1, 0);

    std::array<int, layerCount> programs {};
    setLayerValues (settings, programs);
    stack.render (buffer, arpMidi, stackSettings, programs, host.nonRealtime);
    preview.render (buffer, host.playing);

    masterChain.process (buffer, chainSettings);
}

void Instrument::setLayerValues (const InstrumentValues& settings, std::array<int, layerCount>& programs)
{
    // Layers 2-4 play their own factory sound with the top layer's performance settings.
    static constexpr Param performanceCopies[6] = { Param::octave, Param::performancePitch, Param::performanceMod,
                                                    Param::playMode, Param::polyphony, Param::portamento };

    programs[0] = settings.program;
    for (int k = 1; k < layerCount; ++k)
    {
        const auto& mix = stackSettings.layers[(size_t) k];
        const int preset = juce::jlimit (0, juce::jmax (0, layerSoundCount - 1), (int) mix.preset);
        auto& values = layerValues[(size_t) k];
        programs[(size_t) k] = preset;
        if (preset != layerPresetLoaded[k] && layerSoundCount > 0)
        {
            const auto& sound = layerSounds[preset];
            for (size_t i = 0; i < soundParams.size(); ++i)
                values[(size_t) soundParams[i]] = sound.parameters[i];
            values[(size_t) Param::sampleProgram] = sound.sampleProgram;
            layerPresetLoaded[k] = preset;
        }
        if (mix.on <= 0.5f)
            continue;

        const auto& layerOne = stack.layers[0].settings;
        const float performance[6] = { layerOne.play.octave, layerOne.voice.pitchBend, layerOne.voice.modWheel,
                                       layerOne.play.playMode, layerOne.play.polyphony, layerOne.play.portamento };
        for (size_t i = 0; i < 6; ++i)
            values[(size_t) performanceCopies[i]] = performance[i];
        stack.layers[(size_t) k].setSettings (readLayerSettings (values));
    }
}

void Instrument::renderLayer (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events, const InstrumentValues& settings,
                              bool nonRealtime)
{
    auto& layer = stack.layers[0];
    layer.setSettings (readLayerSettings (settings.main));
    layer.render (buffer, events, settings.program, nonRealtime);
}
