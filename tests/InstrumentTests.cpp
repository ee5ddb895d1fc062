/*
 * Plays whole blocks through an Instrument with no plug-in around it, and checks that processing
 * neither allocates nor frees memory and that a preview phrase sounds until the host starts
 * playing. Settings go by identifier into an InstrumentValues, which is handed to prepare and then
 * to each process call along with the MIDI and host facts. A Probe wraps just the process call, so
 * the test's own event building stays out of the counts. The first test shows that the probe can
 * see an allocation, without which the zero counts expected later would prove nothing.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "core/Instrument.h"
#include "core/ValueTable.h"

#include <cmath>
#include <functional>
#include <vector>

// The headless instrument on its own: settings by parameter identifier, MIDI in, audio out.
namespace
{
// Slots form one numbering over two arrays: those below paramCount index `main`, the rest index
// `effects` after subtracting paramCount, so slot paramCount is effects[0]. An unknown identifier
// gives a negative slot and stops here before it can be used as an index.
void set (InstrumentValues& values, const char* id, float raw)
{
    const int slot = ValueTable::slotOf (id);
    ASSERT_GE (slot, 0) << id;
    if (slot < paramCount)
        values.main[(size_t) slot] = raw;
    else
        values.effects[(size_t) (slot - paramCount)] = raw;
}

std::vector<LayerSound> someLayerSounds()
{
    std::vector<LayerSound> sounds (8);
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto defaults = InstrumentValues::defaults();
        for (size_t p = 0; p < soundParams.size(); ++p)
            sounds[i].parameters[p] = defaults.main[(size_t) soundParams[p]];
        sounds[i].parameters[0] = (float) (i % 8); // engine
    }
    return sounds;
}

// Splits the pitch into a whole semitone and a 14-bit fraction sent as two 7-bit bytes, high part
// first. For 64.25 the whole is 64 and the fraction 0.25 * 16384 = 4096, sent as 32 and 0.
juce::MidiMessage noteTuning (int key, double semitones)
{
    const int whole = (int) std::floor (semitones);
    const int fraction = (int) std::lround ((semitones - whole) * 16384.0);
    const juce::uint8 data[] { 0x7f, 0x7f, 0x08, 0x07, 0x00, 0x00, 0x01, (juce::uint8) key,
                               (juce::uint8) whole, (juce::uint8) (fraction >> 7), (juce::uint8) (fraction & 0x7f) };
    return juce::MidiMessage::createSysExMessage (data, (int) sizeof (data));
}

// Counts the heap uses made inside `play` only.
struct Probe
{
    long allocations = 0, releases = 0;

    void run (const std::function<void()>& play)
    {
        // The std::function argument is built before this line runs, so any heap use of that
        // conversion is not counted. The differences are added up, so one probe can cover many
        // blocks.
        const long before = allocationsSoFar(), releasedBefore = releasesSoFar();
        play();
        allocations += allocationsSoFar() - before;
        releases += releasesSoFar() - releasedBefore;
    }
};

// The chord starts in the first block of each group of six and ends in the fifth, with the same
// root because b / 6 does not change in between. The root climbs from 48 to 59 and wraps after 72
// blocks.
void busyBlock (int b, juce::MidiBuffer& midi, int blockSize)
{
    const int root = 48 + (b / 6) % 12;
    if (b % 6 == 0)
        for (int i = 0; i < 5; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 3, root + i * 4, 0.7f), i);
    if (b % 6 == 4)
        for (int i = 0; i < 5; ++i)
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 3, root + i * 4), blockSize - 1 - i);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + ((b * 700) % 4000)), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (b * 9) % 128), 5);
    // The pedal is down for six blocks and up for six. The chord released in block 4 is therefore
    // still held when block 6 starts the next one, and the pedal lifts only at sample 7, so both
    // chords overlap.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 12 < 6 ? 127 : 0), 7);
    if (b % 10 == 3)
        midi.addEvent (noteTuning (root + 4, root + 4.25), 9); // a real-time retuning
}
} // namespace

TEST (Instrument, TheAllocationProbeSeesAnAllocationInsideABlock)
{
    Probe probe;
    // Keeping the pointer outside the lambda makes the allocation outlive the probed call, so it
    // cannot be optimised away and its release falls outside the probe.
    std::vector<int>* escaped = nullptr;
    probe.run ([&escaped] { escaped = new std::vector<int> (64); });
    delete escaped;
    EXPECT_GE (probe.allocations, 1);
}

TEST (Instrument, BlocksAllocateNothingWithEveryPartPlaying)
{
    const auto sounds = someLayerSounds();
    Instrument instrument;
    instrument.setLayerSounds (sounds.data(), (int) sounds.size());
    auto values = InstrumentValues::defaults();
    set (values, "octave", 0.0f);
    for (const char* id : { "stack1On", "stack2On", "stack3On", "fxDelayOn", "fxVerbOn", "fxModOn", "fxDynOn" })
        set (values, id, 1.0f);
    constexpr int blockSize = 256;
    instrument.prepare (48000.0, blockSize, values);
    instrument.mpe.setSwitchedOn (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Space is reserved up front so that events added to this buffer during a block need not make
    // it grow.
    midi.ensureSize (1 << 16);
    HostFacts host;
    host.playing = true;
    Probe probe;
    int blocks = 0;
    for (int arp = 0; arp < 2; ++arp)
        for (int mode = 0; mode < 3; ++mode)
            for (int engine = 0; engine < 9; ++engine)
            {
                set (values, "arp", (float) arp);
                set (values, "playMode", (float) mode);
                set (values, "engine", (float) engine);
                set (values, "stack2Preset", (float) (engine % (int) sounds.size()));
                values.program = engine;
                // `blocks` runs on across all combinations. Ten blocks is not a multiple of the
                // six-block chord pattern, so settings also change while notes are held, as at
                // block 20.
                for (int b = 0; b < 10; ++b, ++blocks)
                {
                    midi.clear();
                    busyBlock (blocks, midi, blockSize);
                    host.ppqPosition = blocks * 0.1;
                    probe.run ([&] { instrument.process (buffer, midi, values, host); });
                }
            }
    EXPECT_EQ (blocks, 2 * 3 * 9 * 10);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

TEST (Instrument, ThePreviewLayerPlaysAPhraseAndStopsWithTheHost)
{
    Instrument instrument;
    auto values = InstrumentValues::defaults();
    set (values, "gain", 0.8f);
    instrument.prepare (48000.0, 512, values);
    instrument.preview.start (readLayerSettings (values.main), 3, PreviewLayer::Phrase::chord);

    // The MIDI buffer stays empty, so whatever is heard comes from the preview. Twenty blocks of
    // 512 samples are about 0.21 seconds at 48 kHz.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    HostFacts host;
    float heard = 0.0f;
    Probe probe;
    for (int b = 0; b < 20; ++b)
    {
        probe.run ([&] { instrument.process (buffer, midi, values, host); });
        heard = juce::jmax (heard, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (heard, 0.01f);
    EXPECT_TRUE (instrument.preview.isPlaying());
    EXPECT_EQ (probe.allocations, 0);

    // The transport starting silences a preview that was not asked to play along.
    host.playing = true;
    instrument.process (buffer, midi, values, host);
    EXPECT_FALSE (instrument.preview.isPlaying());
}
