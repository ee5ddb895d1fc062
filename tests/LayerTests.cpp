/*
 * Tests how layers behave in the sound engine, using CoreInstrument. Each test sets "stackN"
 * parameters, renders audio with a few notes, and then looks at voice counts, copied settings or
 * signal levels. Parameter changes reach the layers during rendering, so a render call must come
 * between a change and its check. The level, pan and low-pass tests compare separate renders made
 * by fresh instruments, so no tail or held voice carries over from one run to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CoreInstrument.h"
#include "presets/FactorySounds.h"
#include "fx/EffectCatalogue.h"

using namespace test;

namespace
{
struct Layers : testing::Test
{
    CoreInstrument synth;

    void SetUp() override
    {
        // With octave at 0 a note number reaches the layers unshifted, and full sustain keeps held
        // notes from fading while voices are counted.
        setRaw (synth, "octave", 0.0f);
        setRaw (synth, "sustain", 1.0f);
        synth.prepareToPlay (48000.0, 512);
    }

    // For the whole instrument this counts the first layer's voices alone: a test below expects 0
    // here while layer 3 is sounding. Use the overload for a SoundLayer to count the others.
    int activeVoices (CoreInstrument& s) { return s.activeVoiceCount(); }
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
    const auto sound = factorySound (12);
    // The two arrays are ordered differently: the sound is indexed by position in soundParams, the
    // layer's values by the parameter itself.
    for (size_t i = 0; i < soundParams.size(); ++i)
        EXPECT_EQ (synth.layerValues[2][(size_t) soundParams[i]], sound.parameters[i]) << paramId (soundParams[i]);
    // Finds the position of a parameter within soundParams. It must be given one that is in the
    // list, since a failed search would index past the last entry.
    const auto soundValue = [&sound] (Param p) { return sound.parameters[(size_t) (std::find (soundParams.begin(), soundParams.end(), p) - soundParams.begin())]; };
    EXPECT_EQ (layer.settings.voice.engine, soundValue (Param::engine));
    EXPECT_EQ (layer.settings.voice.cut, soundValue (Param::cut));
    EXPECT_EQ (layer.settings.voice.release, soundValue (Param::release));
    ASSERT_EQ (activeVoices (layer), 1);
    // Note 57 raised by the layer's 12 semitones is 69.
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
        // A new instrument for each run starts from the same state, so differences between renders
        // come from the three arguments alone.
        CoreInstrument s;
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
    // The level checks below are relative to this render, so it must not be silent. Only the
    // second half of the 9600 samples is measured, which skips the start of the note.
    ASSERT_GT (rms (neutral, 0, 4800, 4800), 1e-4);

    const auto leftOnly = renderLayer2 (1.0f, -1.0f, 18000.0f);
    EXPECT_LT (rms (leftOnly, 1, 4800, 4800), 1e-7) << "pan -1 silences the right side";
    // Panning hard left does not boost the left side: it stays at the level it has in the centre
    // position.
    EXPECT_NEAR (rms (leftOnly, 0, 4800, 4800), rms (neutral, 0, 4800, 4800), 1e-6) << "and keeps the left at full level";

    const auto half = renderLayer2 (0.5f, 0.0f, 18000.0f);
    // Level acts as a plain gain: 0.5 must halve the signal, within 1 % of the neutral level.
    EXPECT_NEAR (rms (half, 0, 4800, 4800), 0.5 * rms (neutral, 0, 4800, 4800), 0.01 * rms (neutral, 0, 4800, 4800));

    const auto dark = renderLayer2 (1.0f, 0.0f, 500.0f);
    EXPECT_LT (rms (dark, 0, 4800, 4800), 0.7 * rms (neutral, 0, 4800, 4800)) << "a 500 Hz low-pass softens the layer";
}

TEST_F (Layers, LowPassOfOneLayerLeavesTheOtherUntouched)
{
    const auto renderStack = [] (float layer2Cut, bool layer2On)
    {
        CoreInstrument s;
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
    // Subtracting the render of layer 1 alone leaves what layer 2 added. This works because the
    // low gain keeps the output stage close to linear, so the layers simply add up.
    for (int n = 0; n < 4800; ++n)
    {
        diffOpen += std::abs (both.getSample (0, n) - layer1Alone.getSample (0, n));
        diffDark += std::abs (bothLayer2Dark.getSample (0, n) - layer1Alone.getSample (0, n));
    }
    // Shows that layer 2 is audible at all; otherwise the comparison that follows would have
    // nothing to measure.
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

    // "stack1" is layer 2, which is child (1). The new preset takes effect in the next render,
    // where the two notes held on that layer must end while those of the other layers go on.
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
    // Two octaves up turns 110 into 134, above the highest MIDI note 127, and 100 into 124. The
    // first must be dropped rather than clamped or folded back, so a single voice plays, at 124.
    setRaw (synth, "stack0Tune", 24.0f);
    render (synth, 512, 512, { on (0, 110), on (0, 100) });
    EXPECT_EQ (activeVoices (synth), 1);
    EXPECT_EQ (synth.layer.synthesiser.getVoice (0)->getCurrentlyPlayingNote(), 124);
}
