#include <gtest/gtest.h>

#include <cmath>

#include "BankTestSupport.h"
#include "SynthTestSupport.h"
#include "core/TuningState.h"

using namespace test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

double cents (double hz, double expectedHz) { return 1200.0 * std::log2 (hz / expectedHz); }

const char* justScale = "Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";
const char* whiteKeys = "12\n48\n84\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

double semitoneHz (double semitones) { return 440.0 * std::pow (2.0, (semitones - 69.0) / 12.0); }

// A MIDI Tuning Standard single-note change of one key, real-time or not, as SysEx.
juce::MidiMessage noteTuning (int key, double semitones, bool realTime)
{
    const int whole = (int) std::floor (semitones);
    const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
    const std::vector<juce::uint8> data { (juce::uint8) (realTime ? 0x7f : 0x7e), 0x7f, 0x08, 0x07, 0x00, 0x00, 0x01, (juce::uint8) key,
                                          (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) };
    return juce::MidiMessage::createSysExMessage (data.data(), (int) data.size());
}

// A plain sine voice (no detune, no motion, no effects), so a zero-crossing count reads its pitch.
void playPlainSines (InstrumentProcessor& synth)
{
    setRaw (synth, "engine", 0.0f);
    setRaw (synth, "wave", 0.0f);
    setRaw (synth, "detune", 0.0f);
    setRaw (synth, "lfo", 0.0f);
    setRaw (synth, "octave", 0.0f);
    for (const auto* effect : { "chorus", "reverb", "delay" })
        setRaw (synth, effect, 0.0f);
    synth.prepareToPlay (rate, blockSize);
}

// The tuning as the adapter keeps it in the saved state.
struct TunedPlaybackProcessor : testing::Test
{
    InstrumentProcessor synth;

    void SetUp() override { playPlainSines (synth); }

    void tune (const juce::String& scale, const juce::String& mapping = {})
    {
        juce::String error;
        ASSERT_TRUE (synth.tuning->load (scale, mapping, error)) << error;
    }
};
} // namespace

TEST_F (TunedPlaybackProcessor, TheSavedStateKeepsTheTuning)
{
    const auto mapping = juce::String (whiteKeys);
    tune (justScale, mapping);
    juce::MemoryBlock saved;
    synth.getStateInformation (saved);

    InstrumentProcessor reopened;
    setRaw (reopened, "engine", 0.0f);
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.tuning->scaleText(), juce::String (justScale));
    EXPECT_EQ (reopened.tuning->mappingText(), mapping);
    EXPECT_EQ (reopened.tuning->name(), "Just major, A4 = 440 Hz");
    reopened.prepareToPlay (rate, blockSize);
    const auto out = render (reopened, 24000, blockSize, { on (0, 67), on (0, 66) });
    EXPECT_NEAR (cents (frequencyOf (out, 0, 12000, rate), 396.0), 0.0, 0.5);

    // Saved again, the same texts; a state from before tunings existed plays equal temperament.
    juce::MemoryBlock again;
    reopened.getStateInformation (again);
    InstrumentProcessor third;
    third.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (third.tuning->scaleText(), juce::String (justScale));

    juce::MemoryBlock untuned;
    InstrumentProcessor().getStateInformation (untuned);
    reopened.setStateInformation (untuned.getData(), (int) untuned.getSize());
    EXPECT_EQ (reopened.tuning->name(), "12-TET");
    EXPECT_TRUE (reopened.tuning->scaleText().isEmpty());
    EXPECT_EQ (juce::String::createStringFromData (untuned.getData(), (int) untuned.getSize()).contains ("tuning"), false);
}

// A tuning received by MIDI Tuning Standard is saved with the project and reopens in tune, with
// the scale it changed; the tuning's name says where it came from.
TEST_F (TunedPlaybackProcessor, AnMtsTuningIsSavedWithTheProject)
{
    tune (justScale, whiteKeys);
    render (synth, 4800, blockSize, { { 0, noteTuning (61, 61.5, false) } });
    EXPECT_EQ (synth.tuning->name(), "Just major, A4 = 440 Hz + MTS");
    juce::MemoryBlock saved;
    synth.getStateInformation (saved);

    InstrumentProcessor reopened;
    playPlainSines (reopened);
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.tuning->name(), "Just major, A4 = 440 Hz + MTS");
    EXPECT_EQ (reopened.tuning->scaleText(), juce::String (justScale));
    for (auto [key, hz] : { std::pair<int, double> { 61, semitoneHz (61.5) }, { 67, 396.0 } })
    {
        SCOPED_TRACE (key);
        const auto out = render (reopened, 24000, blockSize, { on (0, key), off (20000, key) });
        EXPECT_NEAR (cents (frequencyOf (out, 0, 12000, rate), hz), 0.0, 0.5);
        render (reopened, 48000, blockSize);
    }
    EXPECT_EQ (peak (render (reopened, 12000, blockSize, { on (0, 66) })), 0.0f);

    // Saved again, the same table; a new scale replaces it.
    EXPECT_EQ (reopened.tuning->keyTableText(), synth.tuning->keyTableText());
    juce::MemoryBlock again;
    juce::String error;
    ASSERT_TRUE (reopened.tuning->load (justScale, {}, error));
    reopened.getStateInformation (again);
    EXPECT_FALSE (juce::String::createStringFromData (again.getData(), (int) again.getSize()).contains ("tuningKeys"));
}
