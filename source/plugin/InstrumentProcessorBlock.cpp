#include "plugin/InstrumentProcessor.h"
#include "plugin/MidiControl.h"
#include "plugin/OnScreenKeyboard.h"

void InstrumentProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Hosts set these before preparing; direct callers (tools) may not.
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    valueTable.copyAll (blockValues, blockValuesCopied);
    blockValues.program = currentProgram.load();
    instrument.prepare (sampleRate, samplesPerBlock, blockValues);

    keyboardMidi.ensureSize (32768);
    midiControl->prepare();

    // An LV2 host knows a parameter's value only from the declared default or from what the
    // plug-in reports, and JUCE's wrapper reports changes only. A new instance plays factory
    // sound 0, not the defaults: every value is reported once, so a host that keeps the values
    // and sets them again on reopening a session sets what was played.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

HostFacts InstrumentProcessor::readHostFacts() const
{
    HostFacts host;
    host.nonRealtime = isNonRealtime();
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
        {
            if (auto bpm = position->getBpm())
                host.bpm = *bpm;
            host.playing = position->getIsPlaying();
            if (host.playing)
            {
                if (auto quarterNotes = position->getPpqPosition())
                    host.ppqPosition = *quarterNotes;
                // An LV2 host may give the position as bar and beat, which JUCE's wrapper passes
                // on only as the time (Ardour does): the quarter notes follow from it at the tempo.
                else if (auto samples = position->getTimeInSamples(); samples && getSampleRate() > 0.0)
                    host.ppqPosition = (double) *samples / getSampleRate() * host.bpm / 60.0;
            }
        }
    return host;
}

void InstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Before the block's settings are read: a program change or a learned controller counts
    // from the start of the block.
    midiControl->handle (midi);
    valueTable.copyChanges (blockValues, blockValuesCopied);
    blockValues.program = currentProgram.load();
    const auto host = readHostFacts();
    hostTempo.store (host.bpm);

    // The block's short events, less the controllers a binding took, and the keys played on
    // screen since the last block. The instrument reads the tuning messages from `midi`.
    onScreenKeyboard.mergeInto (midiControl->forVoices (midi), keyboardMidi, buffer.getNumSamples());
    instrument.process (buffer, midi, blockValues, host, &keyboardMidi);
    midi.clear();

    peakLevel.store (instrument.lastPeak());
    blockCounter.fetch_add (1);
}

void InstrumentProcessor::renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    valueTable.copyTo (blockValues);
    blockValues.program = currentProgram.load();
    instrument.renderLayer (buffer, events, blockValues, isNonRealtime());
}
