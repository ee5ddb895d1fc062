#include "MasterChain.h"

#include "ChainSettings.h"
#include "ChainTools.h"
#include "MasterStages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Replaces infinities and NaNs with silence; true when there were any.
bool zeroNonFinite (float* data, int numSamples)
{
    // A sample is infinite or NaN when its exponent bits are all set. Or-ing what each sample
    // has of them tells without a branch, and without a chain of float additions, per sample.
    std::uint32_t exponents = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + n, sizeof bits);
        exponents |= (bits & 0x7f800000u) + 0x00800000u;
    }
    if ((exponents & 0x80000000u) == 0)
        return false;
    for (int n = 0; n < numSamples; ++n)
        if (! std::isfinite (data[n]))
            data[n] = 0.0f;
    return true;
}
} // namespace

MasterChain::MasterChain() : stageSet (std::make_unique<MasterStages>()) {}

MasterChain::~MasterChain() = default;

void MasterChain::prepare (double sampleRate, int blockSize, float gain)
{
    auto& st = *stageSet;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int block = juce::jmax (1, blockSize);

    st.dcBlocker.prepare (sampleRate);
    st.dynamics.prepare (rate);
    st.equaliser.prepare (rate);
    st.filter.prepare (rate);
    st.drive.prepare (rate);
    st.colour.prepare (rate);
    st.offsetBlocker.prepare (rate);

    st.chorus.prepare (sampleRate, block);
    st.chorus.reset();
    st.chorus.setRate (0.24f);
    st.chorus.setCentreDelay (12.0f);
    st.chorus.setFeedback (0.08f);

    st.modulation.prepare (rate, block);
    st.delay.prepare (rate);
    st.reverb.prepare (rate, block);
    st.duckEnvelope = 0.0f;
    st.shaper.prepare (rate);
    st.ambientSpace.prepare (rate);
    st.output.prepare (sampleRate, gain);
    peak = 0.0f;
    this->rate = rate;
    quietSamples = std::numeric_limits<int>::max(); // nothing has sounded yet
    processedSinceStart = false;
    prepared = true;
}

void MasterChain::recover()
{
    auto& st = *stageSet;
    st.dcBlocker.reset();
    st.dynamics.reset();
    st.equaliser.reset();
    st.filter.reset();
    st.drive.reset();
    st.colour.reset();
    st.offsetBlocker.reset();
    st.chorus.reset();
    st.modulation.reset();
    st.delay.reset();
    st.reverb.reset();
    st.duckEnvelope = 0.0f;
    st.shaper.reset();
    st.ambientSpace.clear();
}

void MasterChain::restart()
{
    if (! processedSinceStart)
        return; // as prepared, ramps and all
    processedSinceStart = false;
    recover();
    auto& st = *stageSet;
    st.colour.tapePhase = st.colour.pitchPhase = 0.0;
    st.filter.lfoPhase = 0.0;
    st.modulation.flangerPhase = 0.0;
    st.delay.phase = 0.0;
    st.reverb.modPhase = 0.0;
    st.shaper.phase = 0.0;
}

bool MasterChain::atRest (const ChainSettings& settings) const
{
    // Every line in a row (chorus, colour, flanger, pre-delay, shaper, ambient space), rounded
    // up, and the echo's time while the delay is on.
    double seconds = 3.0;
    if (settings.post.delayOn)
        seconds += DelayStage::delayTimeSeconds (settings.post, settings.bpm);
    return (double) quietSamples >= seconds * rate;
}

void MasterChain::process (juce::AudioBuffer<float>& buffer, const ChainSettings& settings)
{
    auto& st = *stageSet;
    if (! prepared)
    {
        // Nothing is sized yet: only the gain and the clip, so the level stays bounded.
        peak = st.output.process (buffer, settings.gain);
        return;
    }
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // A non-finite sample from the voices would stay in every memory after it; it becomes silence.
    for (int c = 0; c < channels; ++c)
        zeroNonFinite (buffer.getWritePointer (c), numSamples);
    st.dcBlocker.process (buffer);

    PreSettings pre = settings.pre;
    processPre (buffer, pre);

    st.chorus.skipSilence = skipSilence;
    st.chorus.setDepth (0.35f * settings.chorusWidth + 0.25f);
    st.chorus.setMix (settings.chorusMix);
    if (channels == 2)
        st.chorus.processBlock (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    processPost (buffer, settings);

    // Finite input with a non-finite output: a memory of a stage holds one. The host never
    // gets it, and every memory starts again from silence.
    bool nonFinite = false;
    for (int c = 0; c < channels; ++c)
        nonFinite = zeroNonFinite (buffer.getWritePointer (c), numSamples) || nonFinite;
    if (nonFinite)
        recover();

    peak = st.output.process (buffer, settings.gain);
    processedSinceStart = true;
    quietSamples = peak > 0.0f ? 0 : std::min (quietSamples + numSamples, (long long) std::numeric_limits<int>::max());
}

void MasterChain::processPre (juce::AudioBuffer<float>& buffer, PreSettings& settings)
{
    // The block always has two channels; anything narrower is left alone.
    if (buffer.getNumChannels() >= 2)
        runPre (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), settings);
}

void MasterChain::runPre (float* left, float* right, int numSamples, PreSettings& s)
{
    auto& st = *stageSet;

    // With no input (no notes), a stage whose memory has died away would only compute zeros.
    const auto silentNow = [&] { return skipSilence && chain::isSilent (left, numSamples) && chain::isSilent (right, numSamples); };
    bool silentInput = silentNow();

    // Asked whether on or off: a detector that has died away is settled to zero either way.
    const bool dynamicsResting = silentInput && st.dynamics.canRest (s);
    if (s.dynOn && ! dynamicsResting)
    {
        st.dynamics.process (left, right, numSamples, s);
        silentInput = silentNow();
    }

    if (s.eqOn && ! (silentInput && st.equaliser.canRest()))
    {
        st.equaliser.process (left, right, numSamples, s);
        silentInput = silentNow();
    }

    if (s.filterOn && ! (silentInput && st.filter.canRest()))
    {
        st.filter.process (left, right, numSamples, s);
        silentInput = silentNow();
    }

    const bool driveResting = silentInput && st.drive.canRest (s);
    if (s.driveOn && ! driveResting)
    {
        st.drive.process (left, right, numSamples, s);
        silentInput = silentNow();
    }

    // The line exists once prepared; an unprepared stage is skipped rather than crash.
    if (s.colourOn && st.colour.line.getNumSamples() >= 4)
    {
        if (silentInput && st.colour.canRest())
        {
            st.colour.rest (numSamples);
        }
        else
        {
            st.colour.process (left, right, numSamples, s);
            silentInput = silentNow();
        }
    }

    const bool blockerResting = silentInput && st.offsetBlocker.canRest();
    if ((s.driveOn || s.colourOn) && ! blockerResting)
        st.offsetBlocker.process (left, right, numSamples);

    st.filter.advanceSweep (numSamples, s);
}

void MasterChain::processPost (juce::AudioBuffer<float>& buffer, const ChainSettings& chainSettings)
{
    auto& st = *stageSet;
    // A host may report a tempo of 0 or worse; the shaper and the echo need a usable one.
    double bpm = chainSettings.bpm;
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 120.0;

    const int numSamples = buffer.getNumSamples();
    const auto& settings = chainSettings.post;
    if (buffer.getNumChannels() >= 2 && st.reverb.chunkLength() > 0)
    {
        const double fs = st.delay.sampleRate;
        PostBlock block;
        block.delaySamples = DelayStage::delayTimeSeconds (settings, bpm) * fs;
        block.echoLevel = settings.delayOn ? settings.delayMix : 0.0f;
        block.echoTone = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * juce::jmin ((double) settings.delayTone, 0.44 * fs) / fs));
        block.spaceTone = (float) (1.0 - std::exp (-28274.334 / fs));
        block.reverbLevel = settings.verbOn ? 0.65f * settings.reverbMix : 0.0f;
        block.preDelaySamples = settings.verbPre / 1000.0 * fs;
        st.reverb.setUp (settings);
        st.reverb.skipSilence = skipSilence;
        st.delay.follow (settings);

        if (settings.modOn)
            st.modulation.processBlock (buffer, settings);
        const bool flanging = ModulationStage::isFlanging (settings);
        const bool echoDucks = settings.delayOn && settings.delayDuck != 0.0f;

        const int chunkLength = st.reverb.chunkLength();
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);

        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const int length = juce::jmin (chunkLength, numSamples - start);
            const bool inputSilent = skipSilence && chain::isSilent (left + start, length) && chain::isSilent (right + start, length);
            const bool echoSilent = st.delay.isSilent (settings, block);
            const int delayStart = st.delay.writeIndex, preDelayStart = st.reverb.writeIndex;

            if (inputSilent && ! flanging && echoSilent && st.reverb.isSilent() && std::abs (st.duckEnvelope) < chain::silenceFloor)
            {
                // Every line takes silence and time moves on, as in the frame loop.
                st.duckEnvelope = 0.0f;
                st.reverb.rest (length);
                st.delay.rest (length, settings);
                st.modulation.rest (length, settings);
            }
            else
            {
                // Stage by stage over runs of frames: duck, flanger, echo, sends. No stage reads
                // what a later one writes in the same run, so each frame sees what it did before.
                constexpr int run = 256;
                for (int from = 0; from < length; from += run)
                {
                    const int frames = juce::jmin (run, length - from);
                    float* l = left + start + from;
                    float* r = right + start + from;

                    // The duck follows each frame's input, before the flanger changes it, even
                    // while nothing ducks: raising a duck later finds it where it would be.
                    float duckGains[run];
                    float duck = st.duckEnvelope;
                    if (echoDucks)
                    {
                        for (int i = 0; i < frames; ++i)
                        {
                            duck = 0.999f * duck + 0.001f * juce::jmax (std::abs (l[i]), std::abs (r[i]));
                            duckGains[i] = 1.0f / (1.0f + 20.0f * settings.delayDuck * duck);
                        }
                    }
                    else
                    {
                        // A duck of 0 gives a gain of exactly 1.
                        for (int i = 0; i < frames; ++i)
                            duck = 0.999f * duck + 0.001f * juce::jmax (std::abs (l[i]), std::abs (r[i]));
                        std::fill (duckGains, duckGains + frames, 1.0f);
                    }
                    st.duckEnvelope = duck;

                    st.modulation.flangeRun (l, r, frames, settings, flanging);
                    st.delay.run (l, r, duckGains, frames, settings, block);
                    st.reverb.sendRun (l, r, from, frames, settings, block);
                }
                st.reverb.noteChunk (preDelayStart, length);
                st.delay.noteChunk (delayStart, length, settings);
            }

            const float reverbDuck = 1.0f / (1.0f + 20.0f * settings.verbDuck * st.duckEnvelope);
            st.reverb.returnTo (buffer, start, length, block.reverbLevel * reverbDuck);
        }
    }

    st.shaper.processWith (buffer, chainSettings.shaper, bpm, chainSettings.ppqPosition);
    st.ambientSpace.skipSilence = skipSilence;
    st.ambientSpace.processWith (buffer, chainSettings.ambient);
}
