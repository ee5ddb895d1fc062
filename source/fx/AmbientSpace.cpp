#include "AmbientSpace.h"

#include "ChainTools.h"

#include <algorithm>
#include <cmath>

namespace
{
struct ModelTiming
{
    double baseTime;   // seconds
    double motionRate; // Hz
};

constexpr ModelTiming modelTimings[4] = { { 0.21, 0.11 }, { 0.32, 0.25 }, { 0.16, 0.42 }, { 0.43, 0.07 } };

// Linear read `delay` samples behind writeIndex, wrapping around the line.
double readLine (const float* line, int length, int writeIndex, double delay)
{
    double pos = writeIndex - juce::jlimit (1.0, (double) (length - 2), delay);
    if (pos < 0.0)
        pos += length;
    const int i = juce::jmin ((int) pos, length - 1);
    const int next = i + 1 < length ? i + 1 : 0;
    return line[i] + (pos - i) * ((double) line[next] - line[i]);
}

// As readLine, with only the `fresh` newest samples behind writeIndex holding sound.
double readFreshLine (const float* line, int length, int writeIndex, double delay, int fresh)
{
    double pos = writeIndex - juce::jlimit (1.0, (double) (length - 2), delay);
    if (pos < 0.0)
        pos += length;
    const int i = juce::jmin ((int) pos, length - 1);
    const int next = i + 1 < length ? i + 1 : 0;
    const int age = writeIndex - i > 0 ? writeIndex - i : writeIndex - i + length; // 1: the newest
    const int nextAge = age > 1 ? age - 1 : length;
    const float a = age <= fresh ? line[i] : 0.0f;
    const float b = nextAge <= fresh ? line[next] : 0.0f;
    return a + (pos - i) * ((double) b - a);
}

float peakOf (const float* data, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::abs (data[i]) > peak || data[i] != data[i] ? std::abs (data[i]) : peak;
    return peak;
}

// True when `count` samples of the line from `start` on are all below -140 dB.
bool quietSpan (const float* line, int length, int start, int count)
{
    for (int i = 0, k = start; i < count; ++i, k = k + 1 < length ? k + 1 : 0)
        if (! (std::abs (line[k]) < 1.0e-7f))
            return false;
    return true;
}
} // namespace

void AmbientSpace::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    bloomLine.setSize (2, (int) (2.0 * sampleRate) + 8);
    bloomLine.clear();
    spaceReverb.prepareWetOnly (sampleRate);
    clear();
}

void AmbientSpace::clear()
{
    fresh = 0;
    spaceReverb.reset();
    writeIndex = 0;
    motionPhase = shimmerPhase = 0.0;
    warmState[0] = warmState[1] = 0.0f;
    active = false;
    resting = true;
    quietSamples = 1 << 30;
}

void AmbientSpace::stepTime (double motionStep, double shimmerStep, int lineLength)
{
    motionPhase += motionStep;
    if (motionPhase >= 6.283185307)
        motionPhase -= 6.283185307;
    if (++writeIndex >= lineLength)
        writeIndex = 0;
    shimmerPhase += shimmerStep;
    shimmerPhase -= std::floor (shimmerPhase);
}

void AmbientSpace::processWith (juce::AudioBuffer<float>& buffer, const Settings& settings)
{
    const int lineLength = bloomLine.getNumSamples();
    if (! settings.on || ! (settings.mix > 0.0f) || buffer.getNumChannels() < 2 || lineLength < 4)
    {
        // Off means silent at once: the next activation starts without an old tail.
        if (active)
            clear();
        return;
    }
    active = true;

    const float space = settings.space, motion = settings.motion, warmth = settings.warmth;
    const float shimmer = settings.shimmer, width = settings.width, mix = settings.mix;
    const auto& timing = modelTimings[juce::jlimit (0, 3, settings.model)];

    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.55f + 0.4f * space;
    parameters.damping = 0.2f + 0.65f * warmth;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = width;
    parameters.freezeMode = 0.0f;
    spaceReverb.setParameters (parameters);

    const double fs = sampleRate;
    const double baseDelay = (space + 0.6) * timing.baseTime * fs;
    const double motionDepth = 0.004 * motion * fs;
    const double spread = 0.037 * fs;
    const double feedback = 0.18 + 0.57 * space;
    const double saturation = 1.0 + 1.8 * warmth;
    const double warmCoefficient = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * (12000.0 - 10000.0 * warmth) / fs);
    const double motionStep = timing.motionRate * juce::MathConstants<double>::twoPi * (2.0 * motion + 0.3) / fs;
    const double shimmerStep = 1.0 / (0.07 * fs);
    const double shimmerGain = shimmer * 0.65;

    float* lineL = bloomLine.getWritePointer (0);
    float* lineR = bloomLine.getWritePointer (1);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const bool moving = motionDepth > 0.0;

    // The reverb's output never feeds the lines, so it can take a chunk of feeds at once.
    for (int start = 0; start < buffer.getNumSamples(); start += chunkLength)
    {
        const int count = juce::jmin (chunkLength, buffer.getNumSamples() - start);

        // Silent input with lines and reverb died away gives silence (the dry part of silence
        // too): cleared once, the stage rests until sound comes in again.
        const bool inputSilent = skipSilence && chain::isSilent (left + start, count) && chain::isSilent (right + start, count);
        if (inputSilent && quietSamples >= lineLength + (int) (0.1 * fs))
        {
            if (! resting)
            {
                spaceReverb.reset();
                warmState[0] = warmState[1] = 0.0f;
                resting = true;
            }
            // Time moves on as in the full loop, so the modulation is where it would have been;
            // the lines, all below -140 dB, are passed over and read as silence from now on.
            fresh = 0;
            for (int i = 0; i < count; ++i)
                stepTime (motionStep, shimmerStep, lineLength);
            continue;
        }
        resting = false;
        const int chunkStart = writeIndex;
        // Until the lines have been written all round since they were emptied, reads stop at what was written.
        const bool guarded = fresh < lineLength;
        const auto tap = [&] (const float* line, double delay)
        {
            return guarded ? readFreshLine (line, lineLength, writeIndex, delay, fresh) : readLine (line, lineLength, writeIndex, delay);
        };

        for (int i = 0; i < count; ++i)
        {
            const float inL = left[start + i], inR = right[start + i];

            // Two overlapping ramps whose delay shrinks by one sample per sample: an octave up.
            const double p = shimmerPhase;
            const double q = p + 0.5 < 1.0 ? p + 0.5 : p - 0.5;
            const double fade = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p);
            const double a = ((1.0 - p) * 0.07 + 0.01) * fs;
            const double b = ((1.0 - q) * 0.07 + 0.01) * fs;
            const double swingL = moving ? motionDepth * std::sin (motionPhase) : 0.0;
            const double swingR = moving ? motionDepth * std::sin (motionPhase + 1.7) : 0.0;

            const double mainL = tap (lineL, baseDelay + swingL);
            warmState[0] += (float) ((mainL - warmState[0]) * warmCoefficient);
            feedL[i] = (float) ((fade * tap (lineL, a) + (1.0 - fade) * tap (lineL, b)) * shimmerGain + warmState[0]);

            const double mainR = tap (lineR, baseDelay + spread + swingR);
            warmState[1] += (float) ((mainR - warmState[1]) * warmCoefficient);
            feedR[i] = (float) ((fade * tap (lineR, a) + (1.0 - fade) * tap (lineR, b)) * shimmerGain + warmState[1]);

            // Crossed feedback through tanh, so even the longest Space cannot run away.
            lineL[writeIndex] = (float) (std::tanh ((feedback * warmState[1] + inL) * saturation) / saturation);
            lineR[writeIndex] = (float) (std::tanh ((feedback * warmState[0] + inR) * saturation) / saturation);

            stepTime (motionStep, shimmerStep, lineLength);
            fresh += fresh < lineLength ? 1 : 0;
        }

        std::copy (feedL, feedL + count, wetL);
        std::copy (feedR, feedR + count, wetR);
        spaceReverb.processStereo (wetL, wetR, count);

        const bool quiet = inputSilent && quietSpan (lineL, lineLength, chunkStart, count) && quietSpan (lineR, lineLength, chunkStart, count)
                           && peakOf (feedL, count) < 1.0e-7f && peakOf (feedR, count) < 1.0e-7f
                           && peakOf (wetL, count) < 1.0e-5f && peakOf (wetR, count) < 1.0e-5f; // the reverb never quite stops
        quietSamples = quiet ? juce::jmin (quietSamples, 1 << 30) + count : 0;

        for (int i = 0; i < count; ++i)
        {
            const float mid = 0.5f * (wetL[i] + wetR[i]);
            const float side = 0.5f * (wetL[i] - wetR[i]) * width;
            float& outL = left[start + i];
            float& outR = right[start + i];
            outL = (0.35f * feedL[i] + mid + side) * mix + outL * (1.0f - mix);
            outR = (mid - side + 0.35f * feedR[i]) * mix + outR * (1.0f - mix);
        }
    }
}
