#pragma once

#include "AmbientSpace.h"
#include "ChorusStage.h"
#include "ColourStage.h"
#include "DcBlockerStage.h"
#include "DelayStage.h"
#include "DriveStage.h"
#include "DynamicsStage.h"
#include "EqualiserStage.h"
#include "FilterStage.h"
#include "MasterChain.h"
#include "ModulationStage.h"
#include "OffsetBlocker.h"
#include "OutputStage.h"
#include "QuilvoShaper.h"
#include "ReverbSend.h"

// The master chain's stages, in the order it runs them.
struct MasterStages
{
    DcBlockerStage dcBlocker;
    DynamicsStage dynamics;
    EqualiserStage equaliser;
    FilterStage filter;
    DriveStage drive;
    ColourStage colour;
    OffsetBlocker offsetBlocker;
    ChorusStage chorus;
    ModulationStage modulation;
    DelayStage delay;
    ReverbSend reverb;
    QuilvoShaper shaper;
    AmbientSpace ambientSpace;
    OutputStage output;

    // Follows the signal entering the sends; the echoes and the reverb return duck under it.
    float duckEnvelope = 0.0f;
};
