#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "fx/MasterStages.h"
#include "engine/Voice.h"
#include "fx/EffectCatalogue.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace test;

namespace
{
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Every stage of the rack on, each in a model that uses its longest memory.
void everyStageOn (InstrumentProcessor& synth)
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

void fill (juce::AudioBuffer<float>& line, float value)
{
    for (int c = 0; c < line.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (line.getWritePointer (c), value, line.getNumSamples());
}
} // namespace

TEST (NonFinite, NaNOrInfinityInTheHostBufferNeverReachesTheOutput)
{
    InstrumentProcessor synth;
    everyStageOn (synth);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const float poisons[] = { quietNaN, infinity, -infinity };
    float laterPeak = 0.0f;
    for (int block = 0; block < 60; ++block)
    {
        fill (buffer, poisons[block % 3]);
        midi.clear();
        if (block == 0)
            for (const int note : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        synth.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        if (block >= 10)
            laterPeak = juce::jmax (laterPeak, peak (buffer));
    }
    EXPECT_GT (laterPeak, 0.001f);
}

// A non-finite value inside any memory of the chain (whatever put it there) never reaches the
// host, and the sound is back within two blocks instead of staying NaN until the next prepare.
TEST (NonFinite, APoisonedMemoryInAnyStageRecoversWithinTwoBlocks)
{
    struct Injection
    {
        const char* where;
        std::function<void (InstrumentProcessor&)> poison;
    };
    const Injection injections[] = {
        { "dynamics envelope", [] (InstrumentProcessor& s) { s.masterChain.stages().dynamics.envelope = quietNaN; } },
        { "EQ band", [] (InstrumentProcessor& s) { s.masterChain.stages().equaliser.bands[0].z1[0] = infinity; } },
        { "filter band", [] (InstrumentProcessor& s) { s.masterChain.stages().filter.bands[1].z2[1] = quietNaN; } },
        { "colour line", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().colour.line, quietNaN); } },
        { "flanger line", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().modulation.flangerLine, -infinity); } },
        { "echo line", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().delay.line, quietNaN); } },
        { "echo tone", [] (InstrumentProcessor& s) { s.masterChain.stages().delay.toneState[1] = quietNaN; } },
        { "reverb pre-delay line", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().reverb.preDelayLine, quietNaN); } },
        { "shaper filter", [] (InstrumentProcessor& s) { s.masterChain.stages().shaper.filterState[0] = infinity; } },
        { "shaper curve", [] (InstrumentProcessor& s) { s.masterChain.stages().shaper.curveValue = quietNaN; } },
        { "shaper time line", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().shaper.timeLine, quietNaN); } },
        { "bloom lines", [] (InstrumentProcessor& s) { fill (s.masterChain.stages().ambientSpace.bloomLine, quietNaN); } },
        { "bloom warmth", [] (InstrumentProcessor& s) { s.masterChain.stages().ambientSpace.warmState[1] = -infinity; } },
        { "DC blocker", [] (InstrumentProcessor& s) { s.masterChain.stages().dcBlocker.lastOutput[0] = quietNaN; } },
    };

    constexpr int blockSize = 512;
    for (const auto& injection : injections)
    {
        SCOPED_TRACE (injection.where);
        InstrumentProcessor synth;
        everyStageOn (synth);
        synth.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (const int note : { 48, 55, 60, 64 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        for (int block = 0; block < 40; ++block)
        {
            synth.processBlock (buffer, midi);
            midi.clear();
        }

        injection.poison (synth);
        for (int block = 0; block < 12; ++block)
        {
            synth.processBlock (buffer, midi);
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
    InstrumentProcessor synth;
    everyStageOn (synth);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    float laterPeak = 0.0f;
    int poisoned = 0;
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

//==============================================================================
namespace
{
// Holds the keyboard state's lock the way the message thread does while it tells the
// keyboard's listeners about a key: until released.
struct SlowListener : juce::MidiKeyboardState::Listener
{
    juce::WaitableEvent entered, release;
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override
    {
        entered.signal();
        release.wait (20000);
    }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
};

bool holdsNoteOn (const juce::MidiBuffer& midi, int note)
{
    for (const auto metadata : midi)
        if (metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() == note)
            return true;
    return false;
}
} // namespace

TEST (OnScreenKeyboard, TheAudioThreadNeverWaitsForTheKeyboardsListeners)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 512);
    SlowListener listener;
    synth.keyboardState.addListener (&listener);

    // A key goes down on screen; its listeners are still being told when the block comes.
    std::thread screen ([&] { synth.keyboardState.noteOn (1, 64, 0.8f); });
    ASSERT_TRUE (listener.entered.wait (20000));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::WaitableEvent blockDone;
    std::thread audio ([&]
    {
        synth.processBlock (buffer, midi);
        blockDone.signal();
    });
    const bool finishedWhileHeld = blockDone.wait (5000);
    listener.release.signal();
    audio.join();
    screen.join();
    synth.keyboardState.removeListener (&listener);

    EXPECT_TRUE (finishedWhileHeld) << "the block waited for the keyboard's lock";

    // The key itself plays in the next block.
    synth.processBlock (buffer, midi);
    EXPECT_TRUE (holdsNoteOn (synth.keyboardMidi, 64));
    EXPECT_GT (peak (buffer), 0.001f);
}

TEST (OnScreenKeyboard, KeysPlayAndHostNotesShowWithoutComingBack)
{
    InstrumentProcessor synth;
    synth.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Keys played on screen reach the next block only, spread over it in their order.
    synth.keyboardState.noteOn (1, 60, 0.8f);
    juce::Thread::sleep (20);
    synth.keyboardState.noteOn (1, 67, 0.8f);
    synth.processBlock (buffer, midi);
    std::vector<std::pair<int, int>> seen; // (note, sample position)
    for (const auto metadata : synth.keyboardMidi)
        if (metadata.getMessage().isNoteOn())
            seen.emplace_back (metadata.getMessage().getNoteNumber(), metadata.samplePosition);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], std::make_pair (60, 0));
    EXPECT_EQ (seen[1].first, 67);
    EXPECT_GT (seen[1].second, 256); // played 20 ms after the first, the latest key of the block
    EXPECT_GT (peak (buffer), 0.001f);

    synth.processBlock (buffer, midi);
    EXPECT_TRUE (synth.keyboardMidi.isEmpty());

    // Releasing every key on screen sends their note-offs.
    synth.keyboardState.allNotesOff (1);
    synth.processBlock (buffer, midi);
    int offs = 0;
    for (const auto metadata : synth.keyboardMidi)
        offs += metadata.getMessage().isNoteOff() ? 1 : 0;
    EXPECT_EQ (offs, 2);

    // A host note lights its key once the message thread looks, and is not played again as a key.
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 10);
    synth.processBlock (buffer, midi);
    EXPECT_FALSE (synth.keyboardState.isNoteOn (1, 72));
    synth.onScreenKeyboard.showHostNotes();
    EXPECT_TRUE (synth.keyboardState.isNoteOn (1, 72));
    midi.clear();
    synth.processBlock (buffer, midi);
    EXPECT_FALSE (holdsNoteOn (synth.keyboardMidi, 72));

    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
    synth.processBlock (buffer, midi);
    synth.onScreenKeyboard.showHostNotes();
    EXPECT_FALSE (synth.keyboardState.isNoteOn (1, 72));
}
