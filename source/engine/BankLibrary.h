#pragma once

#include <array>

#include <juce_core/juce_core.h>

struct tsf;

// Whoever plays the banks: given its own handles once the load has finished (or at once, with
// `direct`, when it subscribes after the load).
class BankReceiver
{
public:
    virtual ~BankReceiver() = default;
    virtual void receiveBanks (const std::array<tsf*, 4>& loaded, bool direct) = 0;
};

// Finds and loads the recorded-instrument banks once per process and hands every top-level
// instrument its own handles (sharing the sample data) when they are ready.
//
// Slot C (index 2) plays a piano, slot D (index 3) another keyboard. A musician can drop .sf2 files
// into "<Documents>/Kavel Lite/SoundFonts/Slot C" and ".../Slot D" (files are tried by name);
// then come the General MIDI banks in /usr/share/sounds/sf2/, largest first, slot D presenting
// their electric piano first. A file that does not load is skipped for the next one.
//
// Nothing is read until the banks are first wanted: a process that never plays Classic Sounds
// only has one sleeping thread for them. The load runs on that thread; a file that two slots use
// is read once.
namespace BankLibrary
{
// What the loader knows about one slot; read without waiting for the loader.
struct SlotStatus
{
    enum State { idle, loading, playing, failed };
    State state = idle;
    juce::String file;    // the bank file playing (or the last one tried)
    juce::String preset;  // the preset the slot plays
    juce::String problem; // why a file was refused; may be set while a later candidate plays
};

void subscribe (BankReceiver& receiver);
void unsubscribe (BankReceiver& receiver);

void request();                        // starts the load unless it ran; not for the audio thread
void requestFromAudioThread() noexcept; // only marks the banks wanted; the loader's thread starts soon
bool waitUntilLoaded (int timeoutMs);  // requests the load and waits for it; false on time-out
bool loadFinished() noexcept;

// Waits, at most once per process and at most timeoutMs, for a load that was wanted (the
// non-realtime paths); returns whether the load has finished.
bool waitForOfflineRender (int timeoutMs);

double loadSeconds(); // how long the one load took, 0 before it finished
juce::String bankName (int slot); // file name of the bank loaded into a slot, "" while none is
SlotStatus status (int slot);

// The search itself, as the loader thread runs it, for the given candidate files.
struct LoadResult
{
    std::array<tsf*, 4> banks {}; // owned by the caller
    std::array<SlotStatus, 4> status;
};
LoadResult loadCandidates (const juce::Array<juce::File>& slotC, const juce::Array<juce::File>& slotD,
                           const juce::Array<juce::File>& generalMidi);
}
