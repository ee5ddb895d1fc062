#pragma once

#include "FxEngine.h"

template <typename Reader>
void FxEngine::post (juce::AudioBuffer<float>& buffer, const Reader& reader, double bpm, double ppqPosition)
{
    PostSettings s;
    s.modOn = reader ("fxModOn") > 0.5f;
    s.modMode = (int) reader ("fxModMode");
    s.modRate = reader ("fxModRate");
    s.modDepth = reader ("fxModDepth");
    s.modFeedback = reader ("fxModFeedback");
    s.modMix = reader ("fxModMix");

    s.delayOn = reader ("fxDelayOn") > 0.5f;
    s.delayMode = (int) reader ("fxDelayMode");
    s.delayMix = reader ("delay");
    s.delaySync = reader ("fxDelaySync") > 0.5f;
    s.delayBeat = reader ("fxDelayBeat");
    s.delayMs = reader ("fxDelayMs");
    s.delayFeedback = reader ("fxDelayFeedback");
    s.delayTone = reader ("fxDelayTone");
    s.delayDuck = reader ("fxDelayDuck");
    s.echoRate = reader ("fxEchoRate");
    s.echoDepth = reader ("fxEchoDepth");

    s.verbOn = reader ("fxVerbOn") > 0.5f;
    s.verbMode = (int) reader ("fxVerbMode");
    s.reverbMix = reader ("reverb");
    s.verbSize = reader ("fxVerbSize");
    s.verbDamp = reader ("fxVerbDamp");
    s.verbPre = reader ("fxVerbPre");
    s.verbWidth = reader ("fxVerbWidth");
    s.verbMod = reader ("fxVerbMod");
    s.verbDuck = reader ("fxVerbDuck");

    // A host may report a tempo of 0 or worse; the shaper and the echo need a usable one.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 120.0;

    ambientSpace.skipSilence = skipSilence;
    processPost (buffer, s, bpm);
    shaper.process (buffer, reader, bpm, ppqPosition);
    ambientSpace.process (buffer, reader);
}
