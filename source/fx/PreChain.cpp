#include "FxEngine.h"

#include <cmath>

void FxEngine::preparePre (int)
{
    for (auto& band : eqBands)
        band = Biquad();
    for (auto& band : filterBands)
        band = Biquad();
    envelope = 0.0f;
    optoMemory = 0.0f;
    gateGain = 1.0f;
    filterLfoPhase = 0.0;
    colourLine.setSize (2, (int) std::floor (0.2 * sampleRate) + 4);
    colourLine.clear();
    colourWriteIndex = 0;
    tapePhase = 0.0;
    pitchPhase = 0.0;
    for (int c = 0; c < 2; ++c)
        driveState[c] = colourToneState[c] = headBumpState[c] = dcInput[c] = dcOutput[c] = 0.0f;
}

void FxEngine::processPre (float* left, float* right, int numSamples, PreSettings& s)
{
    const double fs = sampleRate;

    if (s.dynOn)
    {
        s.attackCoefficient = (float) std::exp (-1.0 / (0.001 * s.attack * fs));
        s.releaseCoefficient = (float) std::exp (-1.0 / (0.001 * s.release * fs));
        s.makeupGain = (float) std::pow (10.0, s.makeup / 20.0);
        dynamics (left, right, numSamples, s);
    }

    if (s.eqOn)
    {
        setUpEqualiser (s);
        equalise (left, right, numSamples, s);
    }

    if (s.filterOn)
    {
        setUpFilter (s);
        filter (left, right, numSamples, s);
    }

    if (s.driveOn)
    {
        const float rate = (float) fs;
        s.driveGain = (float) std::pow (10.0, s.drive / 20.0);
        s.driveOutGain = (float) std::pow (10.0, s.driveOut / 20.0);
        s.driveToneCoefficient = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * juce::jmin (s.driveTone, 0.44f * rate) / rate);
        drive (left, right, numSamples, s);
    }

    // The line exists once prepared; an unprepared engine skips the stage rather than crash.
    if (s.colourOn && colourLine.getNumSamples() >= 4)
    {
        s.saturation = (float) std::pow (10.0, s.colourDrive / 20.0);
        s.colourToneCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * juce::jmin ((double) s.colourTone, 0.44 * fs) / fs));
        s.headBumpCoefficient = (float) (1.0 - std::exp (-565.4867 / fs));
        colour (left, right, numSamples, s);
    }

    // Drive and colour can leave an offset (asymmetric curves, the crusher's steps); 15 Hz DC blocker.
    if (s.driveOn || s.colourOn)
    {
        const float pole = (float) std::exp (-94.24778 / fs);
        float* channels[2] { left, right };
        for (int c = 0; c < 2; ++c)
        {
            float* data = channels[c];
            float in = dcInput[c], out = dcOutput[c];
            for (int n = 0; n < numSamples; ++n)
            {
                const float x = data[n];
                out = x - in + pole * out;
                in = x;
                data[n] = out;
            }
            dcInput[c] = in;
            dcOutput[c] = out;
        }
    }

    // The Auto Wah keeps time even while the filter is off.
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    filterLfoPhase = std::fmod (filterLfoPhase + twoPi * s.filterRate * numSamples / fs, twoPi);
}
