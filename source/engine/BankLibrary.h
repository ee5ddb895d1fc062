#pragma once

#include <array>

#include <juce_core/juce_core.h>

struct tsf;
class Synth;

// Finds and loads the recorded-instrument banks once per process, on a background thread, and
// hands every top-level instrument its own handles (sharing the sample data) when they are ready.
//
// Slot C (index 2) plays a piano, slot D (index 3) another keyboard. A musician can drop .sf2 files
// into "<Documents>/Kavel Lite/SoundFonts/Slot C" and ".../Slot D" (the first file by name is used);
// otherwise both come from the largest General MIDI bank in /usr/share/sounds/sf2/, slot D presenting
// its electric piano first.
namespace BankLibrary
{
void subscribe (Synth& synth);
void unsubscribe (Synth& synth);
bool waitUntilLoaded (int timeoutMs);
double loadSeconds(); // how long the one load took, 0 before it finished
juce::String bankName (int slot); // file name of the bank loaded into a slot, "" while none is
}
