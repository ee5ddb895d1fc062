#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/BankLibrary.h"

struct tsf;

// A layer's chosen SoundFont preset. The choice is resolved and its player handle made on the
// bank loader's thread; the audio thread takes the handle over with one exchange and hands the
// replaced one back through a fixed set of slots, so it never waits, allocates or frees. What
// was handed back is freed on the message thread (the next choice, or collect()).
class PresetSwitch
{
public:
    PresetSwitch();
    ~PresetSwitch();

    // What the layer was asked to play, what it plays and what the loader said about it.
    struct Status
    {
        BankLibrary::PresetChoice wanted, playing; // a default `playing`: the slot's own preset
        juce::String message;
        bool pending = false; // the loader has not answered yet
    };

    // Message thread. A default choice goes back to the slot's own preset. `keepOnFailure`: a
    // choice that cannot be played leaves the previous one playing (a musician's choice);
    // otherwise the slot's own preset plays (a restored project whose bank is gone).
    void choose (const BankLibrary::PresetChoice& choice, bool keepOnFailure);
    Status status() const;
    // The choice a saved state keeps: what was asked for, but with the file's new place where
    // the same file was found elsewhere.
    BankLibrary::PresetChoice savedChoice() const;
    void collect();

    // Audio thread. adopt() takes over a prepared choice (true when it did). The choice it
    // replaced is kept, so its handle can finish its notes, until finishFading(); a choice
    // still fading when the next arrives is handed back at once. Nothing is taken while there
    // is no room to hand anything back.
    bool ready() const noexcept; // a choice is waiting and there is room to take it
    bool adopt (int sampleRate, float gainDb) noexcept;
    tsf* chosen() const noexcept { return current != nullptr ? current->handle : nullptr; } // null: the slot's own bank
    void finishFading() noexcept;

    struct Prepared
    {
        tsf* handle = nullptr; // null: the slot's own bank
        ~Prepared();
    };

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::atomic<bool> everChosen { false };
    Prepared* current = nullptr; // audio thread's
    Prepared* fading = nullptr;  // audio thread's
    bool retire (Prepared*& prepared) noexcept;

    JUCE_DECLARE_NON_COPYABLE (PresetSwitch)
};
