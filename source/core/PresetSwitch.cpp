#include "core/PresetSwitch.h"

#include "engine/SoundFont.h"
#include "engine/SoundFontData.h"
#include "settings/Parameters.h"

struct PresetSwitch::Shared
{
    std::atomic<Prepared*> pending { nullptr };
    // Handed back by the audio thread, freed by the message thread.
    std::array<std::atomic<Prepared*>, 8> retired {};

    mutable std::mutex statusLock;
    Status status;

    ~Shared()
    {
        delete pending.exchange (nullptr);
        for (auto& slot : retired)
            delete slot.exchange (nullptr);
    }
};

PresetSwitch::Prepared::~Prepared()
{
    tsf_close (handle);
}

PresetSwitch::PresetSwitch() : shared (std::make_shared<Shared>()) {}

PresetSwitch::~PresetSwitch()
{
    delete current;
    delete fading;
}

void PresetSwitch::collect()
{
    for (auto& slot : shared->retired)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

void PresetSwitch::choose (const BankLibrary::PresetChoice& choice, bool keepOnFailure)
{
    // Layers that never had a choice stay as they are without a lock: choosing a sound calls
    // this, and hosts may choose sounds from any thread.
    if (choice.isDefault() && ! everChosen.load())
        return;
    everChosen = true;
    collect();
    BankLibrary::PresetChoice previous;
    {
        std::lock_guard<std::mutex> guard (shared->statusLock);
        auto& s = shared->status;
        // Nothing to do, and nothing to load for it: a layer that never had a choice.
        if (choice.isDefault() && s.wanted.isDefault() && s.playing.isDefault() && ! s.pending)
        {
            s.message = {};
            return;
        }
        previous = shared->status.wanted;
        shared->status.wanted = choice;
        shared->status.pending = true;
    }
    BankLibrary::post ([s = shared, choice, previous, keepOnFailure]
    {
        auto prepared = std::make_unique<Prepared>();
        BankLibrary::PresetChoice playing;
        juce::String message;
        bool apply = true;
        if (! choice.isDefault())
        {
            const auto found = BankLibrary::find (choice);
            if (found.data != nullptr)
            {
                auto* handle = sf2::makeHandle (found.data);
                tsf_set_max_voices (handle, bankVoiceLimit);
                tsf_move_preset_first (handle, found.presetIndex); // a fresh handle lists presets as stored
                for (int c = 0; c < 16; ++c)
                    tsf_channel_set_presetindex (handle, c, 0);
                prepared->handle = handle;
                playing = found.choice;
                message = found.message;
            }
            else if (keepOnFailure)
            {
                apply = false;
                message = found.message + "; the previous choice plays on";
            }
            else
                message = found.message + "; the slot's own preset plays";
        }
        if (apply)
            delete s->pending.exchange (prepared.release(), std::memory_order_acq_rel);

        std::lock_guard<std::mutex> guard (s->statusLock);
        if (apply)
        {
            s->status.playing = playing;
            // A choice made from the list before the file's hash was known keeps it from now on.
            if (s->status.wanted == choice && choice.hash.isEmpty() && ! playing.isDefault()
                && juce::File::isAbsolutePath (choice.path) && juce::File (choice.path) == juce::File (playing.path))
                s->status.wanted = playing;
        }
        else if (s->status.wanted == choice)
            s->status.wanted = previous; // what plays is what a save keeps
        s->status.message = message;
        s->status.pending = false;
    });
}

PresetSwitch::Status PresetSwitch::status() const
{
    std::lock_guard<std::mutex> guard (shared->statusLock);
    return shared->status;
}

BankLibrary::PresetChoice PresetSwitch::savedChoice() const
{
    std::lock_guard<std::mutex> guard (shared->statusLock);
    const auto& s = shared->status;
    // The same file found elsewhere: its new place is kept.
    if (! s.pending && ! s.playing.isDefault() && s.wanted.hash.isNotEmpty() && s.playing.hash == s.wanted.hash
        && s.playing.size == s.wanted.size && s.playing.bank == s.wanted.bank && s.playing.program == s.wanted.program)
        return s.playing;
    return s.wanted;
}

bool PresetSwitch::retire (Prepared*& prepared) noexcept
{
    if (prepared == nullptr)
        return true;
    for (auto& slot : shared->retired)
    {
        Prepared* empty = nullptr;
        if (slot.compare_exchange_strong (empty, prepared, std::memory_order_acq_rel))
        {
            prepared = nullptr;
            return true;
        }
    }
    return false;
}

bool PresetSwitch::ready() const noexcept
{
    if (shared->pending.load (std::memory_order_relaxed) == nullptr)
        return false;
    // One slot for the fading choice, one for the replaced: both must be free to go on.
    int free = 0;
    for (auto& slot : shared->retired)
        free += slot.load (std::memory_order_relaxed) == nullptr ? 1 : 0;
    return free >= 2;
}

bool PresetSwitch::adopt (int sampleRate, float gainDb) noexcept
{
    if (! ready())
        return false;
    if (fading != nullptr)
    {
        tsf_reset (fading->handle);
        retire (fading);
    }
    fading = current;
    current = shared->pending.exchange (nullptr, std::memory_order_acq_rel);
    if (current != nullptr && current->handle != nullptr)
        tsf_set_output (current->handle, TSF_STEREO_INTERLEAVED, sampleRate, gainDb);
    return true;
}

void PresetSwitch::finishFading() noexcept
{
    retire (fading);
}
