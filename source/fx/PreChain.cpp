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
    colourQuietWrites = colourLine.getNumSamples();
    tapePhase = 0.0;
    pitchPhase = 0.0;
    for (int c = 0; c < 2; ++c)
        driveState[c] = colourToneState[c] = headBumpState[c] = dcInput[c] = dcOutput[c] = 0.0f;
}

namespace
{
// True when every band's memory is below the silence floor; it is then set to exactly zero.
bool settleBands (FxEngine::Biquad* bands, int count)
{
    for (int b = 0; b < count; ++b)
        for (auto* states : { bands[b].z1, bands[b].z2 })
            if (! (std::abs (states[0]) < FxEngine::silenceFloor && std::abs (states[1]) < FxEngine::silenceFloor))
                return false;
    for (int b = 0; b < count; ++b)
        bands[b].reset();
    return true;
}
} // namespace

void FxEngine::processPre (float* left, float* right, int numSamples, PreSettings& s)
{
    const double fs = sampleRate;

    // With no input (no notes), a stage whose memory has died away would only compute zeros.
    const auto silentNow = [&] { return skipSilence && isSilent (left, numSamples) && isSilent (right, numSamples); };
    bool silentInput = silentNow();

    // The gate's gain keeps moving without input, so it always runs.
    const bool dynamicsResting = silentInput && s.dynMode != 3 && settle (&envelope, 1) && settle (&optoMemory, 1);
    if (s.dynOn && ! dynamicsResting)
    {
        s.attackCoefficient = (float) std::exp (-1.0 / (0.001 * s.attack * fs));
        s.releaseCoefficient = (float) std::exp (-1.0 / (0.001 * s.release * fs));
        s.makeupGain = (float) std::pow (10.0, s.makeup / 20.0);
        dynamics (left, right, numSamples, s);
        silentInput = silentNow();
    }

    if (s.eqOn && ! (silentInput && settleBands (eqBands, 12)))
    {
        setUpEqualiser (s);
        equalise (left, right, numSamples, s);
        silentInput = silentNow();
    }

    if (s.filterOn && ! (silentInput && settleBands (filterBands, 3)))
    {
        setUpFilter (s);
        filter (left, right, numSamples, s);
        silentInput = silentNow();
    }

    // Resting only when the curve itself gives nothing for no input (no bias offset).
    const bool driveResting = silentInput && driveShape (juce::jmax (0, s.driveMode), 0.0f, s.driveBias) == 0.0f
                              && settle (driveState, 2);
    if (s.driveOn && ! driveResting)
    {
        const float rate = (float) fs;
        s.driveGain = (float) std::pow (10.0, s.drive / 20.0);
        s.driveOutGain = (float) std::pow (10.0, s.driveOut / 20.0);
        s.driveToneCoefficient = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * juce::jmin (s.driveTone, 0.44f * rate) / rate);
        drive (left, right, numSamples, s);
        silentInput = silentNow();
    }

    // The line exists once prepared; an unprepared engine skips the stage rather than crash.
    const int colourLength = colourLine.getNumSamples();
    if (s.colourOn && colourLength >= 4)
    {
        if (silentInput && colourQuietWrites >= colourLength && settle (colourToneState, 2) && settle (headBumpState, 2))
        {
            // The line holds only zeros: writing more changes nothing, only time moves on.
            constexpr double twoPi = juce::MathConstants<double>::twoPi;
            const double tapeStep = 2.199114857512855 / fs, pitchStep = 0.5 / (0.06 * fs);
            for (int n = 0; n < numSamples; ++n)
            {
                tapePhase += tapeStep;
                if (tapePhase > twoPi)
                    tapePhase -= twoPi;
                pitchPhase += pitchStep;
                if (pitchPhase >= 1.0)
                    pitchPhase -= 1.0;
            }
            colourWriteIndex = (colourWriteIndex + numSamples) % colourLength;
        }
        else
        {
            const bool writesSilent = isSilent (left, numSamples) && isSilent (right, numSamples);
            colourQuietWrites = writesSilent ? juce::jmin (colourLength, colourQuietWrites + numSamples) : 0;
            s.saturation = (float) std::pow (10.0, s.colourDrive / 20.0);
            s.colourToneCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * juce::jmin ((double) s.colourTone, 0.44 * fs) / fs));
            s.headBumpCoefficient = (float) (1.0 - std::exp (-565.4867 / fs));
            colour (left, right, numSamples, s);
            silentInput = silentNow();
        }
    }

    // Drive and colour can leave an offset (asymmetric curves, the crusher's steps); 15 Hz DC blocker.
    const bool blockerResting = silentInput && settle (dcInput, 2) && settle (dcOutput, 2);
    if ((s.driveOn || s.colourOn) && ! blockerResting)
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
