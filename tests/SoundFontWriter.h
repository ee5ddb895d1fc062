/*
 * Builds a SoundFont 2 file in memory as bytes, so a test can describe a bank in a few lines and
 * hand it to a loader. A test fills the vectors of Writer, with addSine appending audio and its
 * header to one shared sample pool, and then build() flattens them into the format's index-linked
 * tables. Links are plain indices: a preset generator names an instrument by position, and an
 * instrument generator names a sample header by position. build() checks none of them and leaves
 * the Writer unchanged. sineBank gives a ready minimal bank, while findChunk and setU32 let a test
 * locate and overwrite fields in the finished bytes.
 */
#pragma once

// Writes small SoundFont 2 files for the tests: a sample pool, instruments and presets made of
// zones, each zone a list of generators. A zone whose last generator is not the terminal one
// (sampleID for instruments, instrument for presets) is the global zone when it comes first.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sf2test
{
// The values are the format's own generator numbers and go into the file as they are, so they must
// not be renumbered.
enum Gen : uint16_t
{
    startAddrsOffset = 0, endAddrsOffset = 1, startAddrsCoarseOffset = 4, modLfoToPitch = 5, vibLfoToPitch = 6,
    initialFilterFc = 8, initialFilterQ = 9, pan = 17, freqVibLFO = 24,
    delayVolEnv = 33, attackVolEnv = 34, holdVolEnv = 35, decayVolEnv = 36, sustainVolEnv = 37, releaseVolEnv = 38,
    keynumToVolEnvDecay = 40, instrument = 41, keyRange = 43, velRange = 44, initialAttenuation = 48,
    coarseTune = 51, fineTune = 52, sampleID = 53, sampleModes = 54, scaleTuning = 56, exclusiveClass = 57,
    overridingRootKey = 58
};

// One generator record, written as four bytes with op first. The amount also carries indices and
// packed ranges, which share the same 16 bits.
struct G
{
    uint16_t op;
    int16_t amount;
};

// The low bound sits in the low byte and the high bound in the high byte: 60 to 72 gives 60 + 72 *
// 256 = 18492.
inline G range (Gen op, int lo, int hi) { return { op, (int16_t) (lo | hi << 8) }; }

// Seconds as the format's timecents.
inline int16_t timecents (double seconds) { return (int16_t) std::lround (1200.0 * std::log2 (seconds)); }

// All four positions are absolute frames in the shared pool, not offsets within the sample.
struct SampleHeader
{
    uint32_t start, end, loopStart, loopEnd, sampleRate;
    uint8_t rootKey;
    int8_t correction = 0;
    uint16_t type = 1;
};

struct Writer
{
    std::vector<int16_t> samples;
    std::vector<SampleHeader> sampleHeaders;
    std::vector<std::vector<std::vector<G>>> instruments; // instrument -> zones -> generators
    struct Preset
    {
        uint16_t program, bank;
        std::vector<std::vector<G>> zones;
        std::string name = "preset";
    };
    std::vector<Preset> presets;

    // A sine of `hz` at `rate` for `length` frames, looped over [loopStart, loopEnd).
    int addSine (double hz, uint32_t rate, uint32_t length, uint32_t loopStart, uint32_t loopEnd, uint8_t rootKey)
    {
        const auto start = (uint32_t) samples.size();
        for (uint32_t i = 0; i < length; ++i)
            samples.push_back ((int16_t) std::lround (16000.0 * std::sin (2.0 * M_PI * hz * i / rate)));
        // The format asks for at least 46 zero frames after each sample. They lie beyond the
        // header's end, and the next sample starts after them.
        samples.insert (samples.end(), 46, 0);
        sampleHeaders.push_back ({ start, start + length, start + loopStart, start + loopEnd, rate, rootKey });
        // This index is the amount a sampleID generator needs to play the sample.
        return (int) sampleHeaders.size() - 1;
    }

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> pdta;
        std::vector<uint8_t> phdr, pbag, pgen, inst, ibag, igen, shdr;
        // A single all-zero record of ten bytes, the terminal entry that both modulator tables
        // need even when they hold no modulators.
        const std::vector<uint8_t> mod (10, 0);

        // Both counters run on across all presets. A record stores only where its entries begin,
        // and its end is where the next record begins: presets with two zones and one zone store 0
        // and 2, and the closing record stores 3.
        int bagIndex = 0, genIndex = 0;
        for (const auto& preset : presets)
        {
            put (phdr, preset.name, 20);
            put16 (phdr, preset.program);
            put16 (phdr, preset.bank);
            put16 (phdr, (uint16_t) bagIndex);
            put32 (phdr, 0); put32 (phdr, 0); put32 (phdr, 0);
            for (const auto& zone : preset.zones)
            {
                put16 (pbag, (uint16_t) genIndex);
                put16 (pbag, 0);
                ++bagIndex;
                for (const auto& g : zone)
                {
                    put16 (pgen, g.op);
                    put16 (pgen, (uint16_t) g.amount);
                    ++genIndex;
                }
            }
        }
        put (phdr, std::string ("EOP"), 20);
        // Program and bank are zero here, and the third value closes the zone range of the last
        // preset.
        for (int i = 0; i < 3; ++i) put16 (phdr, i == 2 ? (uint16_t) bagIndex : 0);
        put32 (phdr, 0); put32 (phdr, 0); put32 (phdr, 0);
        // The closing zone ends the last real zone's generators, and the empty generator record
        // after it completes the table.
        put16 (pbag, (uint16_t) genIndex); put16 (pbag, 0);
        put32 (pgen, 0);

        // Instruments have zone and generator tables of their own, so their indices start again
        // from zero.
        bagIndex = genIndex = 0;
        for (const auto& instrument : instruments)
        {
            put (inst, std::string ("instrument"), 20);
            put16 (inst, (uint16_t) bagIndex);
            for (const auto& zone : instrument)
            {
                put16 (ibag, (uint16_t) genIndex);
                put16 (ibag, 0);
                ++bagIndex;
                for (const auto& g : zone)
                {
                    put16 (igen, g.op);
                    put16 (igen, (uint16_t) g.amount);
                    ++genIndex;
                }
            }
        }
        put (inst, std::string ("EOI"), 20);
        put16 (inst, (uint16_t) bagIndex);
        put16 (ibag, (uint16_t) genIndex); put16 (ibag, 0);
        put32 (igen, 0);

        for (const auto& s : sampleHeaders)
        {
            put (shdr, std::string ("sample"), 20);
            for (uint32_t v : { s.start, s.end, s.loopStart, s.loopEnd, s.sampleRate })
                put32 (shdr, v);
            shdr.push_back (s.rootKey);
            shdr.push_back ((uint8_t) s.correction);
            put16 (shdr, 0);
            put16 (shdr, s.type);
        }
        put (shdr, std::string ("EOS"), 20);
        // The name took 20 bytes of the 46-byte record, and the other 26 stay zero.
        shdr.resize (shdr.size() + 26, 0);

        std::vector<uint8_t> info;
        // Two little-endian 16-bit numbers, major 2 and minor 4, which is format version 2.04.
        chunk (info, "ifil", { 2, 0, 4, 0 });
        chunk (info, "isng", bytes ("EMU8000"));
        chunk (info, "INAM", bytes ("test bank"));

        std::vector<uint8_t> smpl;
        for (auto s : samples)
            put16 (smpl, (uint16_t) s);
        std::vector<uint8_t> sdta;
        chunk (sdta, "smpl", smpl);

        // The format fixes the order of these nine chunks, so keep it when changing the list.
        chunk (pdta, "phdr", phdr);
        chunk (pdta, "pbag", pbag);
        chunk (pdta, "pmod", mod);
        chunk (pdta, "pgen", pgen);
        chunk (pdta, "inst", inst);
        chunk (pdta, "ibag", ibag);
        chunk (pdta, "imod", mod);
        chunk (pdta, "igen", igen);
        chunk (pdta, "shdr", shdr);

        // The form type opens the RIFF body, so the outer size counts these four bytes too.
        std::vector<uint8_t> body { 's', 'f', 'b', 'k' };
        list (body, "INFO", info);
        list (body, "sdta", sdta);
        list (body, "pdta", pdta);
        std::vector<uint8_t> file;
        chunk (file, "RIFF", body);
        return file;
    }

    // Keeps the terminating zero and pads to an even length inside the data, so the chunk size
    // counts the padding: a four-letter text gives five bytes, then six.
    static std::vector<uint8_t> bytes (const char* text)
    {
        std::vector<uint8_t> b (text, text + std::strlen (text) + 1);
        if (b.size() & 1)
            b.push_back (0);
        return b;
    }
    static void put16 (std::vector<uint8_t>& b, uint16_t v) { b.push_back ((uint8_t) v); b.push_back ((uint8_t) (v >> 8)); }
    static void put32 (std::vector<uint8_t>& b, uint32_t v) { put16 (b, (uint16_t) v); put16 (b, (uint16_t) (v >> 16)); }
    // Fills a fixed-width field: shorter text is padded with zeros, longer text is cut, and text
    // of `width` or more characters leaves no terminating zero.
    static void put (std::vector<uint8_t>& b, const std::string& s, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            b.push_back (i < s.size() ? (uint8_t) s[i] : 0);
    }
    // The size field holds the length without the padding byte that keeps the next chunk on an
    // even offset.
    static void chunk (std::vector<uint8_t>& b, const char* tag, const std::vector<uint8_t>& data)
    {
        b.insert (b.end(), tag, tag + 4);
        put32 (b, (uint32_t) data.size());
        b.insert (b.end(), data.begin(), data.end());
        if (data.size() & 1)
            b.push_back (0);
    }
    static void list (std::vector<uint8_t>& b, const char* type, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> body (type, type + 4);
        body.insert (body.end(), data.begin(), data.end());
        chunk (b, "LIST", body);
    }
};

// Offset of the first chunk with this tag (its tag, not its body), or 0.
inline size_t findChunk (const std::vector<uint8_t>& file, const char* tag)
{
    // The search starts behind the RIFF tag, size and form type, so 0 can't be a real match. It
    // moves byte by byte and thus reaches chunks nested in the lists.
    for (size_t i = 12; i + 8 <= file.size(); ++i)
        if (std::memcmp (file.data() + i, tag, 4) == 0)
            return i;
    return 0;
}

// Overwrites four bytes in place, lowest first; `at` + 4 must not pass the end of the file. A
// chunk's size field lies 4 bytes after the offset findChunk returns.
inline void setU32 (std::vector<uint8_t>& file, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

// A 440 Hz sine at 44 kHz (exactly 100 frames a period) with root key 69, looped over ten periods,
// in one instrument zone with `instrumentGens` before the sampleID, as preset 0 of bank 0.
inline Writer sineBank (std::vector<G> instrumentGens = {})
{
    Writer w;
    w.addSine (440.0, 44000, 2000, 500, 1500, 69);
    instrumentGens.insert (instrumentGens.begin(), { sampleModes, 1 });
    // The sampleID has to come last, since it ends the zone's list and marks it as a playable
    // zone, not a global one.
    instrumentGens.push_back ({ sampleID, 0 });
    w.instruments.push_back ({ instrumentGens });
    w.presets.push_back ({ 0, 0, { { { instrument, 0 } } } });
    return w;
}
} // namespace sf2test
