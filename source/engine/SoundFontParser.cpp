#include "SoundFontData.h"

#include <algorithm>
#include <cstring>
#include <fstream>

// Reads a RIFF sfbk file into the bank tables. Every size, count and index that comes from the
// file is checked before use; anything inconsistent refuses the whole file.

namespace
{
using namespace sf2;

struct Reader
{
    const uint8_t* data;
    size_t size;

    uint32_t u32 (size_t at) const { return (uint32_t) data[at] | (uint32_t) data[at + 1] << 8 | (uint32_t) data[at + 2] << 16 | (uint32_t) data[at + 3] << 24; }
    uint16_t u16 (size_t at) const { return (uint16_t) (data[at] | data[at + 1] << 8); }
    bool tagIs (size_t at, const char* tag) const { return std::memcmp (data + at, tag, 4) == 0; }
};

struct Span
{
    size_t offset = 0, size = 0;
    bool found = false;
};

// Walks the chunks of [begin, end); calls visit (tag offset, body offset, body size) for each.
template <typename Visit>
bool forEachChunk (const Reader& r, size_t begin, size_t end, Visit&& visit)
{
    size_t at = begin;
    while (at + 8 <= end)
    {
        const size_t size = r.u32 (at + 4);
        if (size > end - at - 8)
            return false;
        if (! visit (at, at + 8, size))
            return false;
        at += 8 + size + (size & 1);
    }
    return true;
}

struct Tables
{
    Span phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};

bool readBags (const Reader& r, const Span& bags, const Span& gens, const Span& mods, std::vector<uint32_t>& generatorStarts)
{
    if (bags.size % 4 != 0 || bags.size < 4 || gens.size % 4 != 0 || gens.size < 4 || mods.size % 10 != 0)
        return false;
    const size_t count = bags.size / 4;
    const size_t generatorCount = gens.size / 4, modulatorCount = mods.size / 10;
    generatorStarts.resize (count);
    uint32_t lastGenerator = 0, lastModulator = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t g = r.u16 (bags.offset + i * 4), m = r.u16 (bags.offset + i * 4 + 2);
        if (g < lastGenerator || g > generatorCount || m < lastModulator || m > modulatorCount)
            return false;
        generatorStarts[i] = lastGenerator = g;
        lastModulator = m;
    }
    return true;
}

std::vector<GeneratorRecord> readGenerators (const Reader& r, const Span& gens)
{
    std::vector<GeneratorRecord> list (gens.size / 4);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = { r.u16 (gens.offset + i * 4), (int16_t) r.u16 (gens.offset + i * 4 + 2) };
    return list;
}

// The operator that ends a zone (instrument or sampleID) if its last generator is one, else -1.
int terminalAmount (const std::vector<GeneratorRecord>& gens, const Zone& zone, uint16_t terminal)
{
    if (zone.endGenerator == zone.firstGenerator || gens[zone.endGenerator - 1].op != terminal)
        return -1;
    return (uint16_t) gens[zone.endGenerator - 1].amount;
}

// Splits the header's bag range into an optional global zone and the zones that end with terminal.
// Returns false when a terminal points outside [0, targetCount).
bool collectZones (const std::vector<uint32_t>& bagStarts, const std::vector<GeneratorRecord>& gens, uint32_t firstBag, uint32_t endBag,
                   uint16_t terminal, size_t targetCount, std::vector<Zone>& zones, int& globalZone, uint32_t& firstZone, uint32_t& endZone)
{
    globalZone = -1;
    firstZone = (uint32_t) zones.size();
    for (uint32_t b = firstBag; b < endBag; ++b)
    {
        const Zone zone { bagStarts[b], b + 1 < bagStarts.size() ? bagStarts[b + 1] : (uint32_t) gens.size() };
        if (zone.endGenerator > gens.size())
            return false;
        const int target = terminalAmount (gens, zone, terminal);
        if (target < 0)
        {
            if (b == firstBag)
            {
                zones.push_back (zone);
                globalZone = (int) zones.size() - 1;
                firstZone = (uint32_t) zones.size();
            }
            continue;
        }
        if ((size_t) target >= targetCount)
            return false;
        zones.push_back (zone);
    }
    endZone = (uint32_t) zones.size();
    return true;
}

bool parsePdta (const Reader& r, const Tables& t, size_t sampleCount, BankData& bank)
{
    for (const Span* s : { &t.phdr, &t.pbag, &t.pmod, &t.pgen, &t.inst, &t.ibag, &t.imod, &t.igen, &t.shdr })
        if (! s->found)
            return false;
    if (t.phdr.size % 38 != 0 || t.phdr.size < 76 || t.inst.size % 22 != 0 || t.inst.size < 44 || t.shdr.size % 46 != 0 || t.shdr.size < 92)
        return false;

    std::vector<uint32_t> presetBags, instrumentBags;
    if (! readBags (r, t.pbag, t.pgen, t.pmod, presetBags) || ! readBags (r, t.ibag, t.igen, t.imod, instrumentBags))
        return false;
    bank.presetGenerators = readGenerators (r, t.pgen);
    bank.instrumentGenerators = readGenerators (r, t.igen);

    const size_t sampleHeaderCount = t.shdr.size / 46 - 1;
    for (size_t i = 0; i < sampleHeaderCount; ++i)
    {
        const size_t at = t.shdr.offset + i * 46 + 20;
        SampleRecord s { r.u32 (at), r.u32 (at + 4), r.u32 (at + 8), r.u32 (at + 12), r.u32 (at + 16), r.data[at + 20], (int8_t) r.data[at + 21] };
        const uint16_t type = r.u16 (at + 24);
        if ((type & 0x8000) != 0)
            s.start = s.end = s.loopStart = s.loopEnd = 0; // ROM samples are not in the file: silent
        if (s.start > s.end || s.end > sampleCount)
            return false;
        s.loopStart = std::clamp (s.loopStart, s.start, s.end);
        s.loopEnd = std::clamp (s.loopEnd, s.loopStart, s.end);
        s.sampleRate = std::clamp<uint32_t> (s.sampleRate, 1, 1000000);
        bank.sampleHeaders.push_back (s);
    }

    const size_t instrumentCount = t.inst.size / 22 - 1;
    for (size_t i = 0; i < instrumentCount; ++i)
    {
        const uint32_t firstBag = r.u16 (t.inst.offset + i * 22 + 20), endBag = r.u16 (t.inst.offset + (i + 1) * 22 + 20);
        if (firstBag > endBag || endBag > instrumentBags.size())
            return false;
        InstrumentRecord instrument {};
        if (! collectZones (instrumentBags, bank.instrumentGenerators, firstBag, endBag, sampleID, sampleHeaderCount,
                            bank.instrumentZones, instrument.globalZone, instrument.firstZone, instrument.endZone))
            return false;
        bank.instruments.push_back (instrument);
    }

    const size_t presetCount = t.phdr.size / 38 - 1;
    for (size_t i = 0; i < presetCount; ++i)
    {
        const size_t at = t.phdr.offset + i * 38 + 20;
        const uint32_t firstBag = r.u16 (at + 4), endBag = r.u16 (at + 38 + 4);
        if (firstBag > endBag || endBag > presetBags.size())
            return false;
        PresetRecord preset { r.u16 (at), r.u16 (at + 2), -1, 0, 0 };
        if (! collectZones (presetBags, bank.presetGenerators, firstBag, endBag, instrument, instrumentCount,
                            bank.presetZones, preset.globalZone, preset.firstZone, preset.endZone))
            return false;
        bank.presets.push_back (preset);
    }
    std::stable_sort (bank.presets.begin(), bank.presets.end(),
                      [] (const PresetRecord& a, const PresetRecord& b) { return a.bank != b.bank ? a.bank < b.bank : a.program < b.program; });
    return true;
}

std::shared_ptr<const BankData> parse (const Reader& r)
{
    if (r.size < 12 || ! r.tagIs (0, "RIFF") || ! r.tagIs (8, "sfbk"))
        return nullptr;
    const size_t riffEnd = (size_t) r.u32 (4) + 8;
    if (riffEnd > r.size || riffEnd < 12)
        return nullptr;

    Span sampleData;
    Tables t;
    bool pdtaFound = false;
    const bool chunksOk = forEachChunk (r, 12, riffEnd, [&] (size_t tag, size_t body, size_t size)
    {
        if (! r.tagIs (tag, "LIST"))
            return true;
        if (size < 4)
            return false;
        if (r.tagIs (body, "sdta"))
            return forEachChunk (r, body + 4, body + size, [&] (size_t subTag, size_t subBody, size_t subSize)
            {
                if (r.tagIs (subTag, "smpl"))
                    sampleData = { subBody, subSize, true };
                return true;
            });
        if (r.tagIs (body, "pdta"))
        {
            pdtaFound = true;
            return forEachChunk (r, body + 4, body + size, [&] (size_t subTag, size_t subBody, size_t subSize)
            {
                const char* names[] = { "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr" };
                Span* spans[] = { &t.phdr, &t.pbag, &t.pmod, &t.pgen, &t.inst, &t.ibag, &t.imod, &t.igen, &t.shdr };
                for (int i = 0; i < 9; ++i)
                    if (r.tagIs (subTag, names[i]))
                        *spans[i] = { subBody, subSize, true };
                return true;
            });
        }
        return true;
    });
    if (! chunksOk || ! pdtaFound || ! sampleData.found || sampleData.size < 2)
        return nullptr;

    auto bank = std::make_shared<BankData>();
    bank->samples.resize (sampleData.size / 2);
    for (size_t i = 0; i < bank->samples.size(); ++i)
        bank->samples[i] = (int16_t) r.u16 (sampleData.offset + i * 2);
    if (! parsePdta (r, t, bank->samples.size(), *bank) || bank->presets.empty())
        return nullptr;
    return bank;
}

tsf* makeHandle (std::shared_ptr<const BankData> data)
{
    if (data == nullptr)
        return nullptr;
    auto* bank = new tsf();
    bank->data = std::move (data);
    bank->presetOrder.resize (bank->data->presets.size());
    for (size_t i = 0; i < bank->presetOrder.size(); ++i)
        bank->presetOrder[i] = (int) i;
    tsf_set_max_voices (bank, 64);
    return bank;
}
} // namespace

tsf* tsf_load_memory (const void* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return nullptr;
    return makeHandle (parse ({ static_cast<const uint8_t*> (buffer), (size_t) size }));
}

tsf* tsf_load_filename (const char* path)
{
    std::ifstream file (path, std::ios::binary | std::ios::ate);
    if (! file)
        return nullptr;
    const auto length = (std::streamoff) file.tellg();
    if (length <= 0 || length > 0x7fffffff)
        return nullptr;
    std::vector<char> bytes ((size_t) length);
    file.seekg (0);
    if (! file.read (bytes.data(), length))
        return nullptr;
    return tsf_load_memory (bytes.data(), (int) bytes.size());
}
