/*
 * Works out a venue number from the reverb's switch, mode and size alone; pre-delay, damping,
 * width and mix do not affect it.
 */
#include "StageVenue.h"

#include "plugin/InstrumentProcessor.h"

int stageVenueFor (float verbOn, float verbMode, float verbSize)
{
    const int mode = (int) verbMode;
    if (verbOn < 0.5f || mode > 1)
        return 5;
    if (mode == 1)
        return verbSize > 0.88f ? 2 : 1;
    // Size 0.24 gives 4, 0.43 gives 3.
    return verbSize < 0.32f ? 4 : 3;
}

int stageVenue (const InstrumentProcessor& synth)
{
    return stageVenueFor (synth.val ("fxVerbOn"), synth.val ("fxVerbMode"), synth.val ("fxVerbSize"));
}
