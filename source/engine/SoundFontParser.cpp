#include "SoundFontData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Reads a RIFF sfbk file into the bank tables. Every size, count and index that comes from the
// file is checked before use; anything inconsistent refuses the whole file. A file is read in
// place: the chunk headers and the small preset tables first, then the sample data straight into
// the sample pool in one read, so a bank costs its own size in memory and loads at disk speed.

namespace
{
using namespace sf2;

uint32_t u32At (const uint8_t* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }
uint16_t u16At (const uint8_t* p) { return (uint16_t) (p[0] | p[1] << 8); }

// Where the bytes come from: a memory image or an open file. read() fails past the end.
struct MemorySource
{
    const uint8_t* data;
    size_t size;

    bool read (size_t at, size_t n, void* out) const
    {
        if (at > size || n > size - at)
            return false;
        if (n > 0)
            std::memcpy (out, data + at, n);
        return true;
    }
};

struct FileSource
{
    std::FILE* file;
    size_t size;

    bool read (size_t at, size_t n, void* out) const
    {
        if (at > size || n > size - at)
            return false;
        if (n == 0)
            return true;
        return fseeko (file, (off_t) at, SEEK_SET) == 0 && std::fread (out, 1, n, file) == n;
    }
};

// One table of the preset data, copied out of the source.
struct Table
{
    std::vector<uint8_t> bytes;
    bool found = false;

    size_t size() const { return bytes.size(); }
    uint32_t u32 (size_t at) const { return u32At (bytes.data() + at); }
    uint16_t u16 (size_t at) const { return u16At (bytes.data() + at); }
};

struct Tables
{
    Table phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};

struct ChunkHeader
{
    char tag[4];
    size_t size;
    bool is (const char* t) const { return std::memcmp (tag, t, 4) == 0; }
};

// Walks the chunks of [begin, end); calls visit (header, body offset) for each.
template <typename Source, typename Visit>
bool forEachChunk (const Source& source, size_t begin, size_t end, Visit&& visit)
{
    size_t at = begin;
    while (at + 8 <= end)
    {
        uint8_t raw[8];
        if (! source.read (at, 8, raw))
            return false;
        ChunkHeader header;
        std::memcpy (header.tag, raw, 4);
        header.size = u32At (raw + 4);
        if (header.size > end - at - 8)
            return false;
        if (! visit (header, at + 8))
            return false;
        at += 8 + header.size + (header.size & 1);
    }
    return true;
}

bool readBags (const Table& bags, const Table& gens, const Table& mods, std::vector<uint32_t>& generatorStarts)
{
    if (bags.size() % 4 != 0 || bags.size() < 4 || gens.size() % 4 != 0 || gens.size() < 4 || mods.size() % 10 != 0)
        return false;
    const size_t count = bags.size() / 4;
    const size_t generatorCount = gens.size() / 4, modulatorCount = mods.size() / 10;
    generatorStarts.resize (count);
    uint32_t lastGenerator = 0, lastModulator = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t g = bags.u16 (i * 4), m = bags.u16 (i * 4 + 2);
        if (g < lastGenerator || g > generatorCount || m < lastModulator || m > modulatorCount)
            return false;
        generatorStarts[i] = lastGenerator = g;
        lastModulator = m;
    }
    return true;
}

std::vector<GeneratorRecord> readGenerators (const Table& gens)
{
    std::vector<GeneratorRecord> list (gens.size() / 4);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = { gens.u16 (i * 4), (int16_t) gens.u16 (i * 4 + 2) };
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

const char* parsePdta (const Tables& t, size_t sampleCount, BankData& bank)
{
    for (const Table* s : { &t.phdr, &t.pbag, &t.pmod, &t.pgen, &t.inst, &t.ibag, &t.imod, &t.igen, &t.shdr })
        if (! s->found)
            return "a preset table is missing";
    if (t.phdr.size() % 38 != 0 || t.phdr.size() < 76 || t.inst.size() % 22 != 0 || t.inst.size() < 44 || t.shdr.size() % 46 != 0 || t.shdr.size() < 92)
        return "a preset table has a wrong size";

    std::vector<uint32_t> presetBags, instrumentBags;
    if (! readBags (t.pbag, t.pgen, t.pmod, presetBags) || ! readBags (t.ibag, t.igen, t.imod, instrumentBags))
        return "the zone lists are damaged";
    bank.presetGenerators = readGenerators (t.pgen);
    bank.instrumentGenerators = readGenerators (t.igen);

    const size_t sampleHeaderCount = t.shdr.size() / 46 - 1;
    for (size_t i = 0; i < sampleHeaderCount; ++i)
    {
        const size_t at = i * 46 + 20;
        SampleRecord s { t.shdr.u32 (at), t.shdr.u32 (at + 4), t.shdr.u32 (at + 8), t.shdr.u32 (at + 12), t.shdr.u32 (at + 16),
                         t.shdr.bytes[at + 20], (int8_t) t.shdr.bytes[at + 21] };
        const uint16_t type = t.shdr.u16 (at + 24);
        if ((type & 0x8000) != 0)
            s.start = s.end = s.loopStart = s.loopEnd = 0; // ROM samples are not in the file: silent
        if (s.start > s.end || s.end > sampleCount)
            return "a sample lies outside the sample data";
        s.loopStart = std::clamp (s.loopStart, s.start, s.end);
        s.loopEnd = std::clamp (s.loopEnd, s.loopStart, s.end);
        s.sampleRate = std::clamp<uint32_t> (s.sampleRate, 1, 1000000);
        bank.sampleHeaders.push_back (s);
    }

    const size_t instrumentCount = t.inst.size() / 22 - 1;
    for (size_t i = 0; i < instrumentCount; ++i)
    {
        const uint32_t firstBag = t.inst.u16 (i * 22 + 20), endBag = t.inst.u16 ((i + 1) * 22 + 20);
        if (firstBag > endBag || endBag > instrumentBags.size())
            return "an instrument's zones are damaged";
        InstrumentRecord instrument {};
        if (! collectZones (instrumentBags, bank.instrumentGenerators, firstBag, endBag, sampleID, sampleHeaderCount,
                            bank.instrumentZones, instrument.globalZone, instrument.firstZone, instrument.endZone))
            return "an instrument names a sample that does not exist";
        bank.instruments.push_back (instrument);
    }

    const size_t presetCount = t.phdr.size() / 38 - 1;
    for (size_t i = 0; i < presetCount; ++i)
    {
        const size_t at = i * 38 + 20;
        const uint32_t firstBag = t.phdr.u16 (at + 4), endBag = t.phdr.u16 (at + 38 + 4);
        if (firstBag > endBag || endBag > presetBags.size())
            return "a preset's zones are damaged";
        PresetRecord preset { t.phdr.u16 (at), t.phdr.u16 (at + 2), {}, -1, 0, 0 };
        std::memcpy (preset.name, t.phdr.bytes.data() + i * 38, 20);
        preset.name[20] = 0;
        if (! collectZones (presetBags, bank.presetGenerators, firstBag, endBag, instrument, instrumentCount,
                            bank.presetZones, preset.globalZone, preset.firstZone, preset.endZone))
            return "a preset names an instrument that does not exist";
        bank.presets.push_back (preset);
    }
    std::stable_sort (bank.presets.begin(), bank.presets.end(),
                      [] (const PresetRecord& a, const PresetRecord& b) { return a.bank != b.bank ? a.bank < b.bank : a.program < b.program; });
    return bank.presets.empty() ? "it has no presets" : nullptr;
}

template <typename Source>
bool readTable (const Source& source, size_t body, size_t size, Table& table)
{
    table.bytes.resize (size);
    table.found = source.read (body, size, table.bytes.data());
    return table.found;
}

template <typename Source>
std::shared_ptr<const BankData> parse (const Source& source, std::string& problem)
{
    const auto refuse = [&problem] (const char* why) -> std::shared_ptr<const BankData>
    {
        problem = why;
        return nullptr;
    };
    uint8_t head[12];
    if (! source.read (0, 12, head) || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "sfbk", 4) != 0)
        return refuse ("not a SoundFont 2 file");
    const size_t riffEnd = (size_t) u32At (head + 4) + 8;
    if (riffEnd > source.size || riffEnd < 12)
        return refuse ("the file is shorter than it says (truncated?)");

    size_t sampleOffset = 0, sampleBytes = 0;
    bool sampleFound = false, pdtaFound = false, readFailed = false;
    Tables t;
    const bool chunksOk = forEachChunk (source, 12, riffEnd, [&] (const ChunkHeader& chunk, size_t body)
    {
        if (! chunk.is ("LIST"))
            return true;
        char type[4];
        if (chunk.size < 4 || ! source.read (body, 4, type))
            return false;
        if (std::memcmp (type, "sdta", 4) == 0)
            return forEachChunk (source, body + 4, body + chunk.size, [&] (const ChunkHeader& sub, size_t subBody)
            {
                if (sub.is ("smpl"))
                {
                    sampleOffset = subBody;
                    sampleBytes = sub.size;
                    sampleFound = true;
                }
                return true;
            });
        if (std::memcmp (type, "pdta", 4) == 0)
        {
            pdtaFound = true;
            return forEachChunk (source, body + 4, body + chunk.size, [&] (const ChunkHeader& sub, size_t subBody)
            {
                const char* names[] = { "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr" };
                Table* tables[] = { &t.phdr, &t.pbag, &t.pmod, &t.pgen, &t.inst, &t.ibag, &t.imod, &t.igen, &t.shdr };
                for (int i = 0; i < 9; ++i)
                    if (sub.is (names[i]) && ! readTable (source, subBody, sub.size, *tables[i]))
                    {
                        readFailed = true;
                        return false;
                    }
                return true;
            });
        }
        return true;
    });
    if (readFailed)
        return refuse ("reading the file failed");
    if (! chunksOk)
        return refuse ("a chunk runs past its end (damaged or truncated)");
    if (! pdtaFound)
        return refuse ("it has no preset data");
    if (! sampleFound || sampleBytes < 2)
        return refuse ("it has no sample data");

    // The tables first: a damaged file is refused before its samples are read.
    auto bank = std::make_shared<BankData>();
    const size_t sampleCount = sampleBytes / 2;
    if (const char* why = parsePdta (t, sampleCount, *bank))
        return refuse (why);

    bank->samples.values.reset (new (std::nothrow) int16_t[sampleCount]);
    if (bank->samples.values == nullptr)
        return refuse ("there is not enough memory for its samples");
    bank->samples.count = sampleCount;
    if (! source.read (sampleOffset, sampleCount * 2, bank->samples.values.get()))
        return refuse ("reading the file failed");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < sampleCount; ++i)
    {
        const auto v = (uint16_t) bank->samples.values[i];
        bank->samples.values[i] = (int16_t) (uint16_t) (v >> 8 | v << 8);
    }
#endif
    return bank;
}
} // namespace

std::shared_ptr<const BankData> sf2::loadMemory (const void* bytes, size_t size, std::string& problem)
{
    if (bytes == nullptr || size == 0)
    {
        problem = "no data";
        return nullptr;
    }
    return parse (MemorySource { static_cast<const uint8_t*> (bytes), size }, problem);
}

std::shared_ptr<const BankData> sf2::loadFile (const char* path, std::string& problem)
{
    std::FILE* file = path != nullptr ? std::fopen (path, "rb") : nullptr;
    if (file == nullptr)
    {
        problem = "the file cannot be opened";
        return nullptr;
    }
    std::shared_ptr<const BankData> bank;
    off_t length = -1;
    if (fseeko (file, 0, SEEK_END) == 0)
        length = ftello (file);
    if (length <= 0)
        problem = "the file is empty or cannot be read";
    else if (length > 0x7fffffff)
        problem = "the file is larger than 2 GB";
    else
        bank = parse (FileSource { file, (size_t) length }, problem);
    std::fclose (file);
    return bank;
}

tsf* sf2::makeHandle (std::shared_ptr<const BankData> data)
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

tsf* tsf_load_memory (const void* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    std::string problem;
    return sf2::makeHandle (sf2::loadMemory (buffer, (size_t) size, problem));
}

tsf* tsf_load_filename (const char* path)
{
    std::string problem;
    return sf2::makeHandle (sf2::loadFile (path, problem));
}
