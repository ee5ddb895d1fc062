#include "DelayStage.h"

#include "ChainTools.h"

#include <cmath>

double DelayStage::delayTimeSeconds (const PostSettings& settings, double bpm)
{
    const int mode = juce::jlimit (0, 6, settings.delayMode);
    double seconds = settings.delayMs / 1000.0;
    if (settings.delaySync || mode == bpmX2 || mode == bpmX3)
    {
        static constexpr double divisions[6] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 }; // 1/16 .. 1/2
        const double beat = 60.0 / juce::jlimit (20.0, 300.0, bpm);
        seconds = beat * divisions[juce::jlimit (0, 5, juce::roundToInt (settings.delayBeat))];
    }
    return juce::jlimit (0.005, 6.0, seconds);
}

void DelayStage::reset()
{
    // Old echoes must not come back when DELAY is switched on again. The line is emptied by
    // forgetting what it holds rather than clearing seconds of it in one block.
    fresh = 0;
    toneState[0] = toneState[1] = 0.0f;
    spaceState[0] = spaceState[1] = 0.0f;
    lineSilent = true;
    quietSamples = line.getNumSamples();
}

double DelayStage::phaseStep (const PostSettings& settings) const
{
    return juce::MathConstants<double>::twoPi * settings.echoRate / sampleRate;
}

void DelayStage::run (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block)
{
    const double echoStep = phaseStep (settings);
    if (! settings.delayOn)
    {
        writeIndex = (int) (((long long) writeIndex + length) % line.getNumSamples());
        fresh = 0; // passed over unwritten: what lies behind is old
        for (int i = 0; i < length; ++i)
            chain::stepPhase (phase, echoStep);
        return;
    }
    switch (juce::jlimit (0, 6, settings.delayMode))
    {
        case bpmX2: runWith<bpmX2> (left, right, duckGains, length, settings, block, echoStep); break;
        case bpmX3: runWith<bpmX3> (left, right, duckGains, length, settings, block, echoStep); break;
        case chorusEcho: runWith<chorusEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        case space201: runWith<space201> (left, right, duckGains, length, settings, block, echoStep); break;
        case tapeEcho: runWith<tapeEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        case radioEcho: runWith<radioEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        default: runWith<cleanPingPong> (left, right, duckGains, length, settings, block, echoStep); break;
    }
}

// One model's loop, so the model's choice is made once per run rather than per sample.
template <int model>
void DelayStage::runWith (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double echoStep)
{
    const double d = block.delaySamples;
    const double depthSamples = settings.echoDepth * sampleRate;
    const int size = line.getNumSamples();
    float* const lines[2] = { line.getWritePointer (0), line.getWritePointer (1) };
    // Until the line has been written all round since it was emptied, reads stop at what was written.
    const bool guarded = fresh < size;
    int written = fresh;
    const auto tapAt = [&] (int c, int w, double delay)
    {
        return guarded ? chain::readFresh (line, c, w, delay, written) : chain::read (line, c, w, delay);
    };
    // The filters' states stay in registers for the run; the line writes cannot touch them.
    float toneStates[2] = { toneState[0], toneState[1] };
    float spaceStates[2] = { spaceState[0], spaceState[1] };

    for (int i = 0; i < length; ++i)
    {
        const int w = writeIndex;
        float tap[2];

        for (int c = 0; c < 2; ++c)
        {
            float& s = toneStates[c];
            if constexpr (model == bpmX2)
            {
                s += (0.65f * tapAt (c, w, d) + 0.35f * tapAt (c, w, d / 2.0) - s) * block.echoTone;
                tap[c] = s;
            }
            else if constexpr (model == bpmX3)
            {
                s += (0.5f * tapAt (c, w, d) + 0.3f * tapAt (c, w, 2.0 * d / 3.0)
                      + 0.2f * tapAt (c, w, d / 3.0) - s) * block.echoTone;
                tap[c] = s;
            }
            else if constexpr (model == chorusEcho)
            {
                s += (tapAt (c, w, d + 0.003 * depthSamples * std::sin (0.8 * c + phase)) - s) * block.echoTone;
                tap[c] = s;
            }
            else if constexpr (model == space201)
            {
                const double moving = d + (0.002 * depthSamples + 0.0003 * sampleRate) * std::sin (0.4 * c + phase);
                s += (tapAt (c, w, moving) - s) * block.echoTone;
                float& q = spaceStates[c];
                q += (0.55f * s + 0.3f * tapAt (c, w, 0.666667 * moving)
                      + 0.15f * tapAt (c, w, 0.333333 * moving) - q) * block.spaceTone;
                tap[c] = std::tanh (1.6f * q) / 1.6f;
            }
            else
            {
                s += (tapAt (c, w, d) - s) * block.echoTone;
                tap[c] = model == tapeEcho ? std::tanh (1.3f * s) / 1.3f
                       : model == radioEcho ? 0.6f * std::tanh (2.0f * s)
                       : s;
            }
        }

        // Each channel's echo feeds the other side's line, so repeats alternate.
        lines[0][w] = left[i] + settings.delayFeedback * tap[1];
        lines[1][w] = right[i] + settings.delayFeedback * tap[0];
        left[i] += block.echoLevel * tap[0] * duckGains[i];
        right[i] += block.echoLevel * tap[1] * duckGains[i];

        if (++writeIndex >= size)
            writeIndex = 0;
        written += written < size ? 1 : 0;
        chain::stepPhase (phase, echoStep);
    }
    fresh = written;

    for (int c = 0; c < 2; ++c)
    {
        toneState[c] = toneStates[c];
        spaceState[c] = spaceStates[c];
    }
}

void DelayStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    chain::makeLine (line, (int) (8.0 * sampleRate) + 4);
    writeIndex = 0;
    phase = 0.0;
    reset(); // reads stay off the line's pages until echoes are written there
}

void DelayStage::follow (const PostSettings& settings)
{
    if (settings.delayOn)
        lineSilent = false;
    else if (! lineSilent)
        reset();
}

bool DelayStage::isSilent (const PostSettings& settings, const PostBlock& block)
{
    // Everything an echo can reach: the longest echo with its swing.
    const int reach = (int) (block.delaySamples + 0.01 * sampleRate) + 8;
    return ! settings.delayOn || (quietSamples >= reach && chain::settle (toneState, 2) && chain::settle (spaceState, 2));
}

void DelayStage::noteChunk (int start, int length, const PostSettings& settings)
{
    if (settings.delayOn)
        quietSamples = chain::quietSpan (line, start, length) ? chain::addSaturating (quietSamples, length) : 0;
}

void DelayStage::rest (int length, const PostSettings& settings)
{
    // The same steps as the frame loop, with the line written with silence.
    toneState[0] = toneState[1] = 0.0f;
    spaceState[0] = spaceState[1] = 0.0f;
    chain::clearSpan (line, writeIndex, length);
    writeIndex = (int) (((long long) writeIndex + length) % line.getNumSamples());
    fresh = (int) std::min ((long long) line.getNumSamples(), (long long) fresh + length);
    const double step = phaseStep (settings);
    for (int i = 0; i < length; ++i)
        chain::stepPhase (phase, step);
    quietSamples = chain::addSaturating (quietSamples, length);
}
