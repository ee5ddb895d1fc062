#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "FxTestSupport.h"

#include "fx/ChorusStage.h"

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

// Stages rest while their input and memory are silent. Each case runs the same material with
// resting allowed and with every sample computed, and the two must agree to below -100 dBFS.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Two decaying chords, each followed by digital silence long enough for every tail to die away,
// so the stages rest and then have to pick up again cleanly.
juce::AudioBuffer<float> phraseWithRests (double silenceSeconds)
{
    const int note = (int) (0.4 * rate), rest = (int) (silenceSeconds * rate);
    juce::AudioBuffer<float> buffer (2, 2 * (note + rest));
    buffer.clear();
    const double pitches[2][3] = { { 220.0, 277.18, 329.63 }, { 146.83, 392.0, 587.33 } };
    for (int phrase = 0; phrase < 2; ++phrase)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < note; ++i)
            {
                double x = 0.0;
                for (double hz : pitches[phrase])
                    x += std::sin (juce::MathConstants<double>::twoPi * hz * (c == 0 ? 1.0 : 1.003) * i / rate);
                const double envelope = std::exp (-4.0 * i / note) * std::min (1.0, i / 200.0);
                buffer.setSample (c, phrase * (note + rest) + i, (float) (0.3 * envelope * x));
            }
    return buffer;
}

template <typename Process>
juce::AudioBuffer<float> runBlocks (const juce::AudioBuffer<float>& input, Process&& process)
{
    juce::AudioBuffer<float> out (input);
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, out.getNumSamples() - start));
        process (block);
    }
    return out;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs (a.getSample (c, i) - b.getSample (c, i));
            worst = d > worst || d != d ? d : worst;
        }
    return worst;
}

constexpr float minus100dB = 1.0e-5f;
constexpr float minus120dB = 1.0e-6f;

// The processor's chorus stage as it is driven block by block: depth and mix set before
// each block, which here change during the rests so the ramps run while it is silent, and
// during the chords so a mix leaving or reaching 0 ramps while sound plays.
template <typename Chorus>
juce::AudioBuffer<float> chorusRun (Chorus& chorus, const juce::AudioBuffer<float>& input, const std::vector<int>& blocks)
{
    juce::AudioBuffer<float> out (input);
    for (int start = 0, k = 0; start < out.getNumSamples(); ++k)
    {
        const int length = juce::jmin (blocks[(size_t) k % blocks.size()], out.getNumSamples() - start);
        const bool secondHalf = start > out.getNumSamples() / 2;
        chorus.setDepth (secondHalf ? 0.6f : 0.3f);
        // From 0 (unheard, with sound coming in) up during the first chord; down to 0.2 and
        // back to 0 during the second.
        const double at = (double) start / out.getNumSamples();
        chorus.setMix (at < 0.05 ? 0.0f : at < 0.54 ? 0.5f : at < 0.56 ? 0.2f : 0.0f);
        float* channels[2] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        if constexpr (std::is_same_v<Chorus, ChorusStage>)
            chorus.process (channels[0], channels[1], length);
        else
        {
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) length);
            chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        start += length;
    }
    return out;
}

template <typename Chorus>
void setUpChorus (Chorus& chorus, double sampleRate, int maximumBlock)
{
    if constexpr (std::is_same_v<Chorus, ChorusStage>)
        chorus.prepare (sampleRate, maximumBlock);
    else
        chorus.prepare ({ sampleRate, (juce::uint32) maximumBlock, 2 });
    chorus.reset();
    chorus.setRate (0.24f);
    chorus.setCentreDelay (12.0f);
    chorus.setFeedback (0.08f);
}
} // namespace

TEST (FxSilence, ChorusStageSoundsLikeTheLibraryChorusAndRestsWithoutAChange)
{
    // Uneven blocks, including single samples and a block of the full prepared size.
    const std::vector<int> blocks { 512, 77, 1, 300, 512, 5 };
    const auto input = phraseWithRests (1.5);

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        juce::dsp::Chorus<float> library;
        ChorusStage full, resting;
        setUpChorus (library, sampleRate, 512);
        setUpChorus (full, sampleRate, 512);
        setUpChorus (resting, sampleRate, 512);
        full.skipSilence = false;

        const auto expected = chorusRun (library, input, blocks);
        const auto a = chorusRun (full, input, blocks);
        const auto b = chorusRun (resting, input, blocks);
        EXPECT_GT (expected.getMagnitude (0, input.getNumSamples()), 0.01f);
        EXPECT_LT (largestDifference (expected, a), minus120dB) << sampleRate;
        EXPECT_LT (largestDifference (expected, b), minus120dB) << sampleRate;
    }
}

TEST (FxSilence, PreChainStagesThatRestMatchTheFullComputation)
{
    struct Case
    {
        const char* onId;
        const char* modeId;
        int models;
    };
    const Case cases[] = { { "fxDynOn", "fxDynMode", 9 }, { "fxEqOn", "fxEqMode", 6 }, { "fxFilterOn", "fxFilterMode", 4 },
                           { "fxDriveOn", "fxDriveMode", 11 }, { "fxColourOn", "fxColourMode", 8 } };
    const auto input = phraseWithRests (1.0);

    for (const auto& stage : cases)
        for (int model = 0; model < stage.models; ++model)
        {
            FxParameters parameters;
            parameters.allOff().set (stage.onId, 1.0f).set (stage.modeId, (float) model);
            // The heaviest chain around it, so each stage rests behind the others too.
            if (std::string (stage.onId) != "fxColourOn")
                parameters.set ("fxColourOn", 1.0f).set ("fxColourMode", 3.0f);

            TestChain resting, full;
            resting.prepare (rate, blockSize);
            full.prepare (rate, blockSize);
            full.skipSilence = false;
            const auto a = runBlocks (input, [&] (auto& block) { resting.pre (block, parameters); });
            const auto b = runBlocks (input, [&] (auto& block) { full.pre (block, parameters); });
            EXPECT_LT (largestDifference (a, b), minus100dB) << stage.modeId << " " << model;
        }
}

TEST (FxSilence, PostChainStagesThatRestMatchTheFullComputation)
{
    // Seven rows step every model of each category; short feedback and a small space let the
    // tails die away within the rests.
    const auto input = phraseWithRests (7.0);
    for (int row = 0; row < 7; ++row)
    {
        FxParameters parameters;
        parameters.set ("fxModOn", 1.0f).set ("fxModMode", (float) (row % 4))
            .set ("fxDelayOn", 1.0f).set ("fxDelayMode", (float) row).set ("fxDelayFeedback", 0.1f)
            .set ("fxVerbOn", 1.0f).set ("fxVerbMode", (float) (row % 4)).set ("fxVerbPre", 30.0f).set ("fxVerbMod", 0.5f)
            .set ("fxShapeOn", 1.0f).set ("fxAmbientOn", 1.0f).set ("fxAmbientMode", (float) (row % 4))
            .set ("fxAmbientSpace", 0.2f);

        TestChain resting, full;
        resting.prepare (rate, blockSize);
        full.prepare (rate, blockSize);
        full.skipSilence = false;
        const auto a = runBlocks (input, [&] (auto& block) { resting.post (block, parameters, 120.0, -1.0); });
        const auto b = runBlocks (input, [&] (auto& block) { full.post (block, parameters, 120.0, -1.0); });
        EXPECT_GT (a.getMagnitude (0, input.getNumSamples()), 0.01f);
        EXPECT_LT (largestDifference (a, b), minus100dB) << "row " << row;
    }
}

TEST (FxSilence, RestingAndWakingUpAllocateNothing)
{
    // Every category on with its heaviest model.
    FxParameters parameters;
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "fxDynOn", 1 }, { "fxDynMode", 8 }, { "fxEqOn", 1 }, { "fxEqMode", 5 }, { "fxFilterOn", 1 }, { "fxFilterMode", 3 },
             { "fxDriveOn", 1 }, { "fxDriveMode", 4 }, { "fxColourOn", 1 }, { "fxColourMode", 3 }, { "fxModOn", 1 },
             { "fxDelayOn", 1 }, { "fxDelayMode", 6 }, { "fxVerbOn", 1 }, { "fxVerbMode", 3 }, { "fxShapeOn", 1 },
             { "fxAmbientOn", 1 } })
        parameters.set (id, value);
    parameters.set ("fxDelayFeedback", 0.1f);

    parameters.set ("fxAmbientSpace", 0.2f);

    // A reader that allocates nothing itself.
    std::vector<std::pair<std::string, float>> table (parameters.values.begin(), parameters.values.end());
    const auto reader = [&table] (const char* id)
    {
        for (const auto& [name, value] : table)
            if (name == id)
                return value;
        return 0.0f;
    };

    TestChain fx;
    fx.prepare (rate, blockSize);
    auto buffer = phraseWithRests (7.0);
    long allocations = 0;
    runBlocks (buffer, [&] (auto& block)
    {
        const long before = allocationsSoFar();
        fx.pre (block, reader);
        fx.post (block, reader, 120.0, -1.0);
        allocations += allocationsSoFar() - before;
    });
    EXPECT_EQ (allocations, 0);
}
