#include "FxEngine.h"

#include <cmath>

double FxEngine::delayTimeSeconds (const PostSettings& settings, double bpm)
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

void FxEngine::clearDelay()
{
    // Old echoes must not come back when DELAY is switched on again. The line is emptied by
    // forgetting what it holds rather than clearing seconds of it in one block.
    delayFresh = 0;
    echoToneState[0] = echoToneState[1] = 0.0f;
    spaceEchoState[0] = spaceEchoState[1] = 0.0f;
    delayLineSilent = true;
    echoQuietSamples = delayLine.getNumSamples();
}

void FxEngine::echoRun (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double echoStep)
{
    switch (juce::jlimit (0, 6, settings.delayMode))
    {
        case bpmX2: echoRunWith<bpmX2> (left, right, duckGains, length, settings, block, echoStep); break;
        case bpmX3: echoRunWith<bpmX3> (left, right, duckGains, length, settings, block, echoStep); break;
        case chorusEcho: echoRunWith<chorusEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        case space201: echoRunWith<space201> (left, right, duckGains, length, settings, block, echoStep); break;
        case tapeEcho: echoRunWith<tapeEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        case radioEcho: echoRunWith<radioEcho> (left, right, duckGains, length, settings, block, echoStep); break;
        default: echoRunWith<cleanPingPong> (left, right, duckGains, length, settings, block, echoStep); break;
    }
}

// One model's loop, so the model's choice is made once per run rather than per sample.
template <int model>
void FxEngine::echoRunWith (float* left, float* right, const float* duckGains, int length, const PostSettings& settings, const PostBlock& block, double echoStep)
{
    const double d = block.delaySamples;
    const double depthSamples = settings.echoDepth * sampleRate;
    const int size = delayLine.getNumSamples();
    float* const lines[2] = { delayLine.getWritePointer (0), delayLine.getWritePointer (1) };
    // Until the line has been written all round since it was emptied, reads stop at what was written.
    const bool guarded = delayFresh < size;
    int fresh = delayFresh;
    const auto tapAt = [&] (int c, int w, double delay)
    {
        return guarded ? readFresh (delayLine, c, w, delay, fresh) : read (delayLine, c, w, delay);
    };
    // The filters' states stay in registers for the run; the line writes cannot touch them.
    float toneStates[2] = { echoToneState[0], echoToneState[1] };
    float spaceStates[2] = { spaceEchoState[0], spaceEchoState[1] };

    for (int i = 0; i < length; ++i)
    {
        const int w = delayWriteIndex;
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
                s += (tapAt (c, w, d + 0.003 * depthSamples * std::sin (0.8 * c + echoPhase)) - s) * block.echoTone;
                tap[c] = s;
            }
            else if constexpr (model == space201)
            {
                const double moving = d + (0.002 * depthSamples + 0.0003 * sampleRate) * std::sin (0.4 * c + echoPhase);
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

        if (++delayWriteIndex >= size)
            delayWriteIndex = 0;
        fresh += fresh < size ? 1 : 0;
        stepPhase (echoPhase, echoStep);
    }
    delayFresh = fresh;

    for (int c = 0; c < 2; ++c)
    {
        echoToneState[c] = toneStates[c];
        spaceEchoState[c] = spaceStates[c];
    }
}
