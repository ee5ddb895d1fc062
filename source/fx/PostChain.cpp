#include "FxEngine.h"

#include <cmath>
#include <limits>

namespace
{
// True when `count` samples of a circular line from `start` on are all below the floor.
bool quietSpan (const juce::AudioBuffer<float>& line, int start, int count)
{
    const int length = line.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const float* data = line.getReadPointer (c);
        for (int i = 0, k = start; i < count; ++i, k = k + 1 < length ? k + 1 : 0)
            if (! (std::abs (data[k]) < FxEngine::silenceFloor))
                return false;
    }
    return true;
}

int addSaturating (int count, int more)
{
    return count > std::numeric_limits<int>::max() - more ? std::numeric_limits<int>::max() : count + more;
}
// One sample's step of the echo, reverb-modulation and flanger phases, each kept below 2 pi.
inline void advancePhases (double& echo, double& reverbMod, double& flanger,
                           double echoStep, double reverbModStep, double flangerStep)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    FxEngine::stepPhase (echo, echoStep);
    FxEngine::stepPhase (reverbMod, reverbModStep);
    flanger += flangerStep; // the flanger's phase wraps only above 2 pi
    if (flanger > twoPi)
        flanger -= twoPi;
}
} // namespace

void FxEngine::preparePost (int blockSize)
{
    const double fs = sampleRate;
    modChunkSize = juce::jmax (1, blockSize);
    const juce::dsp::ProcessSpec stereoSetup { fs, (juce::uint32) modChunkSize, 2 };
    modChorus.prepare (stereoSetup);
    modChorus.reset();
    modPhaser.prepare (stereoSetup);
    modPhaser.reset();

    // A new line comes zeroed from the allocator, so its memory is only touched where the
    // effect writes; a line of the right size already is cleared.
    const auto makeLine = [] (juce::AudioBuffer<float>& line, int length)
    {
        if (line.getNumChannels() != 2 || line.getNumSamples() != length)
            line.setSize (2, length, false, true);
        else
            line.clear();
    };
    makeLine (flangerLine, (int) (0.1 * fs) + 4);
    makeLine (delayLine, (int) (8.0 * fs) + 4);
    makeLine (preDelayLine, (int) (0.25 * fs) + 4);
    makeLine (reverbSend, juce::jmax (blockSize, 16384));
    flangerWriteIndex = delayWriteIndex = preDelayWriteIndex = 0;
    delayLineSilent = true;
    delayFresh = 0; // reads stay off the line's pages until echoes are written there
    echoQuietSamples = delayLine.getNumSamples();
    preDelayQuietSamples = preDelayLine.getNumSamples();
    flangerPhase = echoPhase = reverbModPhase = 0.0;
    echoToneState[0] = echoToneState[1] = 0.0f;
    spaceEchoState[0] = spaceEchoState[1] = 0.0f;
    duckEnvelope = 0.0f;

    // JUCE's reverb starts at its own default mix and glides from it; setting the wet-only
    // mix before the rate makes the glide start there, so no dry signal leaks in at first.
    juce::Reverb::Parameters wetOnly;
    wetOnly.wetLevel = 1.0f;
    wetOnly.dryLevel = 0.0f;
    rackReverb.setParameters (wetOnly);
    rackReverb.setSampleRate (fs);
    rackReverb.reset();
    reverbQuietSamples = 1 << 30;
    reverbResting = true;

    shaper.prepare (fs);
    ambientSpace.prepare (fs);
}

void FxEngine::processPost (juce::AudioBuffer<float>& buffer, const PostSettings& settings, double bpm)
{
    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || reverbSend.getNumSamples() == 0)
        return;

    const double fs = sampleRate;
    PostBlock block;
    block.delaySamples = delayTimeSeconds (settings, bpm) * fs;
    block.echoLevel = settings.delayOn ? settings.delayMix : 0.0f;
    block.echoTone = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * juce::jmin ((double) settings.delayTone, 0.44 * fs) / fs));
    block.spaceTone = (float) (1.0 - std::exp (-28274.334 / fs));
    block.reverbLevel = settings.verbOn ? 0.65f * settings.reverbMix : 0.0f;
    block.preDelaySamples = settings.verbPre / 1000.0 * fs;
    setUpReverb (settings);

    if (settings.delayOn)
        delayLineSilent = false;
    else if (! delayLineSilent)
        clearDelay();

    if (settings.modOn)
        modulateBlock (buffer, settings);
    const bool flanging = settings.modOn && juce::jlimit (0, 3, settings.modMode) == flanger;

    const double twoPi = juce::MathConstants<double>::twoPi;
    const double echoStep = twoPi * settings.echoRate / fs;
    const double reverbModStep = juce::MathConstants<double>::halfPi / fs;
    const double flangerStep = twoPi * settings.modRate / fs;
    const int chunkLength = reverbSend.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // Everything an echo or a send can reach: the longest echo with its swing, the whole pre-delay line.
    const int echoReach = (int) (block.delaySamples + 0.01 * fs) + 8;
    const int preDelayLength = preDelayLine.getNumSamples();

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = juce::jmin (chunkLength, numSamples - start);
        const bool inputSilent = skipSilence && isSilent (left + start, length) && isSilent (right + start, length);
        const bool echoSilent = ! settings.delayOn
                                || (echoQuietSamples >= echoReach && settle (echoToneState, 2) && settle (spaceEchoState, 2));
        const int delayStart = delayWriteIndex, preDelayStart = preDelayWriteIndex;

        if (inputSilent && ! flanging && echoSilent && preDelayQuietSamples >= preDelayLength
            && std::abs (duckEnvelope) < silenceFloor)
        {
            duckEnvelope = 0.0f;
            restFrames (length, settings);
        }
        else
        {
            // Stage by stage over runs of frames: duck and flanger, echo, sends. No stage reads
            // what a later one writes in the same run, so each frame sees what it did before.
            constexpr int run = 256;
            for (int from = 0; from < length; from += run)
            {
                const int frames = juce::jmin (run, length - from);
                float* l = left + start + from;
                float* r = right + start + from;

                // The duck follows each frame's input, before the flanger changes it.
                float duckGains[run];
                float duck = duckEnvelope;
                for (int i = 0; i < frames; ++i)
                {
                    duck = 0.999f * duck + 0.001f * juce::jmax (std::abs (l[i]), std::abs (r[i]));
                    duckGains[i] = 1.0f / (1.0f + 20.0f * settings.delayDuck * duck);
                    if (flanging)
                    {
                        float x[2] = { l[i], r[i] };
                        flangeFrame (x, settings);
                        l[i] = x[0];
                        r[i] = x[1];
                    }
                    flangerPhase += flangerStep;
                    if (flangerPhase > twoPi)
                        flangerPhase -= twoPi;
                }
                duckEnvelope = duck;

                if (settings.delayOn)
                {
                    echoRun (l, r, duckGains, frames, settings, block, echoStep);
                }
                else
                {
                    delayWriteIndex = (int) (((long long) delayWriteIndex + frames) % delayLine.getNumSamples());
                    delayFresh = 0; // passed over unwritten: what lies behind is old
                    for (int i = 0; i < frames; ++i)
                        stepPhase (echoPhase, echoStep);
                }

                for (int i = 0; i < frames; ++i)
                {
                    const float x[2] = { l[i], r[i] };
                    sendFrame (x, from + i, settings, block);
                    if (++preDelayWriteIndex >= preDelayLine.getNumSamples())
                        preDelayWriteIndex = 0;
                    stepPhase (reverbModPhase, reverbModStep);
                }
            }
            preDelayQuietSamples = quietSpan (preDelayLine, preDelayStart, length) ? addSaturating (preDelayQuietSamples, length) : 0;
            if (settings.delayOn)
                echoQuietSamples = quietSpan (delayLine, delayStart, length) ? addSaturating (echoQuietSamples, length) : 0;
        }

        const float reverbDuck = 1.0f / (1.0f + 20.0f * settings.verbDuck * duckEnvelope);
        returnReverb (buffer, start, length, block.reverbLevel * reverbDuck);
    }
}

void FxEngine::restFrames (int length, const PostSettings& settings)
{
    // The same steps as the frame loop, with every line written with silence.
    const double fs = sampleRate;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double echoStep = twoPi * settings.echoRate / fs;
    const double reverbModStep = juce::MathConstants<double>::halfPi / fs;
    const double flangerStep = twoPi * settings.modRate / fs;
    echoToneState[0] = echoToneState[1] = 0.0f;
    spaceEchoState[0] = spaceEchoState[1] = 0.0f;
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (reverbSend.getWritePointer (c), length);

    // Both lines take `length` zeros from their write positions on, which then move on.
    for (auto* line : { &delayLine, &preDelayLine })
    {
        int& writeIndex = line == &delayLine ? delayWriteIndex : preDelayWriteIndex;
        const int size = line->getNumSamples();
        const int count = juce::jmin (length, size);
        const int first = juce::jmin (count, size - writeIndex);
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::clear (line->getWritePointer (c, writeIndex), first);
            juce::FloatVectorOperations::clear (line->getWritePointer (c), count - first);
        }
        writeIndex = (int) (((long long) writeIndex + length) % size);
    }
    delayFresh = (int) std::min ((long long) delayLine.getNumSamples(), (long long) delayFresh + length);

    for (int i = 0; i < length; ++i)
        advancePhases (echoPhase, reverbModPhase, flangerPhase, echoStep, reverbModStep, flangerStep);
    echoQuietSamples = addSaturating (echoQuietSamples, length);
    preDelayQuietSamples = addSaturating (preDelayQuietSamples, length);
}
