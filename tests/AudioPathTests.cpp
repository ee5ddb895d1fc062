/*
 * Puts NaN and infinity into the instrument from three sides: the host's buffer, the memories of
 * the effect stages, and the filter of a sounding voice. After every block the output must be
 * finite. Silence is finite too, so each test also asks for a peak above 0.001 once the sound
 * should be back. The effects are switched on before prepareToPlay, and notes are played so that
 * there is something to hear.
 */
#include <gtest/gtest.h>

#include "CoreInstrument.h"
#include "fx/MasterStages.h"
#include "engine/Voice.h"
#include "fx/EffectCatalogue.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace test;

namespace
{
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// std::isfinite rejects NaN and both infinities, so one check covers all the values injected here.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Every stage of the rack on, each in a model that uses its longest memory.
void everyStageOn (CoreInstrument& synth)
{
    for (const auto& category : effectCatalogue())
        setRaw (synth, category.onId, 1.0f);
    setRaw (synth, "fxColourMode", 0.0f);
    setRaw (synth, "fxModMode", 3.0f); // the flanger
    setRaw (synth, "fxVerbPre", 40.0f);
    setRaw (synth, "fxShapeMode", 7 * 32 + 2);
    setRaw (synth, "fxShapeFilter", 1.0f);
    setRaw (synth, "fxShapeTime", 1.0f);
}

// Overwrites the whole line, so the bad value is met wherever the stage reads next.
void fill (juce::AudioBuffer<float>& line, float value)
{
    for (int c = 0; c < line.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (line.getWritePointer (c), value, line.getNumSamples());
}
} // namespace

TEST (NonFinite, NaNOrInfinityInTheHostBufferNeverReachesTheOutput)
{
    CoreInstrument synth;
    everyStageOn (synth);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const float poisons[] = { quietNaN, infinity, -infinity };
    float laterPeak = 0.0f;
    for (int block = 0; block < 60; ++block)
    {
        // The buffer holds the last block's output by now, so it is filled again each time, in
        // turn with NaN, infinity and -infinity. An instrument that mixed into the incoming
        // samples instead of replacing them would fail at once.
        fill (buffer, poisons[block % 3]);
        midi.clear();
        if (block == 0)
            for (const int note : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        synth.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        // The first ten blocks are left out of the level check; from then on the held chord must
        // be heard.
        if (block >= 10)
            laterPeak = juce::jmax (laterPeak, peak (buffer));
    }
    EXPECT_GT (laterPeak, 0.001f);
}

// A non-finite value inside any memory of the chain (whatever put it there) never reaches the
// host, and the sound is back within two blocks instead of staying NaN until the next prepare.
TEST (NonFinite, APoisonedMemoryInAnyStageRecoversWithinTwoBlocks)
{
    // Names one piece of internal state and how to spoil it. Each case gets a synth of its own, so
    // damage left by one cannot hide or cause a failure in the next.
    struct Injection
    {
        const char* where;
        std::function<void (CoreInstrument&)> poison;
    };
    const Injection injections[] = {
        { "dynamics envelope", [] (CoreInstrument& s) { s.masterChain.stages().dynamics.envelope = quietNaN; } },
        { "EQ band", [] (CoreInstrument& s) { s.masterChain.stages().equaliser.bands[0].z1[0] = infinity; } },
        { "filter band", [] (CoreInstrument& s) { s.masterChain.stages().filter.bands[1].z2[1] = quietNaN; } },
        { "colour line", [] (CoreInstrument& s) { fill (s.masterChain.stages().colour.line, quietNaN); } },
        { "flanger line", [] (CoreInstrument& s) { fill (s.masterChain.stages().modulation.flangerLine, -infinity); } },
        { "echo line", [] (CoreInstrument& s) { fill (s.masterChain.stages().delay.line, quietNaN); } },
        { "echo tone", [] (CoreInstrument& s) { s.masterChain.stages().delay.toneState[1] = quietNaN; } },
        { "reverb pre-delay line", [] (CoreInstrument& s) { fill (s.masterChain.stages().reverb.preDelayLine, quietNaN); } },
        { "shaper filter", [] (CoreInstrument& s) { s.masterChain.stages().shaper.filterState[0] = infinity; } },
        { "shaper curve", [] (CoreInstrument& s) { s.masterChain.stages().shaper.curveValue = quietNaN; } },
        { "shaper time line", [] (CoreInstrument& s) { fill (s.masterChain.stages().shaper.timeLine, quietNaN); } },
        { "bloom lines", [] (CoreInstrument& s) { fill (s.masterChain.stages().ambientSpace.bloomLine, quietNaN); } },
        { "bloom warmth", [] (CoreInstrument& s) { s.masterChain.stages().ambientSpace.warmState[1] = -infinity; } },
        { "DC blocker", [] (CoreInstrument& s) { s.masterChain.stages().dcBlocker.lastOutput[0] = quietNaN; } },
    };

    constexpr int blockSize = 512;
    for (const auto& injection : injections)
    {
        SCOPED_TRACE (injection.where);
        CoreInstrument synth;
        everyStageOn (synth);
        synth.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (const int note : { 48, 55, 60, 64 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        // 40 blocks of 512 samples, about 0.43 s, let the chord run through the effects before
        // anything is spoilt.
        for (int block = 0; block < 40; ++block)
        {
            synth.processBlock (buffer, midi);
            // Without this the chord's note-ons would be sent again with every block.
            midi.clear();
        }

        injection.poison (synth);
        for (int block = 0; block < 12; ++block)
        {
            synth.processBlock (buffer, midi);
            // Finite output is required from the very first block after the injection, while the
            // level is checked only from the third. The chord is never released, so a silent block
            // from then on means that a stage has not recovered.
            ASSERT_TRUE (allFinite (buffer)) << "block " << block << " after the poison";
            // A latched memory would leave nothing but the silence that replaces its NaNs.
            if (block >= 2)
            {
                EXPECT_GT (peak (buffer), 0.001f) << "block " << block << " after the poison";
            }
        }
    }
}

TEST (NonFinite, NonFiniteVoicesAreSilencedBeforeTheEffects)
{
    // A voice whose memory went NaN (whatever the cause) sounds NaN until its note ends; it must
    // not get into the effects' memories, so later notes sound again.
    CoreInstrument synth;
    everyStageOn (synth);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    float laterPeak = 0.0f;
    int poisoned = 0;
    // Note 60 starts at block 0 and its voice is spoilt at block 10. All notes are released at
    // block 30, and note 67 starts at block 40. The level is measured from block 44, so it depends
    // on the new note getting through effects that ran for many blocks behind the spoilt voice.
    for (int block = 0; block < 80; ++block)
    {
        midi.clear();
        if (block == 0 || block == 40)
            midi.addEvent (juce::MidiMessage::noteOn (1, block == 0 ? 60 : 67, 0.8f), 0);
        if (block == 30)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        if (block == 10)
            for (int v = 0; v < synth.layer.synthesiser.getNumVoices(); ++v)
                if (auto* voice = dynamic_cast<Voice*> (synth.layer.synthesiser.getVoice (v)); voice != nullptr && voice->isVoiceActive())
                {
                    voice->filterState[0] = quietNaN;
                    // Counted so that the test cannot pass without having spoilt a voice, for
                    // instance if none were active at block 10.
                    ++poisoned;
                }
        synth.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        if (block >= 44)
            laterPeak = juce::jmax (laterPeak, peak (buffer));
    }
    EXPECT_GT (poisoned, 0);
    EXPECT_GT (laterPeak, 0.001f);
}
