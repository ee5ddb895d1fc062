#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

struct tsf;
namespace sf2 { struct BankData; }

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

// One preset of one bank file, as a layer's choice names it. No path: the slot's own preset.
// Size and hash let a reopened project find the same file elsewhere.
struct PresetChoice
{
    juce::String path;
    juce::int64 size = 0;
    juce::String hash; // contentHash() of the whole file, 16 hex digits
    int bank = 0, program = 0;
    juce::String name;

    bool isDefault() const { return path.isEmpty(); }
    juce::String label() const; // "000:024 Nylon String Guitar"
    bool operator== (const PresetChoice& other) const;
    bool operator!= (const PresetChoice& other) const { return ! operator== (other); }
};

// Every preset of every bank file read so far (the slots' banks and the files opened), file by
// file in the order they were read, each file's presets by bank and program. Message thread.
std::vector<PresetChoice> presets();

// Reads a bank file on the loader's thread; its presets join presets(). A file read before is
// not read again. openStatus() tells how the last one went.
void openFile (const juce::File& file);
SlotStatus openStatus();
bool waitForJobs (int timeoutMs); // true once every job posted so far has run (tests, tools)

// 64-bit FNV-1a taken over the bytes as little-endian 64-bit words (the last few bytes one by
// one): eight times quicker than byte by byte on a 150 MB bank. 16 lower-case hex digits.
juce::String contentHash (const void* data, size_t size);
juce::String fileHash (const juce::File& file); // "" when it cannot be read

// Runs a job on the loader's thread, after the slots' banks have loaded. Jobs run one at a time,
// in order; they may read files.
void post (std::function<void()> job);

// Loader's thread: finds the bank and preset a choice names. The file is taken where the choice
// says when its size and hash match (or, without a hash, when it reads); else the same file by
// hash in the slot folders and /usr/share/sounds/sf2; else a preset of the same name in a bank
// read already. `message` says which, or why the choice could not be played (then data is null).
struct Found
{
    std::shared_ptr<const sf2::BankData> data;
    int presetIndex = -1; // into data->presets
    PresetChoice choice;  // what plays, with the file's path, size and hash
    juce::String message;
};
Found find (const PresetChoice& wanted);

// Where find() looks for a moved file; tests point it elsewhere.
void setSearchFolders (const juce::Array<juce::File>& folders);
}
