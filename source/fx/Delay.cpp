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
    // Old echoes must not come back when DELAY is switched on again.
    delayLine.clear();
    echoToneState[0] = echoToneState[1] = 0.0f;
    spaceEchoState[0] = spaceEchoState[1] = 0.0f;
    delayLineSilent = true;
    echoQuietSamples = delayLine.getNumSamples();
}

void FxEngine::echoFrame (float* x, const PostSettings& settings, const PostBlock& block, float duckGain)
{
    const int mode = juce::jlimit (0, 6, settings.delayMode);
    const double d = block.delaySamples;
    const int w = delayWriteIndex;
    const double depthSamples = settings.echoDepth * sampleRate;
    float tap[2];

    for (int c = 0; c < 2; ++c)
    {
        float& s = echoToneState[c];
        switch (mode)
        {
            case bpmX2:
                s += (0.65f * read (delayLine, c, w, d) + 0.35f * read (delayLine, c, w, d / 2.0) - s) * block.echoTone;
                tap[c] = s;
                break;
            case bpmX3:
                s += (0.5f * read (delayLine, c, w, d) + 0.3f * read (delayLine, c, w, 2.0 * d / 3.0)
                      + 0.2f * read (delayLine, c, w, d / 3.0) - s) * block.echoTone;
                tap[c] = s;
                break;
            case chorusEcho:
                s += (read (delayLine, c, w, d + 0.003 * depthSamples * std::sin (0.8 * c + echoPhase)) - s) * block.echoTone;
                tap[c] = s;
                break;
            case space201:
            {
                const double moving = d + (0.002 * depthSamples + 0.0003 * sampleRate) * std::sin (0.4 * c + echoPhase);
                s += (read (delayLine, c, w, moving) - s) * block.echoTone;
                float& q = spaceEchoState[c];
                q += (0.55f * s + 0.3f * read (delayLine, c, w, 0.666667 * moving)
                      + 0.15f * read (delayLine, c, w, 0.333333 * moving) - q) * block.spaceTone;
                tap[c] = std::tanh (1.6f * q) / 1.6f;
                break;
            }
            default:
                s += (read (delayLine, c, w, d) - s) * block.echoTone;
                tap[c] = mode == tapeEcho ? std::tanh (1.3f * s) / 1.3f
                       : mode == radioEcho ? 0.6f * std::tanh (2.0f * s)
                       : s;
                break;
        }
    }

    // Each channel's echo feeds the other side's line, so repeats alternate.
    for (int c = 0; c < 2; ++c)
    {
        delayLine.setSample (c, w, x[c] + settings.delayFeedback * tap[1 - c]);
        x[c] += block.echoLevel * tap[c] * duckGain;
    }
}
