/*
 * Checks selectLayerASound on the full InstrumentProcessor: it must load a sound into the first
 * layer while leaving layer settings, effects, effect sends and volume as they were. The first
 * test compares parameter values before and after, using a user sound whose stored settings clash
 * with the current ones. The second listens to parameter changes during the call, which catches a
 * value that is altered and then put back, something a before-and-after comparison would miss.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"

using namespace test;

namespace
{
// Choosing a sound for layer 1 from the adapter's library.
struct LayersProcessor : testing::Test
{
    InstrumentProcessor synth;

    void SetUp() override
    {
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "sustain", 1.0f);
        synth.prepareToPlay (48000.0, 512);
    }

    // Counts from 0 like the "stackN" identifiers, so child (1) is layer 2 in the comments and
    // belongs to "stack1On".
    SoundLayer& child (int layer) { return synth.stack.layers[(size_t) layer]; }
};

} // namespace

TEST_F (LayersProcessor, SelectLayerASoundKeepsLayersEffectsAndVolume)
{
    // One user sound with its own layer, effect and volume settings.
    auto user = InstrumentProcessor::factoryPatch (200);
    user.name = "Glass Keys";
    // These stored values differ from the ones set on the synth below, such as a delay time of 900
    // against 250 and a gain of 0.2 against 0.9. A setting wrongly taken from the sound would
    // therefore show.
    user.layers["stack1On"] = 1.0f;
    user.layers["stack3Preset"] = 400.0f;
    user.fx["fxDriveOn"] = 1.0f;
    user.fx["fxDelayMs"] = 900.0f;
    user.parameters[14] = 0.2f; // gain
    user.parameters[9] = 0.6f;  // delay
    user.performance = { 1.0f, 8.0f, 30.0f };
    {
        // The library is changed under its lock, as it is shared with the processor.
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (user);
    }

    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "stack2Preset", 33.0f);
    setRaw (synth, "fxEqOn", 1.0f);
    setRaw (synth, "fxDelayMs", 250.0f);
    setRaw (synth, "gain", 0.9f);
    // Must be taken before the call. It covers every key of the layer and effect defaults, so a
    // parameter added to those tables is checked without changing this test.
    std::map<juce::String, float> before;
    for (const auto* keys : { &layerDefaults(), &fxDefaults() })
        for (const auto& entry : *keys)
            before[entry.first] = raw (synth, entry.first);
    for (const char* id : { "delay", "reverb", "chorus", "gain" })
        before[id] = raw (synth, id);

    // Library sounds are numbered after the 500 factory ones, so 500 is the sound just added.
    synth.selectLayerASound (500);

    EXPECT_EQ (synth.currentProgram.load(), 500);
    for (const auto& [id, value] : before)
        EXPECT_NEAR (raw (synth, id), value, 1e-4) << id;
    EXPECT_EQ (raw (synth, "engine"), 2.0f) << "the sound itself is loaded";
    EXPECT_EQ (raw (synth, "cut"), user.parameters[2]);
    EXPECT_EQ (raw (synth, "playMode"), 1.0f) << "performance settings come with the sound";
    EXPECT_EQ (raw (synth, "polyphony"), 8.0f);
}

TEST_F (LayersProcessor, SelectLayerASoundWritesEachParameterOnceAndNeverTouchesLayersOrEffects)
{
    // What a host records and what the audio thread can read while the call runs: the layer,
    // effect and mix parameters must never pass through another value, and every other
    // parameter is written at most once.
    struct Recorder : juce::AudioProcessorListener
    {
        // Keyed by parameter index with each notified value in order, so the length of a list is
        // the number of writes to that parameter.
        std::map<int, std::vector<float>> writes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { writes[index].push_back (value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "stack3Preset", 77.0f);
    setRaw (synth, "fxDriveOn", 1.0f);
    setRaw (synth, "gain", 0.3f);
    // Starts a held note on layer 2 as well, so that a brief switch-off during the call would have
    // something to cut.
    render (synth, 1024, 512, { on (0, 60) });
    ASSERT_GT (child (1).activeVoiceCount(), 0);

    // The listener is attached for this one call only; the setup writes above would otherwise be
    // recorded too.
    synth.addListener (&recorder);
    synth.selectLayerASound (321);
    synth.removeListener (&recorder);

    const auto sound = InstrumentProcessor::factoryPatch (321);
    EXPECT_EQ (synth.currentProgram.load(), 321);
    EXPECT_NEAR (raw (synth, "cut"), sound.parameters[2], 1e-3);
    EXPECT_EQ (raw (synth, "stack1On"), 1.0f);
    EXPECT_EQ (raw (synth, "stack2On"), 1.0f);
    EXPECT_EQ (raw (synth, "stack3Preset"), 77.0f);
    EXPECT_EQ (raw (synth, "fxDriveOn"), 1.0f);
    EXPECT_FLOAT_EQ (raw (synth, "gain"), 0.3f);

    const auto& params = synth.getParameters();
    for (const auto& [index, values] : recorder.writes)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[index])->paramID;
        SCOPED_TRACE (id);
        EXPECT_EQ (values.size(), 1u);
        EXPECT_EQ (layerDefaults().count (id) + fxDefaults().count (id), 0u);
        for (const char* mix : { "delay", "reverb", "chorus", "gain" })
            EXPECT_NE (id, mix);
    }
    // Without this the loop above would also pass if no change had been reported at all.
    EXPECT_FALSE (recorder.writes.empty());

    // Layer 2's held note was not cut by a passing switch-off.
    render (synth, 512, 512);
    // The voice count is read after another block, since a switch-off would act on the voices only
    // when audio is processed.
    EXPECT_GT (child (1).activeVoiceCount(), 0);
}
