/*
 * Checks a 500-row table of preset values against expectations written out by hand, without
 * producing any sound. The rows are treated as ten consecutive blocks of fifty, so a row number
 * divided by the block size selects the block description that supplies its category, engine and
 * value ranges. One set of tolerances, derived from how finely each column is stored, is shared by
 * the exact row comparison, the range check and the neighbour check. The tests only read the table
 * and keep no state between them, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "presets/FactoryTable.h"

namespace
{
// Column order of FactoryRow::values.
enum Column { wave, cut, attack, decay, sustain, release, detune, lfo, delay, reverb, tone, width, chorus, gain };
// Must equal the number of enumerators in Column, since it sizes the name and reference arrays and
// bounds the loops over a row's values.
constexpr int columnCount = 14;
// Rows per block: block b covers rows b * 50 to b * 50 + 49, so block 9 ends at row 499.
constexpr int blockSize = 50;

// Indexed by Column value, so the order here has to follow the enum or failure messages name the
// wrong column.
const char* const columnNames[columnCount] = { "wave", "cut", "attack", "decay", "sustain", "release", "detune",
                                               "lfo", "delay", "reverb", "tone", "width", "chorus", "gain" };

// Half a step of the precision each column is stored with.
float storedHalfStep (int column)
{
    // Cut is compared to two decimals, so half of 0.01.
    if (column == cut)
        return 0.005f;
    // Attack times go down to 0.002, so they are held to four decimals and need the tighter
    // tolerance.
    if (column == attack)
        return 0.00005f;
    // The other columns are compared to three decimals.
    return 0.0005f;
}

// The block ranges are quoted rounded (cut to whole Hz, detune to hundredths),
// so an end may sit that much beyond the quoted value.
float rangeSlack (int column)
{
    if (column == cut)
        return 0.5f;
    if (column == detune)
        return 0.005f;
    // Columns whose limits are not rounded further only need the storage tolerance.
    return storedHalfStep (column);
}

// Both ends are inclusive, and equal ends mark a column that stays constant within the block.
struct Range
{
    float low, high;
};

struct Block
{
    const char* category;
    // Not unique to a block: engine 1 serves three of them and engines 2 and 7 two each, so the
    // category is checked as well.
    int engine;
    // cut, attack, decay, sustain, release, detune, lfo, delay, reverb, tone, width, chorus
    Range ranges[12];
};

// The position in this array is the block number, so the entries must stay in the table's row
// order.
const Block blocks[] = {
    { "Piano Keys Synth", 1, { { 3388, 10400 }, { 0.0028f, 0.0088f }, { 0.9f, 3.6f }, { 0.048f, 0.092f }, { 0.4f, 1.28f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
    { "Electric Keys", 1, { { 2500, 8000 }, { 0.0022f, 0.007f }, { 1.35f, 5.4f }, { 0.108f, 0.207f }, { 0.6f, 1.92f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.392f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0.01f, 0.5f } } },
    { "Organs", 4, { { 2500, 8000 }, { 0.0055f, 0.0175f }, { 0.225f, 0.9f }, { 0.54f, 0.98f }, { 0.15f, 0.48f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
    { "Clav Keys", 1, { { 3100, 9920 }, { 0.002f, 0.0035f }, { 0.135f, 0.54f }, { 0.018f, 0.034f }, { 0.1f, 0.316f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0.013f, 0.7f }, { 0.04f, 0.942f }, { 0, 1 }, { 0.01f, 0.5f } } },
    { "Bells", 2, { { 5500, 17600 }, { 0.002f, 0.0053f }, { 1.35f, 5.4f }, { 0, 0 }, { 1, 3.2f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
    { "Mallets", 2, { { 2600, 8320 }, { 0.002f, 0.0052f }, { 0.45f, 1.8f }, { 0, 0 }, { 0.35f, 1.12f }, { 1.06f, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
    { "Plucked Strings", 3, { { 3100, 9920 }, { 0.002f, 0.0035f }, { 0.675f, 2.7f }, { 0, 0 }, { 0.35f, 1.12f }, { 1, 4 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
    { "Basses", 7, { { 800, 2560 }, { 0.0028f, 0.0088f }, { 0.714f, 2.7f }, { 0.24f, 0.46f }, { 0.15f, 0.48f }, { 0, 22 }, { 0, 0.069f }, { 0, 0.1f }, { 0.001f, 0.06f }, { 0.04f, 0.96f }, { 0, 0.15f }, { 0, 0.04f } } },
    { "Log Drums", 7, { { 1900, 6080 }, { 0.002f, 0.0035f }, { 0.315f, 1.26f }, { 0, 0 }, { 0.1f, 0.32f }, { 0, 22 }, { 0, 0.07f }, { 0, 0.1f }, { 0, 0.06f }, { 0.04f, 0.96f }, { 0, 0.15f }, { 0, 0.04f } } },
    { "Leads", 0, { { 2500, 8000 }, { 0.0055f, 0.0175f }, { 0.36f, 1.44f }, { 0.45f, 0.862f }, { 0.175f, 0.56f }, { 1, 23 }, { 0, 0.55f }, { 0, 0.4f }, { 0, 0.7f }, { 0.04f, 0.96f }, { 0, 1 }, { 0, 0.5f } } },
};

// Range of a column within block b: wave and gain are fixed, the rest come from the table.
Range rangeOf (int block, int column)
{
    // Only the last block, Leads, varies its wave; the other nine keep it at 0.
    if (column == wave)
        return block == 9 ? Range { 1, 3 } : Range { 0, 0 };
    if (column == gain)
        return { 0.65f, 0.65f };
    // The ranges start at cut, hence the shift by one: cut (1) reads entry 0 and chorus (12) reads
    // entry 11. Wave and gain would index outside the twelve entries, so they must return before
    // this.
    return blocks[block].ranges[column - 1];
}

// One complete expected row; the values follow the order of Column, with wave and gain included.
struct ReferenceRow
{
    int row;
    const char* name;
    int engine;
    std::array<float, columnCount> values;
};

// The first row of each block, so each category and engine is covered once.
const ReferenceRow referenceRows[] = {
    { 0, "Dawn Grand 0049", 1, { 0, 8337.5f, 0.0085f, 1.419f, 0.067f, 1.009f, 3.83f, 0.095f, 0.169f, 0.471f, 0.889f, 0.154f, 0.202f, 0.65f } },
    { 50, "Velvet Keys 0099", 1, { 0, 7153.85f, 0.0026f, 2.674f, 0.165f, 1.692f, 1.17f, 0.169f, 0.223f, 0.565f, 0.075f, 0.288f, 0.269f, 0.65f } },
    { 100, "Bronze Organ 0149", 4, { 0, 7894.23f, 0.008f, 0.537f, 0.892f, 0.467f, 1.58f, 0.243f, 0.277f, 0.66f, 0.199f, 0.423f, 0.337f, 0.65f } },
    { 150, "Golden Keys 0199", 1, { 0, 3755.77f, 0.002f, 0.376f, 0.032f, 0.117f, 1.98f, 0.317f, 0.331f, 0.04f, 0.323f, 0.558f, 0.404f, 0.65f } },
    { 200, "Satin Bell 0249", 2, { 0, 8292.31f, 0.0034f, 4.31f, 0, 1.465f, 2.38f, 0.391f, 0.385f, 0.135f, 0.447f, 0.692f, 0.471f, 0.65f } },
    { 250, "Ember Mallet 0299", 2, { 0, 4690, 0.0039f, 1.618f, 0, 0.617f, 2.79f, 0.465f, 0.031f, 0.229f, 0.571f, 0.827f, 0.029f, 0.65f } },
    { 300, "Aurora Strings 0349", 3, { 0, 6510, 0.0029f, 2.7f, 0, 0.72f, 3.19f, 0.539f, 0.085f, 0.323f, 0.695f, 0.962f, 0.096f, 0.65f } },
    { 350, "Sable Bass 0399", 7, { 0, 1916.92f, 0.0081f, 0.909f, 0.32f, 0.353f, 19.04f, 0.007f, 0.035f, 0.036f, 0.818f, 0.012f, 0.013f, 0.65f } },
    { 400, "Amber Drums 0449", 7, { 0, 5115.38f, 0.002f, 0.551f, 0, 0.265f, 22, 0.016f, 0.048f, 0.044f, 0.942f, 0.032f, 0.018f, 0.65f } },
    { 450, "Ocean Lead 0499", 0, { 1, 7471.15f, 0.0071f, 0.775f, 0.712f, 0.516f, 3.54f, 0.201f, 0.246f, 0.606f, 0.128f, 0.346f, 0.298f, 0.65f } },
};
} // namespace

TEST (FactoryTable, ReferenceRowsAreReproducedExactly)
{
    for (const auto& reference : referenceRows)
    {
        SCOPED_TRACE (reference.name);
        const auto& row = patches[(size_t) reference.row];
        EXPECT_STREQ (row.name, reference.name);
        // Integer division finds the block: row 350 / 50 gives 7, Basses.
        EXPECT_STREQ (row.category, blocks[reference.row / blockSize].category);
        EXPECT_EQ (row.engine, reference.engine);
        EXPECT_EQ (row.sampleProgram, -1);
        // A cut of 8337.5 accepts 8337.495 to 8337.505.
        for (int c = 0; c < columnCount; ++c)
            EXPECT_NEAR (row.values[c], reference.values[(size_t) c], storedHalfStep (c)) << columnNames[c];
    }
}

TEST (FactoryTable, EveryBlockSpansItsRangesAndNothingMore)
{
    for (int block = 0; block < 10; ++block)
    {
        SCOPED_TRACE (blocks[block].category);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto& row = patches[(size_t) (block * blockSize + i)];
            EXPECT_STREQ (row.category, blocks[block].category);
            EXPECT_EQ (row.engine, blocks[block].engine);
            EXPECT_EQ (row.sampleProgram, -1);
            // Lead waves cycle 1, 2, 3 from the start of the block, so row 450 has 1 and row 453
            // has 1 again.
            EXPECT_EQ (row.values[wave], block == 9 ? (float) (1 + i % 3) : 0.0f) << "row " << i;
            EXPECT_FLOAT_EQ (row.values[gain], 0.65f);
        }

        for (int c = 0; c < columnCount; ++c)
        {
            // Seeding both extremes from the block's first row lets the scan below begin at the
            // second.
            float lowest = patches[(size_t) (block * blockSize)].values[c];
            float highest = lowest;
            for (int i = 1; i < blockSize; ++i)
            {
                lowest = std::min (lowest, patches[(size_t) (block * blockSize + i)].values[c]);
                highest = std::max (highest, patches[(size_t) (block * blockSize + i)].values[c]);
            }

            const auto range = rangeOf (block, c);
            const auto slack = rangeSlack (c);
            // Near, rather than at least: the lowest value has to reach the quoted limit as well
            // as not pass it. For Bells, the lowest cut must lie between 5499.5 and 5500.5.
            EXPECT_NEAR (lowest, range.low, slack) << columnNames[c];
            EXPECT_NEAR (highest, range.high, slack) << columnNames[c];
        }
    }
}

TEST (FactoryTable, NeighbouringSoundsDifferInEveryVaryingColumn)
{
    for (int block = 0; block < 10; ++block)
    {
        for (int c = 0; c < columnCount; ++c)
        {
            const auto range = rangeOf (block, c);
            // Constant columns cannot differ between neighbours, such as gain, or sustain in
            // Bells.
            if (range.low == range.high)
                continue;

            // Starts at 1 so that a row is compared only within its own block, and r - 1 never
            // drops below 0.
            for (int i = 1; i < blockSize; ++i)
            {
                const int r = block * blockSize + i;
                // Values one storage step apart differ by twice this limit, which leaves room for
                // float rounding while equal values still fail.
                EXPECT_GE (std::abs (patches[(size_t) r].values[c] - patches[(size_t) r - 1].values[c]), storedHalfStep (c))
                    << columnNames[c] << " of rows " << r - 1 << " and " << r;
            }
        }
    }
}

TEST (FactoryTable, NamesFollowWordKindNumber)
{
    EXPECT_STREQ (patches[0].name, "Dawn Grand 0049");
    EXPECT_STREQ (patches[50].name, "Velvet Keys 0099");
    EXPECT_STREQ (patches[499].name, "Silver Lead 0548");

    static const char* const words[32] = { "Dawn", "Mist", "Ocean", "Maple", "Bronze", "Crystal", "Dusk", "River",
                                           "Satin", "Fern", "Quartz", "Meadow", "Aurora", "Prism", "Hollow", "Radiant",
                                           "Amber", "Cedar", "Velvet", "Silver", "Lunar", "Copper", "Golden", "Indigo",
                                           "Coral", "Willow", "Ember", "Ivory", "Opal", "Azure", "Sable", "Pearl" };
    static const char* const kinds[10] = { "Grand", "Keys", "Organ", "Keys", "Bell", "Mallet", "Strings", "Bass", "Drums", "Lead" };

    for (int r = 0; r < 500; ++r)
    {
        char expected[64];
        // The word cycle runs on across blocks while the kind changes every fifty rows: row 50
        // takes word 18, Velvet, kind 1, Keys, and number 0099.
        std::snprintf (expected, sizeof (expected), "%s %s %04d", words[r % 32], kinds[r / blockSize], r + 49);
        EXPECT_STREQ (patches[(size_t) r].name, expected);
    }
}
