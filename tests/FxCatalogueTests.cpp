#include <gtest/gtest.h>

#include <set>

#include "fx/EffectCatalogue.h"
#include "fx/QuilvoShapePresets.h"
#include "fx/RackSlots.h"

namespace
{
const EffectControl* findControl (const juce::String& id)
{
    for (const auto& category : effectCatalogue())
        for (const auto& control : category.controls)
            if (id == control.id)
                return &control;
    return nullptr;
}

struct OnSwitches
{
    bool on[10] {};

    OnSwitches (std::initializer_list<int> categories)
    {
        for (auto c : categories)
            on[c] = true;
    }
};
} // namespace

TEST (FxCatalogue, TenCategoriesInRackOrder)
{
    struct Expected
    {
        const char* title;
        const char* onId;
        const char* modeId;
        int models;
        int controls;
    };
    const Expected expected[] = {
        { "DYNAMICS", "fxDynOn", "fxDynMode", 9, 7 },
        { "EQ", "fxEqOn", "fxEqMode", 6, 21 },
        { "FILTER", "fxFilterOn", "fxFilterMode", 4, 5 },
        { "DRIVE", "fxDriveOn", "fxDriveMode", 11, 5 },
        { "MOD", "fxModOn", "fxModMode", 4, 5 },
        { "DELAY", "fxDelayOn", "fxDelayMode", 7, 9 },
        { "REVERB", "fxVerbOn", "fxVerbMode", 4, 7 },
        { "COLOUR", "fxColourOn", "fxColourMode", 8, 5 },
        { "QUILVOSHAPER", "fxShapeOn", "fxShapeMode", 320, 8 },
        { "AURORA SPACE", "fxAmbientOn", "fxAmbientMode", 4, 6 },
    };

    const auto& specs = effectCatalogue();
    ASSERT_EQ (specs.size(), std::size (expected));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        EXPECT_STREQ (specs[i].title, expected[i].title);
        EXPECT_STREQ (specs[i].onId, expected[i].onId);
        EXPECT_STREQ (specs[i].modeId, expected[i].modeId);
        EXPECT_EQ (specs[i].models.size(), expected[i].models);
        EXPECT_EQ (specs[i].models.size(), (int) fxParamInfo ((FxParam) ((int) specs[i].on + 1)).max + 1) << "the table's range";
        EXPECT_EQ ((int) specs[i].controls.size(), expected[i].controls);
    }

    EXPECT_EQ (specs[3].models[10], "Tape Slammer");
    EXPECT_EQ (specs[5].models[6], "Space 201 Tape Echo");
    EXPECT_EQ (&effectCatalogue(), &specs) << "the catalogue is built once";
}

TEST (FxCatalogue, ControlRowsAreExact)
{
    struct Row
    {
        const char* id;
        const char* caption;
        float minimum, maximum, defaultValue;
        const char* suffix;
    };
    const Row rows[] = {
        { "fxRatio", "Ratio", 1.0f, 20.0f, 4.0f, ":1" },
        { "fxImage", "Image Width", 0.0f, 2.0f, 1.3f, "" },
        { "fxEqMidQ", "Mid Q", 0.2f, 6.0f, 1.0f, "" },
        { "fxG0", "32 Hz", -15.0f, 15.0f, 0.0f, " dB" },
        { "fxG11", "16 kHz", -15.0f, 15.0f, 0.0f, " dB" },
        { "fxFilterDepth", "Sweep / Vowel", 0.0f, 1.0f, 0.65f, "" },
        { "fxDriveOut", "Output", -24.0f, 6.0f, -6.0f, " dB" },
        { "chorus", "Legacy Chorus", 0.0f, 0.8f, 0.15f, "" },
        { "fxModFeedback", "Feedback", -0.9f, 0.9f, 0.25f, "" },
        { "delay", "Mix", 0.0f, 0.7f, 0.16f, "" },
        { "fxDelayBeat", "Beat Division", 0.0f, 5.0f, 3.0f, "" },
        { "fxEchoRate", "Echo Motion", 0.05f, 4.0f, 0.35f, " Hz" },
        { "reverb", "Mix", 0.0f, 0.85f, 0.2f, "" },
        { "fxVerbPre", "Pre-delay", 0.0f, 200.0f, 0.0f, " ms" },
        { "fxColourTone", "Tone", 500.0f, 18000.0f, 10000.0f, " Hz" },
        { "fxShapeSpeed", "Speed", 0.25f, 4.0f, 1.0f, " x" },
        { "fxAmbientMix", "Mix", 0.0f, 1.0f, 0.35f, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* control = findControl (row.id);
        ASSERT_NE (control, nullptr);
        EXPECT_STREQ (control->caption, row.caption);
        EXPECT_FLOAT_EQ (control->minimum, row.minimum);
        EXPECT_FLOAT_EQ (control->maximum, row.maximum);
        EXPECT_FLOAT_EQ (control->defaultValue, row.defaultValue);
        EXPECT_STREQ (control->suffix, row.suffix);
    }

    // The main mixes sit in their own categories so the rack shows them there.
    EXPECT_STREQ (effectCatalogue()[4].controls[0].id, "chorus");
    EXPECT_STREQ (effectCatalogue()[5].controls[0].id, "delay");
    EXPECT_STREQ (effectCatalogue()[6].controls[0].id, "reverb");
}

TEST (FxCatalogue, EveryControlIsWellFormedAndUnique)
{
    std::set<juce::String> ids;
    for (const auto& category : effectCatalogue())
    {
        ids.insert (category.onId);
        ids.insert (category.modeId);
        for (const auto& control : category.controls)
        {
            SCOPED_TRACE (control.id);
            EXPECT_TRUE (ids.insert (control.id).second) << "duplicate id";
            EXPECT_LT (control.minimum, control.maximum);
            EXPECT_GE (control.defaultValue, control.minimum);
            EXPECT_LE (control.defaultValue, control.maximum);
            EXPECT_NE (control.suffix, nullptr);
        }
    }
    EXPECT_EQ (ids.size(), 98u) << "95 own effect parameters plus chorus, delay and reverb";
}

TEST (FxCatalogue, ShaperModelsAreThePresetNames)
{
    const auto& models = effectCatalogue()[8].models;
    const auto& presets = quilvoShapePresets();
    ASSERT_EQ (presets.size(), 320u);
    ASSERT_EQ (models.size(), 320);

    EXPECT_EQ (models[0], "Pump / Rise 1");
    EXPECT_EQ (models[7], "Pump / Steps 1");
    EXPECT_EQ (models[8], "Pump / Rise 2");
    EXPECT_EQ (models[33], "Gate / Fall 1");
    EXPECT_EQ (models[319], "Ambient Flow / Steps 4");

    std::set<juce::String> unique;
    for (int i = 0; i < 320; ++i)
    {
        EXPECT_EQ (models[i], presets[(size_t) i].name);
        unique.insert (models[i]);
    }
    EXPECT_EQ (unique.size(), 320u);
}

TEST (FxCatalogue, DefaultsCoverOwnParametersOnly)
{
    const auto& defaults = fxDefaults();
    EXPECT_EQ (defaults.size(), 95u);

    for (const auto& category : effectCatalogue())
    {
        SCOPED_TRACE (category.title);
        const juce::String onId (category.onId);
        const bool onByDefault = onId == "fxDelayOn" || onId == "fxVerbOn";
        ASSERT_EQ (defaults.count (onId), 1u);
        EXPECT_EQ (defaults.at (onId), onByDefault ? 1.0f : 0.0f);
        ASSERT_EQ (defaults.count (category.modeId), 1u);
        EXPECT_EQ (defaults.at (category.modeId), 0.0f);
    }

    EXPECT_EQ (defaults.count ("chorus"), 0u);
    EXPECT_EQ (defaults.count ("delay"), 0u);
    EXPECT_EQ (defaults.count ("reverb"), 0u);
    EXPECT_FLOAT_EQ (defaults.at ("fxImage"), 1.3f);
    EXPECT_FLOAT_EQ (defaults.at ("fxDelayBeat"), 3.0f);
    EXPECT_FLOAT_EQ (defaults.at ("fxThreshold"), -18.0f);
}

TEST (RackSlotRules, Normalise)
{
    const OnSwitches factory { 5, 6 };
    const OnSwitches allOff {};

    struct Case
    {
        const char* text;
        const OnSwitches& on;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "", factory, { 5, 6 } },
        { "  ", factory, { 5, 6 } },
        { "", allOff, { -1 } },
        { "3,3,-1,-1,12,x", factory, { 3, -1, -1, 0 } },
        { "9,8,7,6,5,4,3,2,1,0,-1", allOff, { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 } },
        { "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,4", allOff, { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
        { "12,-2", factory, { 5, 6 } },
        { "12,-2", allOff, { -1 } },
        { "-1", factory, { -1 } },
        { " 4, 2 ", allOff, { 4, 2 } },
        // Must not wrap round a 32-bit integer into category 5.
        { "4294967301", allOff, { -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (normaliseRackSlots (c.text, c.on.on), c.expected);
    }

    EXPECT_EQ (rackSlotsToString ({ 3, -1, -1, 0 }), "3,-1,-1,0");
    EXPECT_EQ (rackSlotsToString (normaliseRackSlots (rackSlotsToString ({ 7, -1, 2 }), allOff.on)), "7,-1,2");
}

TEST (RackSlotRules, SyncFollowsTheSwitches)
{
    struct Case
    {
        const char* what;
        std::vector<int> before;
        OnSwitches on;
        std::vector<int> after;
        bool changed;
    };
    const Case cases[] = {
        { "fills the first empty slot", { 5, -1, 6, -1 }, { 2, 5, 6 }, { 5, 2, 6, -1 }, true },
        { "appends when nothing is empty", { 5, 6 }, { 2, 5, 6 }, { 5, 6, 2 }, true },
        { "several in index order", { -1 }, { 4, 1 }, { 1, 4 }, true },
        { "switched-off category keeps its slot", { 3, 5, 6 }, { 5, 6 }, { 3, 5, 6 }, false },
        { "ten occupied slots", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, false },
        { "appends up to ten", { 0, 1, 2, 3, 4, 5, 6, 7 }, { 8, 9 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto slots = c.before;
        EXPECT_EQ (syncRackSlots (slots, c.on.on), c.changed);
        EXPECT_EQ (slots, c.after);
        EXPECT_FALSE (syncRackSlots (slots, c.on.on)) << "a second pass has nothing to do";
    }
}

TEST (QuilvoShapePresets, CurveValues)
{
    struct Case
    {
        double x;
        int type;
        float expected;
    };
    const Case cases[] = {
        { 0.25, 0, 0.0625f },      // Rise
        { 0.25, 1, 0.5625f },      // Fall
        { 2.0, 1, 1.0f },          // whole numbers are the cycle start
        { 0.25, 2, 0.5f },         // Sine
        { 0.5, 2, 1.0f },
        { 0.75, 3, 0.5f },         // Triangle
        { 0.5, 3, 1.0f },
        { 0.49, 4, 1.0f },         // Pulse
        { 0.5, 4, 0.0f },
        { 0.25, 5, 1.0f },         // Double
        { 0.5, 5, 0.0f },
        { 1.0 / 6.0, 6, 1.0f },    // Triplet
        { 0.0, 7, 0.15f },         // Steps
        { 0.375, 7, 1.0f },
        { 0.999, 7, 0.65f },
        { 0.5, 12, 0.5f },         // any higher type is Steps
        { -0.75, 0, 0.0625f },     // negative x uses x - floor(x)
        { -0.1, 7, 0.65f },
        { 3.25, 1, 0.5625f },
        { 1000000.125, 7, 0.8f },
        { -1.0e-20, 7, 0.65f },    // fraction rounds up to 1: still the last step
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x " << c.x << " type " << c.type);
        EXPECT_NEAR (quilvoCurve (c.x, c.type), c.expected, 1.0e-5f);
    }
}

TEST (QuilvoShapePresets, PresetFields)
{
    struct Case
    {
        int index;
        const char* name;
        int curve;
        float beats, phaseOffset, volume, filter, pan, width, drive, time;
    };
    const float twelfth = 0.083333f;
    const Case cases[] = {
        { 0, "Pump / Rise 1", 0, 0.5f, 0.0f, 0.5f, 0, 0, 0, 0, 0 },
        { 31, "Pump / Steps 4", 7, 4.0f, 0.0f, 0.86f, 0, 0, 0, 0, 0 },
        { 32, "Gate / Rise 1", 0, 0.25f, twelfth, 0.95f, 0, 0, 0, 0, 0 },
        { 63, "Gate / Steps 4", 7, 2.0f, twelfth, 0.95f, 0, 0, 0, 0, 0 },
        { 64 + 10, "Filter Motion / Sine 2", 2, 1.0f, 2 * twelfth, 0, 0.62f, 0, 0, 0, 0 },
        { 96 + 3, "Pan Dance / Triangle 1", 3, 0.5f, 0.0f, 0, 0, 0.5f, 0, 0, 0 },
        { 128 + 20, "Stereo Motion / Pulse 3", 4, 2.0f, twelfth, 0, 0, 0, 0.74f, 0, 0 },
        { 160 + 29, "Drive Pulse / Double 4", 5, 4.0f, 2 * twelfth, 0, 0, 0, 0, 0.86f, 0 },
        { 192 + 9, "Time Bend / Fall 2", 1, 1.0f, 0.0f, 0, 0, 0, 0, 0, 0.62f },
        { 224 + 16, "Afro Groove / Rise 3", 0, 2.0f, twelfth, 0.4f, 0.74f, 0.25f, 0, 0, 0 },
        { 256 + 14, "Trap Motion / Triplet 2", 6, 1.0f, 2 * twelfth, 0.62f, 0, 0, 0, 0.4f, 0.22f },
        { 288, "Ambient Flow / Rise 1", 0, 1.0f, 0.0f, 0, 0.4f, 0.3f, 0.5f, 0, 0 },
        { 319, "Ambient Flow / Steps 4", 7, 8.0f, 0.0f, 0, 0.4f, 0.3f, 0.86f, 0, 0 },
    };

    const auto& presets = quilvoShapePresets();
    ASSERT_EQ (presets.size(), 320u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& p = presets[(size_t) c.index];
        EXPECT_EQ (p.name, c.name);
        EXPECT_EQ (p.curve, c.curve);
        EXPECT_FLOAT_EQ (p.beats, c.beats);
        EXPECT_NEAR (p.phaseOffset, c.phaseOffset, 1.0e-6f);
        EXPECT_NEAR (p.volumeDepth, c.volume, 1.0e-6f);
        EXPECT_NEAR (p.filterDepth, c.filter, 1.0e-6f);
        EXPECT_NEAR (p.panDepth, c.pan, 1.0e-6f);
        EXPECT_NEAR (p.widthDepth, c.width, 1.0e-6f);
        EXPECT_NEAR (p.driveDepth, c.drive, 1.0e-6f);
        EXPECT_NEAR (p.timeDepth, c.time, 1.0e-6f);
    }
}
