#include "plugin/InstrumentProcessor.h"
#include "plugin/MidiControl.h"
#include "plugin/PresetAudition.h"
#include "core/TuningState.h"
#include "core/MpeZones.h"
#include "engine/Voice.h"
#include "engine/VoiceLanes.h"
#include "fx/ChainSettings.h"

void InstrumentProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int blockSize = juce::jmax (1, samplesPerBlock);
    // Hosts set these before preparing; direct callers (tools) may not.
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    masterChain.prepare (sampleRate, blockSize, value (Param::gain));

    // The first call picks the processor's instruction set for every SIMD stage; do it here,
    // not in the first audio block.
    voiceLaneCount();

    stack.prepare (sampleRate, blockSize);
    audition->prepare (sampleRate, blockSize);

    arpMidi.ensureSize (32768);
    keyboardMidi.ensureSize (32768);
    midiControl->prepare();
    // A controller sets its zones up again when it connects; the user's switch stays.
    mpe->reset();
    arpWasOn = false;
    hostWasPlaying = false;
    resetArpeggiator();

    // An LV2 host knows a parameter's value only from the declared default or from what the
    // plug-in reports, and JUCE's wrapper reports changes only. A new instance plays factory
    // sound 0, not the defaults: every value is reported once, so a host that keeps the values
    // and sets them again on reopening a session sets what was played.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());

    // A chord's first block touches each string line from its start to past the longest delay
    // (down to about 32 Hz) and the block; layer voices are left untouched to keep an
    // instance's memory small, and so are layer 1's unless it plays Plucked Strings.
    const int lowStringDelay = (int) std::ceil (sampleRate / 31.25);
    for (int i = 0; i < layer.synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<Voice*> (layer.synthesiser.getVoice (i)); voice != nullptr && juce::roundToInt (value (Param::engine)) == Engine::pluckedStrings)
            voice->touchStringLineStarts (lowStringDelay + blockSize);

    for (auto& loaded : layerPresetLoaded)
        loaded = -1;
}

void InstrumentProcessor::resetArpeggiator()
{
    arp.reset();
}

double InstrumentProcessor::playHeadTempo() const
{
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto bpm = position->getBpm())
                return *bpm;
    return 120.0;
}

void InstrumentProcessor::fillChainSettings (ChainSettings& settings)
{
    readChainSettings (settings, ResolvedChainValues { paramValues, fxValues });
    settings.gain = value (Param::gain);
    hostTempo.store (playHeadTempo());
    settings.bpm = hostTempo.load();
    settings.ppqPosition = -1.0;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition(); position && position->getIsPlaying())
        {
            if (auto quarterNotes = position->getPpqPosition())
                settings.ppqPosition = *quarterNotes;
            // An LV2 host may give the position as bar and beat, which JUCE's wrapper passes on
            // only as the time (Ardour does): the quarter notes follow from it at the tempo.
            else if (auto samples = position->getTimeInSamples(); samples && getSampleRate() > 0.0)
                settings.ppqPosition = (double) *samples / getSampleRate() * settings.bpm / 60.0;
        }
}

void InstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    buffer.clear();
    adoptLoadedBanks();
    // Before anything reads the block's settings: a program change or a learned controller
    // counts from the start of the block.
    midiControl->handle (midi);
    ChainSettings chainSettings;
    fillChainSettings (chainSettings);

    bool hostPlaying = false;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            hostPlaying = position->getIsPlaying();
    // A song played from silence starts every effect's modulation afresh, so it renders the
    // same however long the instance ran before it (a host runs it from opening a project).
    if (hostPlaying && ! hostWasPlaying && masterChain.atRest (chainSettings))
        masterChain.restart();
    hostWasPlaying = hostPlaying;

    // Before the merge below, which leaves the tuning messages (SysEx) behind.
    if (tuning->update (midi))
    {
        for (auto& each : stack.layers)
            each.retune (tuning->table(), tuning->retunedNow());
        audition->retune (tuning->table(), tuning->retunedNow()); // previews play the tuning too
    }

    // The block's short events, less the controllers a binding took, and the keys played on
    // screen since the last block. SysEx is left behind: no stage plays it, and copying a long
    // dump would outgrow what was reserved.
    onScreenKeyboard.mergeInto (midiControl->forVoices (midi), keyboardMidi, numSamples);
    const auto& incoming = keyboardMidi;
    arpMidi.clear();
    mpe->process (incoming);

    readLayerSettings();
    const auto arpSettings = readArpeggiatorSettings (paramValues);
    stackSettings = readStackSettings (paramValues);

    const bool arpOn = arpSettings.on;
    if (arpOn != arpWasOn)
    {
        stack.forgetTranspositions();
        layer.resetVoiceModes();
        resetArpeggiator();
        arpWasOn = arpOn;
    }

    if (arpOn)
        arp.process (incoming, arpMidi, numSamples, getSampleRate(), playHeadTempo(), arpSettings.pattern);
    else
    {
        arpMidi.addEvents (incoming, 0, -1, 0);
    }

    renderSoundStack (buffer, arpMidi);
    audition->render (buffer, hostPlaying);

    midi.clear();

    masterChain.process (buffer, chainSettings);
    peakLevel.store (masterChain.lastPeak());
    blockCounter.fetch_add (1);
}

void InstrumentProcessor::renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    readLayerSettings();
    layer.render (buffer, events, currentProgram.load(), isNonRealtime());
}
