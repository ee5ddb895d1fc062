#include "Plugin.h"
#include "engine/Voice.h"
#include "engine/VoiceLanes.h"
#include "fx/SoftClip.h"

#include "DcBlocker.h"
#include "fx/PostChain.h"
#include "fx/PreChain.h"

namespace
{
// Replaces infinities and NaNs with silence; true when there were any.
bool zeroNonFinite (float* data, int numSamples)
{
    // x * 0 is 0 for every finite x and NaN otherwise: one sum tells without a branch per sample.
    float probe = 0.0f;
    for (int n = 0; n < numSamples; ++n)
        probe += data[n] * 0.0f;
    if (probe == 0.0f)
        return false;
    for (int n = 0; n < numSamples; ++n)
        if (! std::isfinite (data[n]))
            data[n] = 0.0f;
    return true;
}
} // namespace

void Synth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int blockSize = juce::jmax (1, samplesPerBlock);
    // Hosts set these before preparing; direct callers (tools) may not.
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    fxEngine.prepare (sampleRate, blockSize);

    // The first call picks the processor's instruction set for every SIMD stage; do it here,
    // not in the first audio block.
    voiceLaneCount();

    stack.prepare (sampleRate, blockSize);

    for (int c = 0; c < 2; ++c)
        dcLastInput[c] = dcLastOutput[c] = 0.0f;
    dcCoefficient = (float) std::exp (-juce::MathConstants<double>::twoPi * 15.0 / juce::jmax (1.0, sampleRate));

    arpMidi.ensureSize (32768);
    keyboardMidi.ensureSize (32768);
    arpWasOn = false;
    resetArpeggiator();

    masterGain.reset (sampleRate, 0.025);
    masterGain.setCurrentAndTargetValue (value (Param::gain));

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
    for (int i = 0; i < layer.synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<Voice*> (layer.synthesiser.getVoice (i)))
            voice->touchStringLineStarts (lowStringDelay + blockSize);

    chorus.prepare (sampleRate, blockSize);
    chorusBlockSize = blockSize;
    chorus.reset();
    chorus.setRate (0.24f);
    chorus.setCentreDelay (12.0f);
    chorus.setFeedback (0.08f);

    for (auto& loaded : layerPresetLoaded)
        loaded = -1;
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

void Synth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    buffer.clear();
    adoptLoadedBanks();

    // The block's short events and the keys played on screen since the last block. SysEx is
    // left behind: no stage plays it, and copying a long dump would outgrow what was reserved.
    onScreenKeyboard.mergeInto (midi, keyboardMidi, numSamples);
    const auto& incoming = keyboardMidi;
    arpMidi.clear();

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

    midi.clear();

    const int channels = juce::jmin (2, buffer.getNumChannels());
    // A non-finite sample from the voices would stay in every memory after it; it becomes silence.
    for (int c = 0; c < channels; ++c)
        zeroNonFinite (buffer.getWritePointer (c), numSamples);
    for (int c = 0; c < channels; ++c)
    {
        // A silent block after a tail below -140 dB stays exactly silent, so the silent
        // stages after it can rest instead of carrying the fading tail for seconds.
        auto* data = buffer.getWritePointer (c);
        if (dcLastInput[c] == 0.0f && std::abs (dcLastOutput[c]) < FxEngine::silenceFloor && FxEngine::isSilent (data, numSamples))
            dcLastOutput[c] = 0.0f;
        else
            blockDc (data, numSamples, dcCoefficient, dcLastInput[c], dcLastOutput[c]);
    }

    fxEngine.pre (buffer, parameterReader);

    chorus.setDepth (0.35f * parameterReader ("width") + 0.25f);
    chorus.setMix (parameterReader ("chorus"));
    if (channels == 2)
    {
        // The chorus's scratch holds one prepared block; a host that sends more gets chunks.
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int start = 0; start < numSamples; start += chorusBlockSize)
            chorus.process (left + start, right + start, juce::jmin (chorusBlockSize, numSamples - start));
    }

    double ppq = -1.0;
    hostTempo.store (playHeadTempo());
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (position->getIsPlaying())
                if (auto quarterNotes = position->getPpqPosition())
                    ppq = *quarterNotes;
    fxEngine.post (buffer, parameterReader, hostTempo.load(), ppq);

    // Finite input with a non-finite output: a memory of a stage holds one. The host never
    // gets it, and every memory starts again from silence.
    bool nonFinite = false;
    for (int c = 0; c < channels; ++c)
        nonFinite = zeroNonFinite (buffer.getWritePointer (c), numSamples) || nonFinite;
    if (nonFinite)
    {
        fxEngine.recover();
        chorus.reset();
        for (int c = 0; c < 2; ++c)
            dcLastInput[c] = dcLastOutput[c] = 0.0f;
    }

    masterGain.setTargetValue (gainParam->load());
    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    float peak = 0.0f;
    // Silence at a steady gain stays silence: tanh (0) is 0.
    const bool silent = ! masterGain.isSmoothing() && FxEngine::isSilent (left, numSamples)
                        && (right == nullptr || FxEngine::isSilent (right, numSamples));
    if (! silent)
    {
        // The gain ramp is read ahead a chunk at a time so the clip runs on whole vectors.
        constexpr int chunk = 256;
        float gains[chunk];
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int length = std::min (chunk, numSamples - start);
            for (int n = 0; n < length; ++n)
                gains[n] = masterGain.getNextValue();
            peak = juce::jmax (peak, softClip (left + start, gains, length));
            if (right != nullptr)
                peak = juce::jmax (peak, softClip (right + start, gains, length));
        }
    }
    peakLevel.store (peak);
    blockCounter.fetch_add (1);
}

void Synth::renderVoicedInstrument (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
{
    readLayerSettings();
    layer.render (buffer, events, currentProgram.load(), isNonRealtime());
}
