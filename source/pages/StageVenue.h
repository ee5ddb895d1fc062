#pragma once

class InstrumentProcessor;

// Which stage venue (1 Grand Theatre, 2 Open Arena, 3 Jazz Club, 4 Close Studio, 5 Custom FX)
// the reverb settings amount to; anything a venue would not set reads as "Custom FX".
int stageVenueFor (float verbOn, float verbMode, float verbSize);
int stageVenue (const InstrumentProcessor& synth);
