#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InstrumentProcessor;

// The recorded-instrument programs a sound can choose through "sampleProgram": one item per
// value the parameter can hold, item id = value + 1. Value 0 plays the piano bank (slot C),
// higher values the keyboard bank (slot D).
juce::String recordedProgramName (int program);
void addRecordedPrograms (juce::ComboBox& box, InstrumentProcessor& synth);

// Shows the program that plays: "sampleProgram", or "wave" while that is negative. A program
// the list cannot hold (the keyboard bank reached through "wave") is shown by name.
void showRecordedProgram (juce::ComboBox& box, InstrumentProcessor& synth);
