#include "BankLibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/SoundFont.h"
#include "engine/SoundFontData.h"

namespace
{
using BankLibrary::SlotStatus;

struct Snapshot
{
    std::array<SlotStatus, 4> slots;
};

struct Library
{
    // Guards the subscribers and the loaded banks; held only to hand banks over, never while
    // files are read.
    std::mutex lock;
    std::condition_variable finished;
    std::vector<BankReceiver*> waiting;
    std::array<tsf*, 4> loaded {};
    bool done = false;

    std::atomic<bool> wanted { false }, loadDone { false }, offlineWaitUsed { false };
    std::atomic<double> seconds { 0.0 };

    // The loader's thread sleeps on this until the banks are wanted.
    std::mutex threadLock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    // What the pages read: published snapshots, never changed once published, kept to the end.
    std::atomic<const Snapshot*> current { nullptr };
    std::mutex publishLock;
    std::vector<std::unique_ptr<Snapshot>> published;

    ~Library()
    {
        {
            std::lock_guard<std::mutex> guard (threadLock);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        for (auto* bank : loaded)
            tsf_close (bank);
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

void publish (const std::array<SlotStatus, 4>& slots)
{
    auto& lib = library();
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->slots = slots;
    std::lock_guard<std::mutex> guard (lib.publishLock);
    lib.current.store (snapshot.get(), std::memory_order_release);
    lib.published.push_back (std::move (snapshot));
}

std::array<SlotStatus, 4> currentSlots()
{
    const auto* snapshot = library().current.load (std::memory_order_acquire);
    return snapshot != nullptr ? snapshot->slots : std::array<SlotStatus, 4> {};
}

juce::Array<juce::File> bankFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.sf2");
    files.sort();
    return files;
}

// Largest first; a link to a bank already listed (Debian's default-GM.sf2) is left out.
juce::Array<juce::File> generalMidiBanks()
{
    auto files = juce::File ("/usr/share/sounds/sf2").findChildFiles (juce::File::findFiles, false, "*.sf2");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        if (a.getSize() != b.getSize())
            return a.getSize() > b.getSize();
        if (a.isSymbolicLink() != b.isSymbolicLink())
            return ! a.isSymbolicLink();
        return a.getFileName() < b.getFileName();
    });
    return files;
}

std::string canonicalPath (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return resolved;
    return file.getFullPathName().toStdString();
}

void loadNow()
{
    auto& lib = library();
    const auto began = std::chrono::steady_clock::now();
    auto loading = currentSlots();
    for (int slot : { 2, 3 })
        loading[(size_t) slot].state = SlotStatus::loading;
    publish (loading);

    const auto userFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavel Lite").getChildFile ("SoundFonts");
    auto result = BankLibrary::loadCandidates (bankFilesIn (userFolder.getChildFile ("Slot C")), bankFilesIn (userFolder.getChildFile ("Slot D")),
                                               generalMidiBanks());
    lib.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    publish (result.status);

    std::lock_guard<std::mutex> guard (lib.lock);
    lib.loaded = result.banks;
    lib.done = true;
    for (auto* receiver : lib.waiting)
        receiver->receiveBanks (lib.loaded, false);
    lib.waiting.clear();
    lib.loadDone = true;
    lib.finished.notify_all();
}

void runLoader()
{
    auto& lib = library();
    {
        std::unique_lock<std::mutex> guard (lib.threadLock);
        // The audio thread only sets the flag, so the wait looks at it now and then.
        while (! lib.stop && ! lib.wanted.load())
            lib.wake.wait_for (guard, std::chrono::milliseconds (100));
        if (lib.stop)
            return;
    }
    loadNow();
}

void startLoaderThread()
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.threadLock);
    if (! lib.thread.joinable() && ! lib.stop)
        lib.thread = std::thread (runLoader);
}
} // namespace

BankLibrary::LoadResult BankLibrary::loadCandidates (const juce::Array<juce::File>& slotC, const juce::Array<juce::File>& slotD,
                                                     const juce::Array<juce::File>& generalMidi)
{
    LoadResult result;
    // One read per file, whichever slots name it.
    std::map<std::string, std::shared_ptr<const sf2::BankData>> loadedFiles;
    std::map<std::string, std::string> refused;

    for (int slot : { 2, 3 })
    {
        auto& status = result.status[(size_t) slot];
        status = SlotStatus();
        status.state = SlotStatus::failed;
        juce::StringArray problems;
        std::vector<std::string> tried;

        juce::Array<std::pair<juce::File, bool>> candidates; // file, from the General MIDI folder
        for (auto& file : slot == 2 ? slotC : slotD)
            candidates.add ({ file, false });
        for (auto& file : generalMidi)
            candidates.add ({ file, true });

        for (auto& [file, general] : candidates)
        {
            const auto path = canonicalPath (file);
            if (std::find (tried.begin(), tried.end(), path) != tried.end())
                continue;
            tried.push_back (path);

            std::shared_ptr<const sf2::BankData> data;
            if (auto found = loadedFiles.find (path); found != loadedFiles.end())
                data = found->second;
            else if (refused.count (path) == 0)
            {
                std::string problem;
                data = sf2::loadFile (path.c_str(), problem);
                if (data != nullptr)
                    loadedFiles[path] = data;
                else
                    refused[path] = problem;
            }
            status.file = file.getFileName();
            if (data == nullptr)
            {
                problems.add (file.getFileName() + ": " + juce::String (refused[path]));
                continue;
            }

            auto* bank = sf2::makeHandle (data);
            if (slot == 3 && general)
                // Electric pianos first, then the other General MIDI keyboards.
                for (int program : { 4, 5, 2, 6, 7, 3, 1 })
                    if (const int index = tsf_get_presetindex (bank, 0, program); index >= 0)
                    {
                        tsf_move_preset_first (bank, index);
                        break;
                    }
            result.banks[(size_t) slot] = bank;
            status.state = SlotStatus::playing;
            status.preset = juce::String (data->presets[(size_t) bank->presetOrder[0]].name).trim();
            break;
        }
        if (tried.empty())
            problems.add ("no .sf2 file in the Slot " + juce::String (slot == 2 ? "C" : "D") + " folder or /usr/share/sounds/sf2");
        status.problem = problems.joinIntoString ("; ");
    }
    return result;
}

void BankLibrary::subscribe (BankReceiver& receiver)
{
    auto& lib = library();
    {
        std::lock_guard<std::mutex> guard (lib.lock);
        if (lib.done)
        {
            receiver.receiveBanks (lib.loaded, true);
            return;
        }
        lib.waiting.push_back (&receiver);
    }
    startLoaderThread();
}

void BankLibrary::unsubscribe (BankReceiver& receiver)
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.lock);
    lib.waiting.erase (std::remove (lib.waiting.begin(), lib.waiting.end(), &receiver), lib.waiting.end());
}

void BankLibrary::request()
{
    auto& lib = library();
    lib.wanted = true;
    startLoaderThread();
    lib.wake.notify_all();
}

void BankLibrary::requestFromAudioThread() noexcept
{
    library().wanted.store (true, std::memory_order_relaxed);
}

bool BankLibrary::loadFinished() noexcept
{
    return library().loadDone.load (std::memory_order_acquire);
}

bool BankLibrary::waitUntilLoaded (int timeoutMs)
{
    request();
    auto& lib = library();
    std::unique_lock<std::mutex> guard (lib.lock);
    return lib.finished.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [&] { return lib.done; });
}

bool BankLibrary::waitForOfflineRender (int timeoutMs)
{
    auto& lib = library();
    if (loadFinished())
        return true;
    if (lib.offlineWaitUsed.exchange (true))
        return loadFinished();
    if (waitUntilLoaded (timeoutMs))
        return true;
    auto slots = currentSlots();
    for (int slot : { 2, 3 })
        if (slots[(size_t) slot].state == SlotStatus::loading)
            slots[(size_t) slot].problem = "still loading after " + juce::String (timeoutMs / 1000.0, 1)
                                         + " s when an offline render began; that render has no recorded sounds";
    publish (slots);
    return false;
}

double BankLibrary::loadSeconds()
{
    return library().seconds.load();
}

BankLibrary::SlotStatus BankLibrary::status (int slot)
{
    if (slot < 0 || slot >= 4)
        return {};
    return currentSlots()[(size_t) slot];
}

juce::String BankLibrary::bankName (int slot)
{
    const auto s = status (slot);
    return s.state == SlotStatus::playing ? s.file : juce::String();
}
