/*
 * Renders a fixed set of scenarios through the instrument and either stores them as raw floats or
 * measures how far they are from stored ones. renderAll makes the list, renderScenario plays one
 * scenario block by block through a synth of its own, and the test writes or compares the results.
 * A comparison needs an earlier writing run with the same scenario names, formats and lengths,
 * since a missing file or a different size fails the test. With neither environment variable set,
 * nothing is rendered and the test is skipped.
 */
#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "fx/EffectCatalogue.h"

#include <cmath>
#include <cstdlib>
#include <utility>

// A developer's check for reworking the master effects: renders every effect model, and all of
// them at once switched on and off mid-render, at several rates and block sizes, with notes and
// with silence. KAVEL_CHAIN_RENDER_DIR=dir writes the renders; KAVEL_CHAIN_COMPARE_DIR=dir
// renders again and reports the largest difference from what was written there.
namespace
{
struct Format
{
    double rate;
    int block;
};

// Three rates with four block sizes, each pairing once, mixed so that neighbouring models differ
// in both. The position decides which format a model gets, so a new order no longer fits renders
// already stored.
constexpr Format formats[] = { { 44100.0, 512 }, { 48000.0, 77 },  { 96000.0, 1031 }, { 44100.0, 1 },
                               { 48000.0, 1031 }, { 96000.0, 512 }, { 44100.0, 77 },  { 48000.0, 1 },
                               { 96000.0, 77 },  { 44100.0, 1031 }, { 48000.0, 512 }, { 96000.0, 1 } };

// Changes the on switches only; the model chosen in each category stays as it is.
void switchAll (test::CoreInstrument& synth, bool on)
{
    for (const auto& category : effectCatalogue())
        test::setRaw (synth, category.onId, on ? 1.0f : 0.0f);
}

// Sends, ducks and switches that take a resting stage back into use: each moved in turn to its
// value, then each back to 0.
constexpr std::pair<const char*, float> moves[] = { { "chorus", 0.6f },   { "fxDelayDuck", 0.8f }, { "delay", 0.5f },
                                                    { "fxDelayOn", 1.0f }, { "fxVerbDuck", 0.7f }, { "reverb", 0.6f },
                                                    { "fxVerbOn", 1.0f },  { "fxModOn", 1.0f } };

// A chord, a long rest, another chord; `toggles` switches categories on and off between blocks
// and moves the gain so its ramp is heard; `moving` goes through `moves` instead.
juce::AudioBuffer<float> renderScenario (const std::function<void (test::CoreInstrument&)>& setUp, Format format, double seconds,
                                         bool notes, bool toggles, bool moving = false)
{
    // A new synth for each render, so no tail or phase carries over from the scenario before.
    test::CoreInstrument synth;
    // Set before prepareToPlay, so the synth is prepared with the scenario's values already in
    // place.
    setUp (synth);
    synth.prepareToPlay (format.rate, format.block);
    const int total = (int) (seconds * format.rate);
    juce::AudioBuffer<float> out (2, total), block (2, format.block);
    juce::MidiBuffer midi;
    const int firstOn = (int) (0.01 * format.rate), firstOff = (int) (0.35 * format.rate);
    // The second chord moves with the length: in a render of 4 s it starts at 2.4 s and ends at
    // 2.6 s, so the rest lasts about 2 s.
    const int secondOn = (int) (0.6 * seconds * format.rate), secondOff = secondOn + (int) (0.2 * format.rate);
    int blockIndex = 0;
    for (int start = 0; start < total; start += format.block, ++blockIndex)
    {
        // The last block may be shorter: 1.5 s at 44100 is 66150 samples, which is 129 blocks of
        // 512 and one of 102.
        const int n = juce::jmin (format.block, total - start);
        block.setSize (2, n, false, false, true);
        midi.clear();
        // Adds an event only to the block that contains its sample, at the offset within it. With
        // blocks of 77, sample 441 falls in the block starting at 385, at offset 56.
        const auto at = [&] (int sample, const juce::MidiMessage& m)
        {
            if (notes && sample >= start && sample < start + n)
                midi.addEvent (m, sample - start);
        };
        for (int note : { 48, 55, 64 })
        {
            at (firstOn, juce::MidiMessage::noteOn (1, note, 0.8f));
            at (firstOff, juce::MidiMessage::noteOff (1, note));
            at (secondOn, juce::MidiMessage::noteOn (1, note + 2, 0.7f));
            at (secondOff, juce::MidiMessage::noteOff (1, note + 2));
        }
        if (toggles)
        {
            // Every category changes state at its own moment, about every 40 ms.
            const int every = juce::jmax (1, (int) (0.04 * format.rate) / format.block);
            // At 44100 with blocks of 512, every is 1764 / 512 = 3 blocks, about 35 ms. The lower
            // limit of 1 keeps this from dividing by 0 with large blocks.
            if (blockIndex % every == 0)
            {
                const int step = blockIndex / every;
                const auto& categories = effectCatalogue();
                const auto& category = categories[(size_t) step % categories.size()];
                // The toggling scenarios start with all categories on, so the first pass through
                // the catalogue switches them off one by one, the next switches them on again, and
                // so on.
                test::setRaw (synth, category.onId, (step / (int) categories.size()) % 2 == 0 ? 0.0f : 1.0f);
                test::setRaw (synth, "gain", step % 3 == 0 ? 0.5f : 0.8f);
            }
        }
        if (moving)
        {
            const int every = juce::jmax (1, (int) (0.03 * format.rate) / format.block);
            if (blockIndex % every == 0)
            {
                const int step = blockIndex / every, count = (int) std::size (moves);
                const auto& move = moves[(size_t) (step % count)];
                // There are eight moves: steps 0 to 7 set the values, steps 8 to 15 return them to
                // 0, then it starts over.
                test::setRaw (synth, move.first, (step / count) % 2 == 0 ? move.second : 0.0f);
            }
        }
        synth.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

struct Scenario
{
    // Also the name of the file, so it has to be unique and the same in the writing and the
    // comparing run.
    juce::String name;
    juce::AudioBuffer<float> audio;
};

std::vector<Scenario> renderAll()
{
    std::vector<Scenario> scenarios;
    // Counts on across categories, so the formats keep rotating: models 0 and 12 of the whole
    // catalogue share one.
    int k = 0;
    for (const auto& category : effectCatalogue())
        for (int model = 0; model < category.models.size(); ++model, ++k)
        {
            const auto format = formats[(size_t) k % std::size (formats)];
            const juce::String on (category.onId), mode (category.modeId);
            auto setUp = [&] (test::CoreInstrument& s)
            {
                // Everything off first, so the render holds this one effect and none that is on by
                // default.
                switchAll (s, false);
                test::setRaw (s, on, 1.0f);
                test::setRaw (s, mode, (float) model);
            };
            // A block size of 1 means one processBlock call per sample, so those renders are
            // shorter.
            scenarios.push_back ({ on + "-" + juce::String (model), renderScenario (setUp, format, format.block == 1 ? 0.8 : 1.5, true, false) });
        }
    for (size_t f = 0; f < std::size (formats); ++f)
    {
        const auto format = formats[f];
        const auto allOn = [&] (test::CoreInstrument& s)
        {
            switchAll (s, true);
            // Starting at f gives other model combinations per format: for f = 1 the first
            // category takes model 1 and the second model 2, each wrapped to its own number of
            // models.
            int m = (int) f;
            for (const auto& category : effectCatalogue())
                test::setRaw (s, category.modeId, (float) (m++ % category.models.size()));
        };
        const double seconds = format.block == 1 ? 1.5 : 4.0;
        scenarios.push_back ({ "all-on-" + juce::String (f), renderScenario (allOn, format, seconds, true, false) });
        scenarios.push_back ({ "toggling-" + juce::String (f), renderScenario (allOn, format, seconds, true, true) });
        // No notes, but the categories still switch and the gain still moves, so this covers the
        // effects without a played input.
        scenarios.push_back ({ "silent-" + juce::String (f), renderScenario (allOn, format, 1.0, false, true) });

        // The sends and ducks at 0, DELAY, REVERB and the flanger off, as a bank is timed; then
        // each taken back into use and out again. Modulated echo and pre-delayed, modulated reverb
        // hear where the lines and phases were left.
        const auto sendsAtZero = [&] (test::CoreInstrument& s)
        {
            switchAll (s, false);
            for (const char* id : { "chorus", "delay", "reverb" })
                test::setRaw (s, id, 0.0f);
            // For f = 5 this gives delay mode 4 and reverb mode 1.
            test::setRaw (s, "fxDelayMode", (float) (3 + f % 4));
            test::setRaw (s, "fxVerbMode", (float) (f % 4));
            test::setRaw (s, "fxVerbPre", 40.0f);
            test::setRaw (s, "fxVerbMod", 0.8f);
            test::setRaw (s, "fxModMode", 3.0f);
        };
        scenarios.push_back ({ "moving-" + juce::String (f), renderScenario (sendsAtZero, format, seconds, true, false, true) });
    }
    return scenarios;
}

juce::File fileFor (const juce::File& dir, const juce::String& name) { return dir.getChildFile (name + ".f32"); }
} // namespace

TEST (ChainRenderCheck, RendersMatchStoredOnes)
{
    const char* writeTo = std::getenv ("KAVEL_CHAIN_RENDER_DIR");
    const char* compareWith = std::getenv ("KAVEL_CHAIN_COMPARE_DIR");
    if (writeTo == nullptr && compareWith == nullptr)
        GTEST_SKIP() << "set KAVEL_CHAIN_RENDER_DIR or KAVEL_CHAIN_COMPARE_DIR";

    const auto scenarios = renderAll();
    float worstAll = 0.0f;
    for (const auto& s : scenarios)
    {
        const int n = s.audio.getNumSamples();
        if (writeTo != nullptr)
        {
            const juce::File dir (writeTo);
            dir.createDirectory();
            // No header and no interleaving: all of channel 0, then all of channel 1. The
            // comparison below finds sample i of channel c at c * n + i.
            juce::MemoryBlock data;
            for (int c = 0; c < 2; ++c)
                data.append (s.audio.getReadPointer (c), sizeof (float) * (size_t) n);
            ASSERT_TRUE (fileFor (dir, s.name).replaceWithData (data.getData(), data.getSize()));
        }
        if (compareWith != nullptr)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (fileFor (juce::File (compareWith), s.name).loadFileAsData (data)) << s.name;
            // Has to stop the test here, because the loop below reads 2 * n floats from the stored
            // data.
            ASSERT_EQ (data.getSize(), sizeof (float) * 2 * (size_t) n) << s.name;
            const auto* stored = static_cast<const float*> (data.getData());
            float worst = 0.0f;
            int differing = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float d = std::abs (stored[c * n + i] - s.audio.getSample (c, i));
                    differing += d != 0.0f || std::isnan (d) ? 1 : 0;
                    // A NaN loses ordinary comparisons and could slip through jmax, so it counts
                    // as a difference of 1.0, far above the limit.
                    worst = std::isnan (d) ? 1.0f : juce::jmax (worst, d);
                }
            worstAll = juce::jmax (worstAll, worst);
            // The logarithm of 0 has no finite value, so identical renders print "none".
            std::printf ("%-24s differing samples %7d, largest difference %s\n", s.name.toRawUTF8(), differing,
                         worst > 0.0f ? (juce::String (20.0 * std::log10 (worst), 1) + " dBFS").toRawUTF8() : "none");
            // The limit of 1.0e-5 corresponds to -100 dBFS. EXPECT lets the remaining scenarios be
            // reported too.
            EXPECT_LT (worst, 1.0e-5f) << s.name;
        }
    }
    if (compareWith != nullptr)
        std::printf ("largest difference over %d renders: %g\n", (int) scenarios.size(), worstAll);
}
