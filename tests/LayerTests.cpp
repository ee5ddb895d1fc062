#include <gtest/gtest.h>

#include <algorithm>

#include "SynthTestSupport.h"
#include "fx/EffectCatalogue.h"

using namespace test;

namespace
{
struct Layers : testing::Test
{
    InstrumentProcessor synth;

    void SetUp() override
    {
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "sustain", 1.0f);
        synth.prepareToPlay (48000.0, 512);
    }

    int activeVoices (InstrumentProcessor& s) { return s.activeVoiceCount(); }
    int activeVoices (SoundLayer& layer) { return layer.activeVoiceCount(); }
    SoundLayer& child (int layer) { return synth.stack.layers[(size_t) layer]; }
};

} // namespace

TEST_F (Layers, DefaultStatePlaysOnlyLayerOne)
{
    EXPECT_EQ (raw (synth, "stack1Preset"), 0.0f);
    EXPECT_EQ (raw (synth, "stack2Preset"), 12.0f);
    EXPECT_EQ (raw (synth, "stack3Preset"), 24.0f);
    render (synth, 2048, 512, { on (0, 60) });
    EXPECT_EQ (activeVoices (synth), 1);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (activeVoices (child (k)), 0) << "layer " << k + 1;
}

TEST_F (Layers, SwitchedOnLayerPlaysItsFactorySoundTransposed)
{
    // Layer 1 off, layer 3 on with sound 12 an octave up.
    setRaw (synth, "stack0On", 0.0f);
    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "stack2Tune", 12.0f);
    setRaw (synth, "chorus", 0.0f);
    render (synth, 512, 512, { on (0, 57) });

    auto& layer = child (2);
    EXPECT_EQ (layer.lastProgram, 12);
    const auto sound = InstrumentProcessor::factoryPatch (12);
    for (size_t i = 0; i < soundParams.size(); ++i)
        EXPECT_EQ (synth.layerValues[2][(size_t) soundParams[i]], sound.parameters[i]) << InstrumentProcessor::parameterId ((int) i);
    const auto soundValue = [&sound] (Param p) { return sound.parameters[(size_t) (std::find (soundParams.begin(), soundParams.end(), p) - soundParams.begin())]; };
    EXPECT_EQ (layer.settings.voice.engine, soundValue (Param::engine));
    EXPECT_EQ (layer.settings.voice.cut, soundValue (Param::cut));
    EXPECT_EQ (layer.settings.voice.release, soundValue (Param::release));
    ASSERT_EQ (activeVoices (layer), 1);
    EXPECT_EQ (layer.synthesiser.getVoice (0)->getCurrentlyPlayingNote(), 69);
    EXPECT_EQ (activeVoices (synth), 0);
    EXPECT_EQ (layer.settings.play.octave, 0.0f) << "performance values are copied from the top level";
}

TEST_F (Layers, LayerLevelPanAndLowPassShapeOnlyThatLayer)
{
    // Render layer 2 alone through the stack and compare against the same sound rendered
    // with neutral tone settings. The master chain is the same in both runs.
    const auto renderLayer2 = [] (float level, float pan, float cut)
    {
        InstrumentProcessor s;
        setRaw (s, "octave", 0.0f);
        setRaw (s, "stack0On", 0.0f);
        setRaw (s, "stack1On", 1.0f);
        setRaw (s, "stack1Preset", 450.0f); // a bright analog lead
        setRaw (s, "stack1Level", level);
        setRaw (s, "stack1Pan", pan);
        setRaw (s, "stack1Cut", cut);
        setRaw (s, "chorus", 0.0f);
        setRaw (s, "delay", 0.0f); // the echoes and the reverb spread the sound to both sides
        setRaw (s, "reverb", 0.0f);
        setRaw (s, "gain", 0.05f); // keep the soft clip linear
        s.prepareToPlay (48000.0, 512);
        return render (s, 9600, 512, { on (0, 60, 1.0f) });
    };

    const auto neutral = renderLayer2 (1.0f, 0.0f, 18000.0f);
    ASSERT_GT (rms (neutral, 0, 4800, 4800), 1e-4);

    const auto leftOnly = renderLayer2 (1.0f, -1.0f, 18000.0f);
    EXPECT_LT (rms (leftOnly, 1, 4800, 4800), 1e-7) << "pan -1 silences the right side";
    EXPECT_NEAR (rms (leftOnly, 0, 4800, 4800), rms (neutral, 0, 4800, 4800), 1e-6) << "and keeps the left at full level";

    const auto half = renderLayer2 (0.5f, 0.0f, 18000.0f);
    EXPECT_NEAR (rms (half, 0, 4800, 4800), 0.5 * rms (neutral, 0, 4800, 4800), 0.01 * rms (neutral, 0, 4800, 4800));

    const auto dark = renderLayer2 (1.0f, 0.0f, 500.0f);
    EXPECT_LT (rms (dark, 0, 4800, 4800), 0.7 * rms (neutral, 0, 4800, 4800)) << "a 500 Hz low-pass softens the layer";
}

TEST_F (Layers, LowPassOfOneLayerLeavesTheOtherUntouched)
{
    const auto renderStack = [] (float layer2Cut, bool layer2On)
    {
        InstrumentProcessor s;
        setRaw (s, "octave", 0.0f);
        setRaw (s, "stack1On", layer2On ? 1.0f : 0.0f);
        setRaw (s, "stack1Cut", layer2Cut);
        setRaw (s, "chorus", 0.0f);
        setRaw (s, "delay", 0.0f);
        setRaw (s, "reverb", 0.0f);
        setRaw (s, "gain", 0.05f);
        s.prepareToPlay (48000.0, 512);
        return render (s, 4800, 512, { on (0, 60, 1.0f) });
    };
    const auto layer1Alone = renderStack (18000.0f, false);
    const auto both = renderStack (18000.0f, true);
    const auto bothLayer2Dark = renderStack (300.0f, true);
    // Layer 2's contribution shrinks with its cutoff; layer 1's part is the same signal.
    double diffOpen = 0.0, diffDark = 0.0;
    for (int n = 0; n < 4800; ++n)
    {
        diffOpen += std::abs (both.getSample (0, n) - layer1Alone.getSample (0, n));
        diffDark += std::abs (bothLayer2Dark.getSample (0, n) - layer1Alone.getSample (0, n));
    }
    EXPECT_GT (diffOpen, 0.0);
    EXPECT_LT (diffDark, 0.5 * diffOpen);
}

TEST_F (Layers, ChangingAChildPresetCutsOnlyThatChild)
{
    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack2On", 1.0f);
    render (synth, 1024, 512, { on (0, 60), on (0, 64) });
    ASSERT_EQ (activeVoices (synth), 2);
    ASSERT_EQ (activeVoices (child (1)), 2);
    ASSERT_EQ (activeVoices (child (2)), 2);

    setRaw (synth, "stack1Preset", 77.0f);
    render (synth, 512, 512);
    EXPECT_EQ (activeVoices (child (1)), 0);
    EXPECT_EQ (child (1).lastProgram, 77);
    EXPECT_EQ (activeVoices (synth), 2);
    EXPECT_EQ (activeVoices (child (2)), 2);

    // Transposing a layer also cuts its notes, and only its notes.
    setRaw (synth, "stack2Tune", -5.0f);
    render (synth, 512, 512);
    EXPECT_EQ (activeVoices (child (2)), 0);
    EXPECT_EQ (activeVoices (synth), 2);
}

TEST_F (Layers, TransposedNotesOutsideTheKeyboardAreDropped)
{
    setRaw (synth, "stack0Tune", 24.0f);
    render (synth, 512, 512, { on (0, 110), on (0, 100) });
    EXPECT_EQ (activeVoices (synth), 1);
    EXPECT_EQ (synth.layer.synthesiser.getVoice (0)->getCurrentlyPlayingNote(), 124);
}

TEST_F (Layers, SelectLayerASoundKeepsLayersEffectsAndVolume)
{
    // One user sound with its own layer, effect and volume settings.
    auto user = InstrumentProcessor::factoryPatch (200);
    user.name = "Glass Keys";
    user.layers["stack1On"] = 1.0f;
    user.layers["stack3Preset"] = 400.0f;
    user.fx["fxDriveOn"] = 1.0f;
    user.fx["fxDelayMs"] = 900.0f;
    user.parameters[14] = 0.2f; // gain
    user.parameters[9] = 0.6f;  // delay
    user.performance = { 1.0f, 8.0f, 30.0f };
    {
        const juce::ScopedLock lock (synth.libraryLock);
        synth.librarySounds.push_back (user);
    }

    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "stack2Preset", 33.0f);
    setRaw (synth, "fxEqOn", 1.0f);
    setRaw (synth, "fxDelayMs", 250.0f);
    setRaw (synth, "gain", 0.9f);
    std::map<juce::String, float> before;
    for (const auto* keys : { &layerDefaults(), &fxDefaults() })
        for (const auto& entry : *keys)
            before[entry.first] = raw (synth, entry.first);
    for (const char* id : { "delay", "reverb", "chorus", "gain" })
        before[id] = raw (synth, id);

    synth.selectLayerASound (500);

    EXPECT_EQ (synth.currentProgram.load(), 500);
    for (const auto& [id, value] : before)
        EXPECT_NEAR (raw (synth, id), value, 1e-4) << id;
    EXPECT_EQ (raw (synth, "engine"), 2.0f) << "the sound itself is loaded";
    EXPECT_EQ (raw (synth, "cut"), user.parameters[2]);
    EXPECT_EQ (raw (synth, "playMode"), 1.0f) << "performance settings come with the sound";
    EXPECT_EQ (raw (synth, "polyphony"), 8.0f);
}

TEST_F (Layers, SelectLayerASoundWritesEachParameterOnceAndNeverTouchesLayersOrEffects)
{
    // What a host records and what the audio thread can read while the call runs: the layer,
    // effect and mix parameters must never pass through another value, and every other
    // parameter is written at most once.
    struct Recorder : juce::AudioProcessorListener
    {
        std::map<int, std::vector<float>> writes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { writes[index].push_back (value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack2On", 1.0f);
    setRaw (synth, "stack3Preset", 77.0f);
    setRaw (synth, "fxDriveOn", 1.0f);
    setRaw (synth, "gain", 0.3f);
    render (synth, 1024, 512, { on (0, 60) });
    ASSERT_GT (activeVoices (child (1)), 0);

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
    EXPECT_FALSE (recorder.writes.empty());

    // Layer 2's held note was not cut by a passing switch-off.
    render (synth, 512, 512);
    EXPECT_GT (activeVoices (child (1)), 0);
}
