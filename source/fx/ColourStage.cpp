/*
 * Colours a stereo block in place with saturation, one-pole tone filters and reads from a circular
 * delay line. process() works out the block's coefficients into the settings and passes them to
 * run(), which writes the input to the line and shapes each sample by the chosen model.
 * quietWrites counts silent samples until canRest() allows rest(), which moves only the phases and
 * the write index. prepare() must come first, since it sizes the line.
 */
#include "ColourStage.h"

#include "ChainTools.h"

#include <cmath>

namespace
{
// Order matters: values from firstTapeMachine on index tapeMachines, so mode 5 picks row 2.
enum ColourModel { analogTape, consoleColour, halfSpeedPitch, firstTapeMachine };

// Studio 800, Master 102, Clean Studio, Lo-Fi 388, Studio 90.
struct TapeMachine
{
    double wobble;
    float driveScale, toneScale, headBump;
};
constexpr TapeMachine tapeMachines[5] {
    { 1.0, 1.35f, 0.85f, 0.25f },
    { 0.55, 1.1f, 0.95f, 0.15f },
    { 0.25, 0.75f, 1.0f, 0.05f },
    { 2.5, 2.1f, 0.45f, 0.4f },
    { 0.4, 1.0f, 1.15f, 0.05f },
};
constexpr int loFi388 = 3;
} // namespace

void ColourStage::stepPhases (double tapeStep, double pitchStep)
{
    // tapePhase counts radians, pitchPhase whole cycles; one subtraction is enough while a step
    // stays below a full turn.
    tapePhase += tapeStep;
    if (tapePhase > juce::MathConstants<double>::twoPi)
        tapePhase -= juce::MathConstants<double>::twoPi;
    pitchPhase += pitchStep;
    if (pitchPhase >= 1.0)
        pitchPhase -= 1.0;
}

void ColourStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.setSize (2, (int) std::floor (0.2 * sampleRate) + 4);
    writeIndex = 0;
    tapePhase = 0.0;
    pitchPhase = 0.0;
    reset();
}

void ColourStage::reset()
{
    line.clear();
    // A cleared line counts as fully quiet, so the stage may rest at once. This needs the line's
    // final size, hence prepare() resets last.
    quietWrites = line.getNumSamples();
    toneState[0] = toneState[1] = headBumpState[0] = headBumpState[1] = 0.0f;
}

bool ColourStage::canRest()
{
    // The incoming block is not tested here: the caller must know it is silent. settle() also
    // zeroes the states it passes.
    return quietWrites >= line.getNumSamples() && chain::settle (toneState, 2) && chain::settle (headBumpState, 2);
}

void ColourStage::rest (int numSamples)
{
    // The line holds only zeros: writing more changes nothing, only time moves on.
    const double fs = sampleRate;
    // These steps must match those in run(), or the modulation would resume at the wrong phase
    // after a rest.
    const double tapeStep = 2.199114857512855 / fs, pitchStep = 0.5 / (0.06 * fs);
    for (int n = 0; n < numSamples; ++n)
        stepPhases (tapeStep, pitchStep);
    writeIndex = (writeIndex + numSamples) % line.getNumSamples();
}

void ColourStage::process (float* left, float* right, int numSamples, PreSettings& s)
{
    const double fs = sampleRate;
    // Tested before run() overwrites the channels. The line only ever receives input, so silent
    // input is enough to count it as emptying.
    const bool writesSilent = chain::isSilent (left, numSamples) && chain::isSilent (right, numSamples);
    quietWrites = writesSilent ? juce::jmin (line.getNumSamples(), quietWrites + numSamples) : 0;
    s.saturation = (float) std::pow (10.0, s.colourDrive / 20.0);
    // The cut-off is held to 0.44 of the sample rate, 21120 Hz at 48 kHz.
    s.colourToneCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * juce::jmin ((double) s.colourTone, 0.44 * fs) / fs));
    s.headBumpCoefficient = (float) (1.0 - std::exp (-565.4867 / fs));
    run (left, right, numSamples, s);
}

void ColourStage::run (float* left, float* right, int numSamples, const PreSettings& s)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const int model = juce::jlimit (0, firstTapeMachine + 4, s.colourMode);
    const double fs = sampleRate;
    const int length = line.getNumSamples();
    const float S = s.saturation, rootS = std::sqrt (S), kC = s.colourToneCoefficient, kB = s.headBumpCoefficient;
    // Peak delay swings in seconds: a wow of 1 gives 2 ms, or 96 samples at 48 kHz.
    const double wow = 0.002 * s.wow, flutter = 0.0005 * s.flutter;
    const double tapeStep = 2.199114857512855 / fs, pitchStep = 0.5 / (0.06 * fs);
    const float mix = s.colourMix;

    const TapeMachine& machine = tapeMachines[juce::jmax (0, model - firstTapeMachine)];
    const float h = machine.driveScale * S;
    // Below a drive of 1 the divisor stays 1, so low drive is not boosted; h = 4 halves the
    // output.
    const float tapeNorm = std::sqrt (juce::jmax (h, 1.0f));
    const float tapeTone = juce::jlimit (0.001f, 1.0f, kC * machine.toneScale);

    // sin θ and sin 23θ come from two phasors turned by a fixed step each frame, set from
    // the phase afresh every block so rounding cannot build up.
    const bool moving = model == analogTape || model >= firstTapeMachine;
    double wowSin = std::sin (tapePhase), wowCos = std::cos (tapePhase);
    // Because 23 is a whole number, wrapping tapePhase by 2 pi causes no jump here.
    double flutterSin = std::sin (23.0 * tapePhase), flutterCos = std::cos (23.0 * tapePhase);
    const double wowStepSin = std::sin (tapeStep), wowStepCos = std::cos (tapeStep);
    const double flutterStepSin = std::sin (23.0 * tapeStep), flutterStepCos = std::cos (23.0 * tapeStep);

    float* channels[2] { left, right };
    for (int n = 0; n < numSamples; ++n)
    {
        const double wowNow = moving ? wow * wowSin : 0.0;
        const double flutterNow = moving ? flutter * flutterSin : 0.0;

        for (int c = 0; c < 2; ++c)
        {
            const float x = channels[c][n];
            line.setSample (c, writeIndex, x);
            float y;

            switch (model)
            {
                case analogTape:
                {
                    const float v = chain::read (line, c, writeIndex, (wowNow + 0.006 + flutterNow) * fs);
                    // Dividing by the root evens out the drive: at S = 4 quiet signals double,
                    // while peaks stay within 0.5.
                    toneState[c] += (std::tanh (v * S) / rootS - toneState[c]) * kC;
                    y = toneState[c];
                    break;
                }
                case consoleColour:
                    toneState[c] += (std::atan (1.2f * S * x) / (1.2f * rootS) - toneState[c]) * kC;
                    y = toneState[c];
                    break;
                case halfSpeedPitch:
                {
                    // Two taps falling behind at half speed, cross-faded so each restarts unheard.
                    const double p = pitchPhase, q = std::fmod (p + 0.5, 1.0);
                    // At p = 0 this tap jumps from 76 back to 16 ms with weight 0; at p = 0.5 the
                    // other does the same. The weights sum to 1.
                    const float w = (float) (0.5 - 0.5 * std::cos (twoPi * p));
                    y = w * chain::read (line, c, writeIndex, (0.06 * p + 0.016) * fs)
                        + (1.0f - w) * chain::read (line, c, writeIndex, (0.06 * q + 0.016) * fs);
                    break;
                }
                default:
                {
                    const float v = chain::read (line, c, writeIndex, ((wowNow + flutterNow) * machine.wobble + 0.006) * fs);
                    headBumpState[c] += (v - headBumpState[c]) * kB;
                    float shaped = std::tanh ((v + machine.headBump * headBumpState[c]) * h) / tapeNorm;
                    if (model - firstTapeMachine == loFi388)
                        shaped = std::round (shaped * 2048.0f) / 2048.0f;
                    // The filter follows the rounding, so it also smooths the 1/2048 steps.
                    toneState[c] += (shaped - toneState[c]) * tapeTone;
                    y = toneState[c];
                    break;
                }
            }

            channels[c][n] = x + (y - x) * mix;
        }

        if (++writeIndex >= length)
            writeIndex = 0;
        // Kept aside because the cosine update still needs the old sine.
        const double nextWowSin = wowSin * wowStepCos + wowCos * wowStepSin;
        wowCos = wowCos * wowStepCos - wowSin * wowStepSin;
        wowSin = nextWowSin;
        const double nextFlutterSin = flutterSin * flutterStepCos + flutterCos * flutterStepSin;
        flutterCos = flutterCos * flutterStepCos - flutterSin * flutterStepSin;
        flutterSin = nextFlutterSin;
        stepPhases (tapeStep, pitchStep);
    }
}
