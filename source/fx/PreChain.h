#pragma once

#include "FxEngine.h"

template <typename Reader>
void FxEngine::pre (juce::AudioBuffer<float>& buffer, const Reader& reader)
{
    PreSettings s;
    s.dynOn = reader ("fxDynOn") > 0.5f;
    s.eqOn = reader ("fxEqOn") > 0.5f;
    s.filterOn = reader ("fxFilterOn") > 0.5f;
    s.driveOn = reader ("fxDriveOn") > 0.5f;
    s.colourOn = reader ("fxColourOn") > 0.5f;
    s.dynMode = (int) reader ("fxDynMode");
    s.eqMode = (int) reader ("fxEqMode");
    s.filterMode = (int) reader ("fxFilterMode");
    s.driveMode = (int) reader ("fxDriveMode");
    s.colourMode = (int) reader ("fxColourMode");

    s.attack = reader ("fxAttack");
    s.release = reader ("fxRelease");
    s.threshold = reader ("fxThreshold");
    s.ratio = reader ("fxRatio");
    s.makeup = reader ("fxMakeup");
    s.dynMix = reader ("fxDynMix");
    s.image = reader ("fxImage");

    s.eqLow = reader ("fxEqLow");
    s.eqMid = reader ("fxEqMid");
    s.eqHigh = reader ("fxEqHigh");
    s.eqLowHz = reader ("fxEqLowHz");
    s.eqMidHz = reader ("fxEqMidHz");
    s.eqHighHz = reader ("fxEqHighHz");
    s.eqLowQ = reader ("fxEqLowQ");
    s.eqMidQ = reader ("fxEqMidQ");
    s.eqHighQ = reader ("fxEqHighQ");
    static const char* const graphicIds[12] { "fxG0", "fxG1", "fxG2", "fxG3", "fxG4", "fxG5",
                                              "fxG6", "fxG7", "fxG8", "fxG9", "fxG10", "fxG11" };
    for (int k = 0; k < 12; ++k)
        s.graphic[k] = reader (graphicIds[k]);

    s.filterRate = reader ("fxFilterRate");
    s.filterDepth = reader ("fxFilterDepth");
    s.filterMix = reader ("fxFilterMix");
    s.filterQ = reader ("fxFilterQ");
    s.filterHz = reader ("fxFilterHz");

    s.drive = reader ("fxDrive");
    s.driveBias = reader ("fxDriveBias");
    s.driveMix = reader ("fxDriveMix");
    s.driveOut = reader ("fxDriveOut");
    s.driveTone = reader ("fxDriveTone");

    s.colourDrive = reader ("fxColourDrive");
    s.colourMix = reader ("fxColourMix");
    s.wow = reader ("fxWow");
    s.flutter = reader ("fxFlutter");
    s.colourTone = reader ("fxColourTone");

    // The block always has two channels; anything narrower is left alone.
    if (buffer.getNumChannels() >= 2)
        processPre (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), s);
}
