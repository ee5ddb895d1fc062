#include "Plugin.h"
#include "engine/Voice.h"
#include "engine/VoiceLanes.h"
#include "fx/ChainSettings.h"

void Synth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int blockSize = juce::jmax (1, samplesPerBlock);
    // Hosts set these before preparing; direct callers (tools, the parent of a layer) may not.
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    // A layer child only plays voices into its parent's mix; the parent runs the effects.
    if (! isLayerChild)
        masterChain.prepare (sampleRate, blockSize, value (Param::gain));

    // The first call picks the processor's instruction set for every SIMD stage; do it here,
    // not in the first audio block.
    voiceLaneCount();

    adoptLoadedBanks();
    resetVoiceModes();
    resetPiano();

    for (auto* bank : banks)
        if (bank != nullptr)
            tsf_set_output (bank, TSF_STEREO_INTERLEAVED, sampleRate < 1.0 ? 44100 : (int) sampleRate, bankGainDb);

    synthesiser.allNotesOff (0, false);
    synthesiser.setCurrentPlaybackSampleRate (sampleRate);

    arpMidi.ensureSize (32768);
    keyboardMidi.ensureSize (32768);
    arpWasOn = false;
    resetArpeggiator();

    if (isLayerChild)
        return;

    // An LV2 host knows a parameter's value only from the declared default or from what the
    // plug-in reports, and JUCE's wrapper reports changes only. A new instance plays factory
    // sound 0, not the defaults: every value is reported once, so a host that keeps the values
    // and sets them again on reopening a session sets what was played.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());

    // A chord's first block touches each string line from its start to past the longest delay
    // (down to about 32 Hz) and the block; layer voices are left untouched to keep an
    // instance's memory small.
    const int lowStringDelay = (int) std::ceil (sampleRate / 31.25);
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<Voice*> (synthesiser.getVoice (i)))
            voice->touchStringLineStarts (lowStringDelay + blockSize);

    layerBuffer.setSize (2, juce::jmax (blockSize, 16384));
    layerMidi.ensureSize (131072);
    for (int k = 0; k < 4; ++k)
    {
        layerPresetLoaded[k] = -1;
        layerTransposeSeen[k] = 999;
        layerOnSeen[k] = false;
        layerFilterState[k][0] = layerFilterState[k][1] = 0.0f;
    }
    for (auto& child : layerSynths)
    {
        child->prepareToPlay (sampleRate, samplesPerBlock);
    }
}

void Synth::resetArpeggiator()
{
    arp.reset();
}

double Synth::playHeadTempo() const
{
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto bpm = position->getBpm())
                return *bpm;
    return 120.0;
}

void Synth::fillChainSettings (ChainSettings& settings)
{
    readChainSettings (settings, ResolvedChainValues { paramValues, fxValues });
    settings.gain = value (Param::gain);
    hostTempo.store (playHeadTempo());
    settings.bpm = hostTempo.load();
    settings.ppqPosition = -1.0;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (position->getIsPlaying())
                if (auto quarterNotes = position->getPpqPosition())
                    settings.ppqPosition = *quarterNotes;
}

void Synth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    buffer.clear();
    adoptLoadedBanks();
    ChainSettings chainSettings;
    fillChainSettings (chainSettings);

    // The block's short events and the keys played on screen since the last block. SysEx is
    // left behind: no stage plays it, and copying a long dump would outgrow what was reserved.
    onScreenKeyboard.mergeInto (midi, keyboardMidi, numSamples);
    const auto& incoming = keyboardMidi;
    arpMidi.clear();

    readLayerSettings();
    const auto arpSettings = readArpeggiatorSettings (paramValues);
    if (! isLayerChild)
        stackSettings = readStackSettings (paramValues);

    const bool arpOn = arpSettings.on;
    if (arpOn != arpWasOn)
    {
        for (auto& seen : layerTransposeSeen)
            seen = 999;
        resetVoiceModes();
        resetArpeggiator();
        arpWasOn = arpOn;
    }

    if (arpOn)
        arp.process (incoming, arpMidi, numSamples, getSampleRate(), playHeadTempo(), arpSettings.pattern);
    else
    {
        arpMidi.addEvents (incoming, 0, -1, 0);
    }

    if (isLayerChild)
        renderLayer (buffer, arpMidi);
    else
        renderSoundStack (buffer, arpMidi);

    midi.clear();

    masterChain.process (buffer, chainSettings);
    peakLevel.store (masterChain.lastPeak());
    blockCounter.fetch_add (1);
}

void Synth::renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    readLayerSettings();
    renderLayer (buffer, events);
}

void Synth::renderLayer (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    const auto& play = settings.play;
    const int playMode = (int) play.playMode;
    const int engine = (int) play.engine;
    int sampleProgram = (int) play.sampleProgram;
    const int octave = (int) play.octave;
    const int program = currentProgram.load();
    if (engine == Engine::classicSounds && sampleProgram < 0)
        sampleProgram = (int) std::round (play.wave);

    if (playMode != lastPlayMode || engine != lastEngine || sampleProgram != lastSampleProgram
        || octave != lastOctave || program != lastProgram)
    {
        resetVoiceModes();
        if (engine != lastEngine || sampleProgram != lastSampleProgram || octave != lastOctave || program != lastProgram)
            resetPiano();
        lastPlayMode = playMode;
        lastEngine = engine;
        lastSampleProgram = sampleProgram;
        lastOctave = octave;
        lastProgram = program;
    }

    const bool toBank = engine == Engine::classicSounds;
    if (toBank)
    {
        awaitBank();
        if (auto* bank = blockBank(); bank != nullptr && (bankDirty != 0 || octave != bankOctave))
        {
            resetPiano();
            for (int c = 0; c < 16; ++c)
            {
                tsf_channel_set_sustain (bank, c, 0);
                tsf_channel_set_presetindex (bank, c, 0);
            }
            bankOctave = octave;
            bankDirty = 0;
        }
    }

    if (playMode == PlayMode::poly)
        trimPolyphony (toBank, (int) play.polyphony);

    const int numSamples = buffer.getNumSamples();
    int pos = 0;
    for (const auto metadata : events)
    {
        const int t = metadata.samplePosition;
        if (t >= pos)
        {
            const int end = juce::jmin (t, numSamples);
            if (end > pos)
                renderSpan (buffer, pos, end - pos, playMode, toBank);
            pos = juce::jmax (pos, end);
        }
        // Longer events are SysEx, which no voice uses; building their MidiMessage would allocate.
        if (metadata.numBytes <= 3)
            voiceEvent (metadata.getMessage(), playMode, toBank);
    }
    if (numSamples > pos)
        renderSpan (buffer, pos, numSamples - pos, playMode, toBank);
}

void Synth::renderSpan (juce::AudioBuffer<float>& buffer, int start, int length, int playMode, bool toBank)
{
    const auto renderChunk = [&] (int from, int n)
    {
        if (toBank)
            renderPianoRange (buffer, from, n);
        else
            synthesiser.renderNextBlock (buffer, emptyMidi, from, n);
    };

    if (playMode == PlayMode::poly)
    {
        voiceContext.glideOffset = voiceContext.glideSlope = 0.0;
        renderChunk (start, length);
        return;
    }

    for (int done = 0; done < length;)
    {
        const int n = juce::jmin (16, length - done);
        const double from = glideCurrent;
        double to;
        if (n < glideRemaining)
        {
            glideRemaining -= n;
            to = from + glideIncrement * n;
        }
        else
        {
            to = glideTarget;
            glideRemaining = 0;
        }
        glideCurrent = to;
        voiceContext.glideOffset = from - glideBaseNote;
        voiceContext.glideSlope = (to - from) / n;
        renderChunk (start + done, n);
        done += n;
    }
}
