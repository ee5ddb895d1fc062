#include "SoundFontData.h"

// Turns a preset, key and velocity into the generator values of each zone pair that plays:
// instrument values (local zone over global zone over defaults) plus preset offsets
// (local over global), with key and velocity ranges taken from both levels.

namespace
{
using namespace sf2;

void setDefaults (int* g)
{
    for (int i = 0; i < generatorCount; ++i)
        g[i] = 0;
    g[initialFilterFc] = 13500;
    for (int i : { delayModLFO, delayVibLFO, delayModEnv, attackModEnv, holdModEnv, decayModEnv, releaseModEnv,
                   delayVolEnv, attackVolEnv, holdVolEnv, decayVolEnv, releaseVolEnv })
        g[i] = -12000;
    g[keyRange] = g[velRange] = 127 << 8;
    g[keynum] = g[velocity] = g[overridingRootKey] = -1;
    g[scaleTuning] = 100;
}

void apply (const std::vector<GeneratorRecord>& gens, const Zone& zone, int* g)
{
    for (uint32_t i = zone.firstGenerator; i < zone.endGenerator; ++i)
        if (gens[i].op < generatorCount)
            g[gens[i].op] = gens[i].op == keyRange || gens[i].op == velRange ? (uint16_t) gens[i].amount : gens[i].amount;
}

bool inRange (int range, int value)
{
    return value >= (range & 0xff) && value <= ((range >> 8) & 0xff);
}

// Generators a preset may not offset: they address samples or are instrument-only.
bool presetMayOffset (int op)
{
    switch (op)
    {
        case startAddrsOffset: case endAddrsOffset: case startloopAddrsOffset: case endloopAddrsOffset:
        case startAddrsCoarseOffset: case endAddrsCoarseOffset: case startloopAddrsCoarseOffset:
        case endloopAddrsCoarseOffset: case keynum: case velocity: case sampleModes: case exclusiveClass:
        case overridingRootKey: case keyRange: case velRange: case instrument: case sampleID:
            return false;
        default:
            return op < generatorCount;
    }
}
} // namespace

int sf2::resolveZones (const BankData& bank, int presetIndex, int key, int vel, ZoneSettings* out, int maxZones)
{
    if (presetIndex < 0 || presetIndex >= (int) bank.presets.size())
        return 0;
    const auto& preset = bank.presets[(size_t) presetIndex];
    int count = 0;

    for (uint32_t pz = preset.firstZone; pz < preset.endZone && count < maxZones; ++pz)
    {
        int p[generatorCount] {};
        p[keyRange] = p[velRange] = 127 << 8;
        if (preset.globalZone >= 0)
            apply (bank.presetGenerators, bank.presetZones[(size_t) preset.globalZone], p);
        apply (bank.presetGenerators, bank.presetZones[pz], p);
        if (! inRange (p[keyRange], key) || ! inRange (p[velRange], vel))
            continue;

        const auto& instrumentRecord = bank.instruments[(size_t) (uint16_t) p[instrument]];
        for (uint32_t iz = instrumentRecord.firstZone; iz < instrumentRecord.endZone && count < maxZones; ++iz)
        {
            auto& zone = out[count];
            setDefaults (zone.g);
            if (instrumentRecord.globalZone >= 0)
                apply (bank.instrumentGenerators, bank.instrumentZones[(size_t) instrumentRecord.globalZone], zone.g);
            apply (bank.instrumentGenerators, bank.instrumentZones[iz], zone.g);
            if (! inRange (zone.g[keyRange], key) || ! inRange (zone.g[velRange], vel))
                continue;
            for (int op = 0; op < generatorCount; ++op)
                if (presetMayOffset (op))
                    zone.g[op] += p[op];
            zone.sample = (uint16_t) zone.g[sampleID];
            ++count;
        }
    }
    return count;
}
