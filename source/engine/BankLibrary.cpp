#include "BankLibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// A bank file read once for the whole process.
struct BankFile
{
    std::string path; // canonical
    juce::int64 size = 0;
    juce::String hash; // worked out when first wanted
    std::shared_ptr<const sf2::BankData> data;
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

    // Every bank file read, in the order read; held briefly, never while a file is read.
    std::mutex filesLock;
    std::vector<BankFile> files;
    SlotStatus opened;
    juce::Array<juce::File> searchFolders;
    bool searchFoldersSet = false;

    // Jobs for the loader's thread, under threadLock.
    std::deque<std::function<void()>> jobs;
    long jobsPosted = 0, jobsRan = 0;
    std::condition_variable jobRan;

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
        while (! lib.stop && ! lib.wanted.load() && lib.jobs.empty())
            lib.wake.wait_for (guard, std::chrono::milliseconds (100));
        if (lib.stop)
            return;
    }
    loadNow();

    // Then the jobs (banks opened, presets chosen), one at a time, in order.
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard (lib.threadLock);
            lib.wake.wait (guard, [&] { return lib.stop || ! lib.jobs.empty(); });
            if (lib.stop)
                return;
            job = std::move (lib.jobs.front());
            lib.jobs.pop_front();
        }
        job();
        job = nullptr; // what it held goes before it counts as run
        {
            std::lock_guard<std::mutex> guard (lib.threadLock);
            ++lib.jobsRan;
        }
        lib.jobRan.notify_all();
    }
}

BankFile* registered (const std::string& path, juce::int64 size)
{
    for (auto& file : library().files)
        if (file.path == path && file.size == size)
            return &file;
    return nullptr;
}

// The bank of a file, read once for the process: a file read before (same path and size) is
// shared, not read again.
std::shared_ptr<const sf2::BankData> sharedBank (const std::string& path, std::string& problem)
{
    auto& lib = library();
    const auto size = juce::File (path).getSize();
    {
        std::lock_guard<std::mutex> guard (lib.filesLock);
        if (auto* file = registered (path, size))
            return file->data;
    }
    auto data = sf2::loadFile (path.c_str(), problem);
    if (data == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard (lib.filesLock);
    if (auto* file = registered (path, size))
        return file->data;
    lib.files.push_back ({ path, size, {}, data });
    return data;
}

// The hash of a registered file, worked out once (loader's thread).
juce::String registeredHash (const std::string& path, juce::int64 size)
{
    auto& lib = library();
    {
        std::lock_guard<std::mutex> guard (lib.filesLock);
        if (auto* file = registered (path, size); file != nullptr && file->hash.isNotEmpty())
            return file->hash;
    }
    const auto hash = BankLibrary::fileHash (juce::File (path));
    std::lock_guard<std::mutex> guard (lib.filesLock);
    if (auto* file = registered (path, size))
        file->hash = hash;
    return hash;
}

// Preset names are meant to be ASCII; anything else is shown as '?' rather than trusted as text.
juce::String trimmedName (const sf2::PresetRecord& preset)
{
    char name[21] {};
    for (size_t i = 0; i < 20 && preset.name[i] != 0; ++i)
        name[i] = preset.name[i] >= 32 && preset.name[i] < 127 ? preset.name[i] : '?';
    return juce::String (name).trim();
}

int presetIn (const sf2::BankData& data, int bank, int program)
{
    for (size_t i = 0; i < data.presets.size(); ++i)
        if (data.presets[i].bank == bank && data.presets[i].program == program)
            return (int) i;
    return -1;
}

int presetNamed (const sf2::BankData& data, const juce::String& name)
{
    for (size_t i = 0; i < data.presets.size(); ++i)
        if (name.isNotEmpty() && trimmedName (data.presets[i]).equalsIgnoreCase (name.trim()))
            return (int) i;
    return -1;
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
                data = sharedBank (path, problem);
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

juce::String BankLibrary::PresetChoice::label() const
{
    return juce::String (bank).paddedLeft ('0', 3) + ":" + juce::String (program).paddedLeft ('0', 3) + " " + name;
}

bool BankLibrary::PresetChoice::operator== (const PresetChoice& other) const
{
    return path == other.path && size == other.size && hash == other.hash && bank == other.bank
           && program == other.program && name == other.name;
}

juce::String BankLibrary::contentHash (const void* bytes, size_t size)
{
    constexpr juce::uint64 prime = 0x100000001b3ull;
    juce::uint64 h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*> (bytes);
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        juce::uint64 word = 0;
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | p[i + (size_t) b];
        h = (h ^ word) * prime;
    }
    for (; i < size; ++i)
        h = (h ^ p[i]) * prime;
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

juce::String BankLibrary::fileHash (const juce::File& file)
{
    // The same sum as contentHash, fed a chunk at a time: chunks are whole words.
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    constexpr juce::uint64 prime = 0x100000001b3ull;
    juce::uint64 h = 0xcbf29ce484222325ull;
    std::vector<unsigned char> chunk (1 << 20);
    for (;;)
    {
        const int got = in.read (chunk.data(), (int) chunk.size());
        if (got <= 0)
            break;
        size_t i = 0;
        const auto n = (size_t) got;
        for (; i + 8 <= n; i += 8)
        {
            juce::uint64 word;
            std::memcpy (&word, chunk.data() + i, 8);
            word = juce::ByteOrder::swapIfBigEndian (word);
            h = (h ^ word) * prime;
        }
        for (; i < n; ++i)
            h = (h ^ chunk[i]) * prime;
        if (n < chunk.size())
            break;
    }
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

std::vector<BankLibrary::PresetChoice> BankLibrary::presets()
{
    auto& lib = library();
    std::vector<PresetChoice> list;
    std::lock_guard<std::mutex> guard (lib.filesLock);
    for (const auto& file : lib.files)
        for (const auto& preset : file.data->presets)
            list.push_back ({ juce::String (file.path), file.size, file.hash, preset.bank, preset.program, trimmedName (preset) });
    return list;
}

void BankLibrary::post (std::function<void()> job)
{
    auto& lib = library();
    {
        std::lock_guard<std::mutex> guard (lib.threadLock);
        lib.jobs.push_back (std::move (job));
        ++lib.jobsPosted;
    }
    startLoaderThread();
    lib.wake.notify_all();
}

bool BankLibrary::waitForJobs (int timeoutMs)
{
    auto& lib = library();
    std::unique_lock<std::mutex> guard (lib.threadLock);
    const auto target = lib.jobsPosted;
    return lib.jobRan.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [&] { return lib.jobsRan >= target; });
}

void BankLibrary::openFile (const juce::File& file)
{
    auto& lib = library();
    {
        std::lock_guard<std::mutex> guard (lib.filesLock);
        lib.opened = {};
        lib.opened.state = SlotStatus::loading;
        lib.opened.file = file.getFileName();
    }
    post ([file]
    {
        auto& l = library();
        std::string problem;
        auto data = sharedBank (canonicalPath (file), problem);
        std::lock_guard<std::mutex> guard (l.filesLock);
        l.opened.file = file.getFileName();
        if (data != nullptr)
        {
            l.opened.state = SlotStatus::playing;
            l.opened.preset = juce::String ((int) data->presets.size()) + " presets";
            l.opened.problem = {};
        }
        else
        {
            l.opened.state = SlotStatus::failed;
            l.opened.problem = file.getFileName() + " was not opened: " + juce::String (problem);
        }
    });
}

BankLibrary::SlotStatus BankLibrary::openStatus()
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.filesLock);
    return lib.opened;
}

void BankLibrary::setSearchFolders (const juce::Array<juce::File>& folders)
{
    auto& lib = library();
    std::lock_guard<std::mutex> guard (lib.filesLock);
    lib.searchFolders = folders;
    lib.searchFoldersSet = true;
}

namespace
{
juce::Array<juce::File> searchFolders()
{
    auto& lib = library();
    {
        std::lock_guard<std::mutex> guard (lib.filesLock);
        if (lib.searchFoldersSet)
            return lib.searchFolders;
    }
    const auto user = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavel Lite").getChildFile ("SoundFonts");
    return { user.getChildFile ("Slot C"), user.getChildFile ("Slot D"), juce::File ("/usr/share/sounds/sf2") };
}

// The preset a choice names in a bank: by bank and program, else by name.
int presetFor (const sf2::BankData& data, const BankLibrary::PresetChoice& wanted)
{
    const int index = presetIn (data, wanted.bank, wanted.program);
    if (index >= 0 && (wanted.name.isEmpty() || trimmedName (data.presets[(size_t) index]).equalsIgnoreCase (wanted.name.trim())))
        return index;
    const int named = presetNamed (data, wanted.name);
    return named >= 0 ? named : index;
}

BankLibrary::Found found (std::shared_ptr<const sf2::BankData> data, int index, const std::string& path, juce::int64 size)
{
    BankLibrary::Found f;
    const auto& preset = data->presets[(size_t) index];
    f.choice = { juce::String (path), size, registeredHash (path, size), preset.bank, preset.program, trimmedName (preset) };
    f.data = std::move (data);
    f.presetIndex = index;
    return f;
}
} // namespace

BankLibrary::Found BankLibrary::find (const PresetChoice& wanted)
{
    // A path from a saved state may be anything; only an absolute one names a file.
    const auto fileName = wanted.path.fromLastOccurrenceOf ("/", false, false);
    juce::StringArray notes;

    // Where the choice says, when it is still the same file.
    if (const auto file = juce::File::isAbsolutePath (wanted.path) ? juce::File (wanted.path) : juce::File();
        file != juce::File() && file.existsAsFile())
    {
        const auto path = canonicalPath (file);
        const auto size = file.getSize();
        if (wanted.size > 0 && size != wanted.size)
            notes.add (fileName + " has changed since it was chosen");
        else
        {
            std::string problem;
            if (auto data = sharedBank (path, problem); data == nullptr)
                notes.add (fileName + " was refused: " + juce::String (problem));
            else if (wanted.hash.isNotEmpty() && registeredHash (path, size) != wanted.hash)
                notes.add (fileName + " has changed since it was chosen");
            else if (const int index = presetFor (*data, wanted); index >= 0)
            {
                auto f = found (data, index, path, size);
                f.message = f.choice.name + " from " + fileName;
                return f;
            }
            else
                notes.add (fileName + " has no preset " + wanted.label());
        }
    }
    else if (wanted.path.isNotEmpty())
        notes.add (fileName + " was not found");

    // The same file elsewhere: a bank read already, then the slot folders and Debian's.
    if (wanted.hash.isNotEmpty() && wanted.size > 0)
    {
        juce::Array<juce::File> candidates;
        {
            auto& lib = library();
            std::lock_guard<std::mutex> guard (lib.filesLock);
            for (const auto& file : lib.files)
                if (file.size == wanted.size)
                    candidates.add (juce::File (file.path));
        }
        for (const auto& folder : searchFolders())
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.sf2"))
                if (file.getSize() == wanted.size)
                    candidates.add (file);
        for (const auto& file : candidates)
        {
            const auto path = canonicalPath (file);
            if (juce::String (path) == wanted.path || fileHash (file) != wanted.hash)
                continue;
            std::string problem;
            if (auto data = sharedBank (path, problem))
                if (const int index = presetFor (*data, wanted); index >= 0)
                {
                    auto f = found (data, index, path, file.getSize());
                    f.message = notes.joinIntoString ("; ") + "; the same file was found at " + juce::String (path)
                                + ": " + f.choice.name + " plays";
                    return f;
                }
        }
    }

    // A preset of the same name in a bank read already.
    if (wanted.name.trim().isNotEmpty())
    {
        std::vector<BankFile> files;
        {
            auto& lib = library();
            std::lock_guard<std::mutex> guard (lib.filesLock);
            files = lib.files;
        }
        for (const auto& file : files)
            if (const int index = presetNamed (*file.data, wanted.name); index >= 0)
            {
                auto f = found (file.data, index, file.path, file.size);
                f.message = notes.joinIntoString ("; ") + "; " + f.choice.name + " from "
                            + juce::File (juce::String (file.path)).getFileName() + " plays, a preset of the same name";
                return f;
            }
    }

    Found none;
    none.message = notes.joinIntoString ("; ");
    if (wanted.name.trim().isNotEmpty())
        none.message << "; no bank has a preset named " << wanted.name.trim().quoted();
    return none;
}
