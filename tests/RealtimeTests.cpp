#include <gtest/gtest.h>

#include "AllocationProbe.h"
#include "BankTestSupport.h"
#include "CoreInstrument.h"
#include "core/MpeZones.h"
#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "fx/EffectCatalogue.h"
#include "presets/PresetAudition.h"

#include <array>
#include <vector>

#include <sys/resource.h>

// What the headless instrument does on the audio thread: no allocation in any playing.
using namespace test;

// The probe sees what it counts; every count of zero below rests on this.
TEST (Realtime, TheAllocationProbeSeesEveryKindOfHeapUse)
{
    expectEveryHeapUseCounted();
}

TEST (Realtime, ProcessBlockNeverAllocatesInAnyPlayModeEngineOrLayerSetup)
{
    CoreInstrument synth;
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "portamento", 80.0f);
    for (int k = 1; k < 4; ++k)
    {
        setRaw (synth, "stack" + juce::String (k) + "On", 1.0f);
        setRaw (synth, "stack" + juce::String (k) + "Tune", (float) (k * 5 - 7));
    }
    setRaw (synth, "stack2Cut", 900.0f);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    AllocationProbe probe (synth, blockSize);
    const auto phrase = [] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, blockSize); };

    // Every engine in every play mode, with the arpeggiator off and on; switching costs a
    // reset inside the block, which must not allocate either.
    for (int arp = 0; arp < 2; ++arp)
        for (int mode = 0; mode < 3; ++mode)
            for (int engine = 0; engine < 9; ++engine)
            {
                setRaw (synth, "arp", (float) arp);
                setRaw (synth, "playMode", (float) mode);
                setRaw (synth, "engine", (float) engine);
                setRaw (synth, "stack1Preset", (float) (engine * 53 % 500));
                probe.run (12, phrase);
            }

    EXPECT_EQ (probe.blocks, 2 * 3 * 9 * 12);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

// MPE playing: zones set up and torn down by configuration messages, notes on member
// channels, each with its own bend, pressure and slide, the master's bend and pedal.
TEST (Realtime, MpePlayingDoesNotAllocateInAnyPlayModeOrEngine)
{
    CoreInstrument synth;
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "stack1On", 1.0f);
    synth.mpe->setSwitchedOn (true);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    const auto phrase = [] (int b, juce::MidiBuffer& midi)
    {
        if (b % 12 == 11) // a controller announcing its zones again: upper zone, then lower
            for (const int channel : { 16, 1 })
                for (const auto& [number, value] : { std::pair { 101, 0 }, std::pair { 100, 6 }, std::pair { 6, channel == 1 ? 15 : 4 } })
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 1);
        for (int i = 0; i < 4; ++i)
        {
            const int channel = 2 + (b * 4 + i) % 15;
            midi.addEvent (juce::MidiMessage::noteOn (channel, 48 + (b * 4 + i) % 24, 0.8f), 3 * i);
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + 700 * i - 1000), 40 + i);
            midi.addEvent (juce::MidiMessage::channelPressureChange (channel, 30 * i), 80 + i);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 40 * i), 120 + i);
            midi.addEvent (juce::MidiMessage::noteOff (2 + (b * 4 + i + 7) % 15, 48 + (b * 4 + i + 7) % 24), 200 + i);
        }
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 200 * (b % 7)), 9);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 10 < 5 ? 127 : 0), 150);
    };

    for (int arp = 0; arp < 2; ++arp)
        for (int mode = 0; mode < 3; ++mode)
            for (int engine = 0; engine < 9; ++engine)
            {
                setRaw (synth, "arp", (float) arp);
                setRaw (synth, "playMode", (float) mode);
                setRaw (synth, "engine", (float) engine);
                probe.run (12, phrase);
            }
    // A steady Analog sine carries its rotation between the calls of a block under MPE.
    setRaw (synth, "arp", 0.0f);
    setRaw (synth, "playMode", 0.0f);
    setRaw (synth, "engine", 0.0f);
    setRaw (synth, "wave", 0.0f);
    probe.run (12, phrase);

    EXPECT_EQ (probe.blocks, 2 * 3 * 9 * 12 + 12);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

TEST (Realtime, ASixtyFourKilobyteSysExInOneBlockDoesNotAllocate)
{
    // A patch dump or sample-dump transfer in one block: nothing plays SysEx, so no stage
    // copies it, with the arpeggiator and the layers on.
    std::vector<juce::uint8> dump (65535); // the longest event a MidiBuffer holds
    dump.front() = 0xf0;
    for (size_t i = 1; i + 1 < dump.size(); ++i)
        dump[i] = (juce::uint8) (i * 7 % 128);
    dump.back() = 0xf7;

    CoreInstrument synth;
    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack2On", 1.0f);
    constexpr int blockSize = 512;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    for (const float arp : { 0.0f, 1.0f })
    {
        setRaw (synth, "arp", arp);
        probe.run (6, [&] (int b, juce::MidiBuffer& midi)
        {
            busyPhrase (b, midi, blockSize);
            ASSERT_TRUE (midi.addEvent (dump.data(), (int) dump.size(), 100 + b));
        });
    }
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
    EXPECT_GT (synth.layer.soundingNotes (false), 0);
}

// Tuning messages are read from the block's MIDI in place, and a tuning loaded meanwhile on
// the message thread arrives as a copied table.
TEST (Realtime, TuningMessagesAndNewTuningsDoNotAllocate)
{
    const std::vector<juce::uint8> change { 0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, 61, 61, 0x10, 0x00, 0xf7 };
    std::vector<juce::uint8> dump { 0xf0, 0x7e, 0x7f, 0x08, 0x01, 0x00 };
    dump.resize (dump.size() + 16, 0x20);
    for (int key = 0; key < 128; ++key)
        dump.insert (dump.end(), { (juce::uint8) key, 0x20, 0x00 });
    juce::uint8 checksum = 0;
    for (size_t i = 1; i < dump.size(); ++i)
        checksum ^= dump[i];
    dump.insert (dump.end(), { (juce::uint8) (checksum & 0x7f), 0xf7 });

    CoreInstrument synth;
    setRaw (synth, "stack1On", 1.0f);
    constexpr int blockSize = 512;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    probe.run (12, [&] (int b, juce::MidiBuffer& midi)
    {
        juce::String error;
        if (b % 4 == 1)
            ASSERT_TRUE (synth.tuning->load ("quarter tones\n24\n" + [] { juce::String t; for (int i = 1; i < 24; ++i) t << 50 * i << ".0\n"; return t; }() + "2/1\n", {}, error)) << error;
        busyPhrase (b, midi, blockSize);
        ASSERT_TRUE (midi.addEvent (dump.data(), (int) dump.size(), 20));
        ASSERT_TRUE (midi.addEvent (change.data(), (int) change.size(), 30 + b));
    });
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
    EXPECT_NEAR (synth.stack.layers[1].voiceContext.tuning.pitch[61], 61.125, 1.0e-9);
    EXPECT_NEAR (synth.layer.voiceContext.tuning.pitch[60], 60.25, 1.0e-9);
}

TEST (Realtime, EveryPreChainStageAndModelRunsWithoutAllocating)
{
    CoreInstrument synth;
    for (const char* on : { "fxDynOn", "fxEqOn", "fxFilterOn", "fxDriveOn", "fxColourOn" })
        setRaw (synth, on, 1.0f);
    constexpr int blockSize = 256;
    synth.prepareToPlay (44100.0, blockSize);

    AllocationProbe probe (synth, blockSize);
    const auto phrase = [] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, blockSize); };
    // Step every category through its models together; the longest list has eleven.
    for (int model = 0; model < 11; ++model)
    {
        setRaw (synth, "fxDynMode", (float) (model % 9));
        setRaw (synth, "fxEqMode", (float) (model % 6));
        setRaw (synth, "fxFilterMode", (float) (model % 4));
        setRaw (synth, "fxDriveMode", (float) model);
        setRaw (synth, "fxColourMode", (float) (model % 8));
        probe.run (4, phrase);
    }
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

TEST (Realtime, EveryEffectOnDoesNotAllocateAtAnyBlockSize)
{
    // Prepared and host block sizes: ordinary, longer than the reverb chunk, and a host that
    // sends more than it prepared for.
    struct Sizes
    {
        int prepared, block;
    };
    for (const auto& sizes : { Sizes { 256, 256 }, Sizes { 20000, 20000 }, Sizes { 512, 20000 } })
    {
        CoreInstrument synth;
        for (const auto& category : effectCatalogue())
            setRaw (synth, category.onId, 1.0f);
        setRaw (synth, "fxShapeMode", 8 * 32 + 7);
        synth.prepareToPlay (48000.0, sizes.prepared);
        AllocationProbe probe (synth, sizes.block);
        const auto phrase = [&] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, sizes.block); };

        // Every model of the post-chain's categories, switched inside the run.
        const std::pair<const char*, int> modelCounts[] = { { "fxModMode", 4 }, { "fxDelayMode", 7 }, { "fxVerbMode", 4 }, { "fxAmbientMode", 4 } };
        for (const auto& [id, count] : modelCounts)
            for (int model = 0; model < count; ++model)
            {
                setRaw (synth, id, (float) model);
                probe.run (2, phrase);
            }
        // Every category off and on again: the stages catch up on what they skipped while off.
        for (const float on : { 0.0f, 1.0f })
        {
            for (const auto& category : effectCatalogue())
                setRaw (synth, category.onId, on);
            probe.run (3, phrase);
        }
        // Switching off clears the delay line and the ambient space in the block.
        setRaw (synth, "fxDelayOn", 0.0f);
        setRaw (synth, "fxAmbientOn", 0.0f);
        setRaw (synth, "fxDelaySync", 1.0f);
        probe.run (2, phrase);
        EXPECT_EQ (probe.allocations, 0) << sizes.prepared << " / " << sizes.block;
        EXPECT_EQ (probe.releases, 0) << sizes.prepared << " / " << sizes.block;
    }
}

TEST (Realtime, ClassicSoundsWithLoadedBanksDoesNotAllocate)
{
    CoreInstrument synth;
    BankLibrary::waitUntilLoaded (60000);
    useSineBanks (synth, { { sf2test::attackVolEnv, sf2test::timecents (0.01) }, { sf2test::releaseVolEnv, sf2test::timecents (0.2) } });
    useBank (synth, 2, nullptr); // slot C arrives from "the loader" while playing
    setRaw (synth, "engine", 8.0f);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "portamento", 40.0f);
    setRaw (synth, "stack1On", 1.0f);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    AllocationProbe probe (synth, blockSize);
    const auto phrase = [] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, blockSize); };
    probe.run (4, phrase);
    synth.layerValues[1][(size_t) Param::engine] = 8.0f; // layer 2 on the bank path too
    std::array<tsf*, 4> loaded {};
    loaded[2] = loadTestBank (sf2test::sineBank());
    synth.receiveBanks (loaded, false);

    // both slots, every play mode, the custom envelope, a polyphony limit and octave changes
    for (int mode = 0; mode < 3; ++mode)
        for (int variant = 0; variant < 4; ++variant)
        {
            setRaw (synth, "playMode", (float) mode);
            setRaw (synth, "wave", variant % 2 == 0 ? 0.0f : 2.0f);
            setRaw (synth, "customEnvelope", variant >= 2 ? 1.0f : 0.0f);
            setRaw (synth, "polyphony", variant == 3 ? 3.0f : 24.0f);
            setRaw (synth, "octave", variant == 1 ? -1.0f : 0.0f);
            probe.run (16, phrase);
        }

    EXPECT_NE (synth.layer.banks[2], nullptr);
    EXPECT_GT (synth.layer.soundingNotes (true), 0);
    EXPECT_GT (synth.stack.layers[1].soundingNotes (true), 0);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
    tsf_close (loaded[2]);
}

// The address sanitizer faults in shadow pages of its own as memory is first used.
#if defined(__SANITIZE_ADDRESS__)
#define KAVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KAVEL_ADDRESS_SANITIZER
constexpr long faultsAllowed = 24;
#else
constexpr long faultsAllowed = 8;
#endif

// A fresh page costs the audio thread a kernel fault (about 12 us on a virtual machine); a
// 24-note Plucked Strings chord used to fault some 130 pages of string lines in its first block.
// The first instance also warms what a thread touches once (its stack, shared tables); the few
// faults left are the effect lines' first writes.
TEST (Realtime, AChordStruckOnAFreshInstanceTouchesNoNewMemory)
{
    const double rates[] = { 48000.0, 48000.0, 96000.0 };
    for (int run = 0; run < 3; ++run)
    {
        const double sampleRate = rates[run];
        SCOPED_TRACE (sampleRate);
        CoreInstrument synth;
        setRaw (synth, "engine", 3.0f);
        setRaw (synth, "octave", 0.0f);
        constexpr int blockSize = 512;
        synth.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
            synth.processBlock (buffer, midi);
        for (int i = 0; i < 24; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 2 * i, 0.8f), 0);

        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        synth.processBlock (buffer, midi);
        getrusage (RUSAGE_THREAD, &after);
        EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f);
        if (run > 0)
        {
            EXPECT_LT (after.ru_minflt - before.ru_minflt, faultsAllowed);
        }
    }
}

// Previews started between blocks, one cutting off another, while the instrument plays.
TEST (Realtime, PresetPreviewsDoNotAllocate)
{
    CoreInstrument synth;
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    const PresetAudition::Phrase phrases[] = { PresetAudition::Phrase::chord, PresetAudition::Phrase::bassLine,
                                               PresetAudition::Phrase::melody };
    probe.run (600, [&] (int b, juce::MidiBuffer& midi)
    {
        if (b % 50 == 0)
        {
            const int sound = (b / 50) * 41 % CoreInstrument::factoryCount;
            synth.audition->start (synth.libraryPatch (sound), sound, phrases[(b / 50) % 3], 0.0f);
        }
        busyPhrase (b, midi, blockSize);
    });
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

// A real-time tuning change moves the notes sounding on its keys, synthesis and bank voices,
// in every play mode, on every layer and in a preview, in place.
TEST (Realtime, RealTimeTuningChangesOnSoundingNotesDoNotAllocate)
{
    BankLibrary::waitUntilLoaded (60000);
    CoreInstrument synth;
    useSineBanks (synth);
    setRaw (synth, "octave", 0.0f);
    setRaw (synth, "stack1On", 1.0f);
    setRaw (synth, "stack1Tune", 5.0f);
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    for (const float engine : { 0.0f, 3.0f, 6.0f, 8.0f })
        for (int mode = 0; mode < 3; ++mode)
        {
            setRaw (synth, "engine", engine);
            setRaw (synth, "playMode", (float) mode);
            synth.audition->start (synth.libraryPatch (0), 0, PresetAudition::Phrase::chord, 0.0f);
            probe.run (8, [&] (int b, juce::MidiBuffer& midi)
            {
                busyPhrase (b, midi, blockSize);
                // Every key retuned, a few cents further each block.
                std::vector<juce::uint8> change { 0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x7f };
                for (int key = 0; key < 127; ++key)
                    change.insert (change.end(), { (juce::uint8) key, (juce::uint8) key, (juce::uint8) (b * 8), 0x00 });
                change.push_back (0xf7);
                ASSERT_TRUE (midi.addEvent (change.data(), (int) change.size(), 40));
            });
        }
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
    EXPECT_NEAR (synth.layer.voiceContext.tuning.pitch[60], 60.0 + 56.0 / 128.0, 1.0e-9);
}
