#pragma once

#include "fx/EffectParameters.h"
#include "settings/InstrumentSettings.h"

#include <array>

// The plain settings one block of the instrument plays: the raw value of every parameter
// (the main list by Param, the effect rack's by FxParam) and the sound layer 1 plays.
// Filled once at the start of a block; nothing in it is looked up by name.
struct InstrumentValues
{
    PlainValues main {};
    std::array<float, (size_t) fxParamCount> effects {};
    int program = 0; // a change resets layer 1 as for a new sound

    float operator() (Param p) const { return main[(size_t) p]; }
    float operator() (FxParam p) const { return effects[(size_t) p]; }

    // Every parameter at its default, program 0.
    static InstrumentValues defaults();
};

// What the host tells the instrument about the block, read once per block.
struct HostFacts
{
    double bpm = 120.0;
    bool playing = false;        // the transport runs
    double ppqPosition = -1.0;   // song position in quarter notes; negative when unknown or stopped
    bool nonRealtime = false;    // an offline render: nothing may be skipped to keep up
};
