#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "EffectParameters.h"
#include "QuilvoShapePresets.h"

#include <cstdint>
#include <vector>

// The QUILVOSHAPER rack effect: one tempo-locked curve moving volume, a low-pass filter,
// pan, width, drive and a short time offset, each by its preset depth times its control.
class QuilvoShaper
{
public:
    struct Settings
    {
        bool on = fxDefaultOn (FxParam::fxShapeOn);
        int preset = fxDefaultIndex (FxParam::fxShapeMode);
        float speed = fxDefault (FxParam::fxShapeSpeed);
        float volume = fxDefault (FxParam::fxShapeVolume), filter = fxDefault (FxParam::fxShapeFilter), pan = fxDefault (FxParam::fxShapePan),
              width = fxDefault (FxParam::fxShapeWidth), drive = fxDefault (FxParam::fxShapeDrive), time = fxDefault (FxParam::fxShapeTime);
        float mix = fxDefault (FxParam::fxShapeMix);
    };

    void prepare (double newSampleRate);

    // Empties the time line and the filter; the curve's smoother snaps to the curve again.
    void reset();

    // ppqPosition is the host's song position in quarter notes, or negative when it is not playing.
    void processWith (juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm, double ppqPosition);

    // Cycle length in quarter notes for a preset index and Speed, both limited to their ranges.
    static double cycleBeats (int preset, float speed);

    double sampleRate = 44100.0;
    double phase = 0.0;
    juce::AudioBuffer<float> timeLine;
    int writeIndex = 0;
    int lastPreset = -1;
    float curveValue = 0.5f;
    float filterState[2] {};

private:
    // While off, the curve's smoother is not needed until the shaper is switched on, and then
    // only over the samples of its memory: the positions it would have read are kept
    // here, and the smoother catches up over them when the shaper is switched on.
    void catchUpCurve (float smoothing);

    std::vector<double> offPositions;       // curve positions of the samples while off, circular
    std::vector<std::uint8_t> offCurves;    // the curve each was read on
    int offEnd = 0, offCount = 0;
};
