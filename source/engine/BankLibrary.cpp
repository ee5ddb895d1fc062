#include "BankLibrary.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Plugin.h"
#include "engine/SoundFont.h"

namespace
{
struct Library
{
    std::mutex lock;
    std::condition_variable finished;
    std::vector<Synth*> waiting;
    std::array<tsf*, 4> loaded {};
    std::array<juce::String, 4> names;
    bool started = false, done = false;
    double seconds = 0.0;
    std::thread loader;

    ~Library()
    {
        if (loader.joinable())
            loader.join();
        for (auto* bank : loaded)
            tsf_close (bank);
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

tsf* loadFirstBankIn (const juce::File& folder, juce::String& name)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.sf2");
    files.sort();
    for (auto& file : files)
        if (auto* bank = tsf_load_filename (file.getFullPathName().toRawUTF8()))
        {
            name = file.getFileName();
            return bank;
        }
    return nullptr;
}

juce::File largestGeneralMidiBank()
{
    juce::File best;
    for (auto& file : juce::File ("/usr/share/sounds/sf2").findChildFiles (juce::File::findFiles, false, "*.sf2"))
        if (best == juce::File() || file.getSize() > best.getSize())
            best = file;
    return best;
}

std::array<tsf*, 4> findAndLoad (std::array<juce::String, 4>& names)
{
    std::array<tsf*, 4> banks {};
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavel Lite").getChildFile ("SoundFonts");
    banks[2] = loadFirstBankIn (userFolder.getChildFile ("Slot C"), names[2]);
    banks[3] = loadFirstBankIn (userFolder.getChildFile ("Slot D"), names[3]);
    if (banks[2] != nullptr && banks[3] != nullptr)
        return banks;

    const auto gm = largestGeneralMidiBank();
    auto* general = gm.existsAsFile() ? tsf_load_filename (gm.getFullPathName().toRawUTF8()) : nullptr;
    if (general == nullptr)
        return banks;
    if (banks[3] == nullptr)
    {
        banks[3] = tsf_copy (general);
        names[3] = gm.getFileName();
        // Electric pianos first, then the other General MIDI keyboards.
        for (int program : { 4, 5, 2, 6, 7, 3, 1 })
            if (const int index = tsf_get_presetindex (banks[3], 0, program); index >= 0)
            {
                tsf_move_preset_first (banks[3], index);
                break;
            }
    }
    if (banks[2] == nullptr)
    {
        banks[2] = general;
        names[2] = gm.getFileName();
    }
    else
        tsf_close (general);
    return banks;
}

void loadInBackground()
{
    const auto began = std::chrono::steady_clock::now();
    std::array<juce::String, 4> names;
    const auto banks = findAndLoad (names);
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    lib.loaded = banks;
    lib.names = names;
    lib.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    lib.done = true;
    for (auto* synth : lib.waiting)
        synth->receiveBanks (lib.loaded, false);
    lib.waiting.clear();
    lib.finished.notify_all();
}
} // namespace

void BankLibrary::subscribe (Synth& synth)
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    if (lib.done)
    {
        synth.receiveBanks (lib.loaded, true);
        return;
    }
    lib.waiting.push_back (&synth);
    if (! lib.started)
    {
        lib.started = true;
        lib.loader = std::thread (loadInBackground);
    }
}

void BankLibrary::unsubscribe (Synth& synth)
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    lib.waiting.erase (std::remove (lib.waiting.begin(), lib.waiting.end(), &synth), lib.waiting.end());
}

bool BankLibrary::waitUntilLoaded (int timeoutMs)
{
    auto& lib = library();
    std::unique_lock<std::mutex> guard (lib.lock);
    return lib.finished.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return lib.done || ! lib.started; }) && lib.done;
}

double BankLibrary::loadSeconds()
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    return lib.seconds;
}

// Runs on the loader thread (or in the constructor when the banks were already loaded): every
// handle is made and sized here, so the audio thread only swaps pointers.
void Synth::receiveBanks (const std::array<tsf*, 4>& loaded, bool direct)
{
    std::vector<Synth*> targets { this };
    for (auto& child : layerSynths)
        if (child != nullptr)
            targets.push_back (child.get());

    for (auto* target : targets)
        for (size_t b = 0; b < loaded.size(); ++b)
        {
            // Off the constructor only the audio thread touches banks; each slot arrives once.
            if (loaded[b] == nullptr || (direct && target->banks[b] != nullptr))
                continue;
            auto* bank = tsf_copy (loaded[b]);
            tsf_set_max_voices (bank, 192);
            for (int c = 0; c < 16; ++c)
                tsf_channel_set_presetindex (bank, c, 0);
            if (direct)
            {
                target->banks[b] = bank;
                target->bankReady[b] = true;
            }
            else if (auto* stale = target->pendingBanks[b].exchange (bank))
                tsf_close (stale);
        }
}

// Audio thread, between blocks: takes over banks that finished loading. No allocation.
void Synth::adoptLoadedBanks()
{
    for (size_t b = 0; b < banks.size(); ++b)
    {
        if (banks[b] != nullptr || pendingBanks[b].load (std::memory_order_relaxed) == nullptr)
            continue;
        banks[b] = pendingBanks[b].exchange (nullptr, std::memory_order_acq_rel);
        const double rate = getSampleRate();
        tsf_set_output (banks[b], TSF_STEREO_INTERLEAVED, rate < 1.0 ? 44100 : (int) rate, -6.0f);
        bankReady[b] = true;
        bankDirty = -1;
    }
    for (auto& child : layerSynths)
        if (child != nullptr)
            child->adoptLoadedBanks();
}

juce::String BankLibrary::bankName (int slot)
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    return slot >= 0 && slot < 4 && lib.loaded[(size_t) slot] != nullptr ? lib.names[(size_t) slot] : juce::String();
}
