#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BankTestSupport.h"
#include "EditorTestSupport.h"
#include "MessageThread.h"
#include "editor/MidiLearnMenu.h"
#include "core/TuningState.h"
#include "engine/BankLibrary.h"
#include "SynthTestSupport.h"
#include "plugin/PresetAudition.h"
#include "fx/EffectCatalogue.h"
#include "plugin/MidiControl.h"
#include "core/MpeZones.h"

#include <array>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <vector>

#include <thread>

#include <sys/resource.h>

using namespace test;

namespace
{
// Runs blocks through processBlock and counts heap allocations made inside it only.
struct AllocationProbe
{
    InstrumentProcessor& synth;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long allocations = 0;
    long releases = 0;
    int blocks = 0;

    AllocationProbe (InstrumentProcessor& s, int size) : synth (s), blockSize (size), buffer (2, size)
    {
        midi.ensureSize (1 << 17);
    }

    void run (int count, const std::function<void (int block, juce::MidiBuffer&)>& addEvents)
    {
        for (int b = 0; b < count; ++b)
        {
            midi.clear();
            addEvents (b, midi);
            const long before = allocationsSoFar(), releasedBefore = releasesSoFar();
            synth.processBlock (buffer, midi);
            allocations += allocationsSoFar() - before;
            releases += releasesSoFar() - releasedBefore;
            ++blocks;
        }
    }
};

// A busy phrase: chords, overlapping melody notes, bends, wheel, pedal.
void busyPhrase (int block, juce::MidiBuffer& midi, int blockSize)
{
    const int chordRoot = 48 + (block / 8) % 12;
    if (block % 8 == 0)
        for (int i = 0; i < 6; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, chordRoot + i * 4, 0.7f), i * 3);
    if (block % 8 == 6)
        for (int i = 0; i < 6; ++i)
            midi.addEvent (juce::MidiMessage::noteOff (1, chordRoot + i * 4), blockSize - 1 - i);
    midi.addEvent (juce::MidiMessage::noteOn (2, 72 + block % 7, 0.9f), blockSize / 2);
    midi.addEvent (juce::MidiMessage::noteOff (2, 72 + (block + 6) % 7), blockSize / 2 + 5);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 300 * (block % 5)), 7);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (block * 9) % 128), 11);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 16 < 8 ? 127 : 0), 13);

    // GM and GS resets and a long vendor dump, as MIDI files and controllers send them.
    static const juce::uint8 gmReset[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    static const juce::uint8 gsReset[] = { 0xf0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7f, 0x00, 0x41, 0xf7 };
    static const auto dump = []
    {
        std::array<juce::uint8, 200> bytes {};
        bytes.front() = 0xf0;
        for (size_t i = 1; i + 1 < bytes.size(); ++i)
            bytes[i] = (juce::uint8) (i % 128);
        bytes.back() = 0xf7;
        return bytes;
    }();
    midi.addEvent (gmReset, (int) sizeof (gmReset), 0);
    midi.addEvent (gsReset, (int) sizeof (gsReset), 3);
    if (block % 3 == 0)
        midi.addEvent (dump.data(), (int) dump.size(), blockSize / 3);
}
} // namespace

// The probe itself: each way of taking memory from the heap, and giving it back, is seen.
namespace
{
void* volatile escaped = nullptr; // keeps the compiler from pairing up and removing new and delete

struct HeapUse
{
    const char* name;
    bool counterOwnsIt; // false where the sanitizer runtime owns the C allocator
    std::function<void()> run;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool cAllocatorCounted = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool cAllocatorCounted = false;
#else
constexpr bool cAllocatorCounted = true;
#endif
#else
constexpr bool cAllocatorCounted = true;
#endif

struct alignas (64) Wide
{
    float lanes[16];
};
} // namespace

TEST (Realtime, TheAllocationProbeSeesEveryKindOfHeapUse)
{
    const HeapUse uses[] = {
        { "new", true, [] { escaped = new int (1); delete (int*) escaped; } },
        { "new[]", true, [] { escaped = new float[300]; delete[] (float*) escaped; } },
        { "nothrow new", true, [] { escaped = new (std::nothrow) double (2.0); delete (double*) escaped; } },
        { "nothrow new[]", true, [] { escaped = new (std::nothrow) char[40]; delete[] (char*) escaped; } },
        { "aligned new", true, [] { escaped = new Wide(); delete (Wide*) escaped; } },
        { "aligned new[]", true, [] { escaped = new Wide[3]; delete[] (Wide*) escaped; } },
        { "aligned nothrow new", true, [] { escaped = new (std::nothrow) Wide(); delete (Wide*) escaped; } },
        { "aligned operator new", true, [] { escaped = ::operator new (100, std::align_val_t (128)); ::operator delete (escaped, std::align_val_t (128)); } },
#if defined(__cpp_sized_deallocation) // clang declares the sized forms only with -fsized-deallocation
        { "aligned sized delete", true, [] { escaped = ::operator new[] (96, std::align_val_t (32)); ::operator delete[] (escaped, 96, std::align_val_t (32)); } },
#endif
        { "malloc", cAllocatorCounted, [] { escaped = std::malloc (24); std::free (escaped); } },
        { "calloc", cAllocatorCounted, [] { escaped = std::calloc (8, 16); std::free (escaped); } },
        { "realloc", cAllocatorCounted, [] { escaped = std::realloc (nullptr, 64); escaped = std::realloc (escaped, 4096); std::free (escaped); } },
        { "aligned_alloc", cAllocatorCounted, [] { escaped = std::aligned_alloc (64, 256); std::free (escaped); } },
        { "posix_memalign", cAllocatorCounted, []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 200) == 0)
                  escaped = p;
              std::free (p);
          } },
        { "memalign", cAllocatorCounted, [] { escaped = memalign (32, 48); std::free (escaped); } },
    };
    for (const auto& use : uses)
    {
        if (! use.counterOwnsIt)
            continue;
        SCOPED_TRACE (use.name);
        const long before = allocationsSoFar(), releasedBefore = releasesSoFar();
        use.run();
        EXPECT_GE (allocationsSoFar() - before, 1);
        EXPECT_GE (releasesSoFar() - releasedBefore, 1);
    }
}

TEST (Realtime, ProcessBlockNeverAllocatesInAnyPlayModeEngineOrLayerSetup)
{
    InstrumentProcessor synth;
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

TEST (Realtime, ProgramChangesAndLearnedControllersDoNotAllocate)
{
    InstrumentProcessor synth;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        for (int i = 0; i < 3; ++i)
            synth.librarySounds.push_back (InstrumentProcessor::factoryPatch (100 + i * 50));
    }
    auto& control = *synth.midiControl;
    control.bind (74, synth.parameters.getParameter ("cut")->getParameterIndex());
    control.bind (7, synth.parameters.getParameter ("gain")->getParameterIndex());
    control.bind (20, synth.parameters.getParameter ("playMode")->getParameterIndex());
    control.bind (21, synth.parameters.getParameter ("fxDelayOn")->getParameterIndex());
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);

    AllocationProbe probe (synth, blockSize);
    probe.run (240, [] (int b, juce::MidiBuffer& midi)
    {
        busyPhrase (b, midi, blockSize);
        // Every factory bank and the user sounds, one past them, and an LSB that leaves the list.
        if (b % 6 == 0)
        {
            const int sound = (b / 6) * 37 % 505;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, sound / 128), 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, b % 60 == 0 ? 1 : 0), 1);
            midi.addEvent (juce::MidiMessage::programChange (1, sound % 128), 2);
        }
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (b * 5) % 128), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, (b * 3) % 128), 30);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 39, (b * 11) % 128), 31);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (b * 13) % 128), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (b * 29) % 128), 41);
    });

    // Learning a controller happens on the audio thread too.
    control.learn (synth.parameters.getParameter ("detune")->getParameterIndex());
    probe.run (2, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 75, 3), 0); });

    EXPECT_EQ (control.parameterFor (75), synth.parameters.getParameter ("detune")->getParameterIndex());
    EXPECT_TRUE (control.highResolution (7));
    EXPECT_GE (synth.getCurrentProgram(), 0);
}

// MPE playing: zones set up and torn down by configuration messages, notes on member
// channels, each with its own bend, pressure and slide, the master's bend and pedal.
TEST (Realtime, MpePlayingDoesNotAllocateInAnyPlayModeOrEngine)
{
    InstrumentProcessor synth;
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

TEST (Realtime, LongBlocksAndTheOnScreenKeyboardDoNotAllocate)
{
    InstrumentProcessor synth;
    setRaw (synth, "stack1On", 1.0f);
    synth.prepareToPlay (44100.0, 4096);
    AllocationProbe probe (synth, 4096);
    probe.run (20, [&] (int b, juce::MidiBuffer& midi)
    {
        busyPhrase (b, midi, 4096);
        if (b % 4 == 0)
            synth.keyboardState.noteOn (1, 60 + b % 12, 0.8f);
        if (b % 4 == 2)
            synth.keyboardState.allNotesOff (1);
    });
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

// Previews started between blocks, one cutting off another, while the instrument plays.
TEST (Realtime, PresetPreviewsDoNotAllocate)
{
    InstrumentProcessor synth;
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    AllocationProbe probe (synth, blockSize);
    const PresetAudition::Phrase phrases[] = { PresetAudition::Phrase::chord, PresetAudition::Phrase::bassLine,
                                               PresetAudition::Phrase::melody };
    probe.run (600, [&] (int b, juce::MidiBuffer& midi)
    {
        if (b % 50 == 0)
        {
            const int sound = (b / 50) * 41 % InstrumentProcessor::factoryCount;
            synth.audition->start (synth.libraryPatch (sound), sound, phrases[(b / 50) % 3], 0.0f);
        }
        busyPhrase (b, midi, blockSize);
    });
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

    InstrumentProcessor synth;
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

    InstrumentProcessor synth;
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

// A real-time tuning change moves the notes sounding on its keys, synthesis and bank voices,
// in every play mode, on every layer and in a preview, in place.
TEST (Realtime, RealTimeTuningChangesOnSoundingNotesDoNotAllocate)
{
    BankLibrary::waitUntilLoaded (60000);
    InstrumentProcessor synth;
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

TEST (Realtime, EveryPreChainStageAndModelRunsWithoutAllocating)
{
    InstrumentProcessor synth;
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
        InstrumentProcessor synth;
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

// A song started from silence: the effects start afresh and the song position is read from
// the host's time where it gives no quarter notes (an LV2 host).
TEST (Realtime, ASongStartedFromSilenceDoesNotAllocate)
{
    struct Transport : juce::AudioPlayHead
    {
        bool playing = false;
        long long frame = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (100.0);
            info.setTimeInSamples (frame);
            return info;
        }
    } transport;
    InstrumentProcessor synth;
    for (const auto& category : effectCatalogue())
        setRaw (synth, category.onId, 1.0f);
    synth.prepareToPlay (48000.0, 512);
    synth.setPlayHead (&transport);
    AllocationProbe probe (synth, 512);
    const auto phrase = [] (int b, juce::MidiBuffer& m) { busyPhrase (b, m, 512); };
    const auto silence = [] (int, juce::MidiBuffer&) {};
    // Started once after a silent block (nothing has sounded: the effects start afresh), and
    // again after the phrase has died away.
    for (const int quietBlocks : { 1, 48000 * 20 / 512 })
    {
        transport.playing = false;
        probe.run (quietBlocks, silence);
        transport.playing = true;
        for (int b = 0; b < 40; ++b, transport.frame += 512)
            probe.run (1, phrase);
    }
    synth.setPlayHead (nullptr);
    EXPECT_EQ (probe.allocations, 0);
    EXPECT_EQ (probe.releases, 0);
}

TEST (Realtime, ClassicSoundsWithLoadedBanksDoesNotAllocate)
{
    InstrumentProcessor synth;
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
        InstrumentProcessor synth;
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

// With the editor open every control is attached to its parameter, and a parameter written on
// the audio thread makes its control post a message (a lock, a write and, as the queue grows,
// an allocation). A program change plays the new sound at once and leaves telling the host and
// the editor to the message thread: its blocks take no lock (but the voices' own) and allocate
// nothing.
TEST (Realtime, AProgramChangeWithTheEditorOpenTakesNoLockAndAllocatesNothing)
{
    InstrumentProcessor synth;
    {
        const juce::ScopedLock lock (synth.libraryLock);
        for (int i = 0; i < 2; ++i)
            synth.librarySounds.push_back (InstrumentProcessor::factoryPatch (300 + i * 40));
    }
    constexpr int blockSize = 256;
    synth.prepareToPlay (48000.0, blockSize);
    OpenEditor editor (synth);
    editor.editor->setBounds (0, 0, 1280, 800);
    test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });

    // What the host hears, and from which thread.
    struct HostEar : juce::AudioProcessorListener
    {
        std::atomic<int> fromMessageThread { 0 }, fromElsewhere { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++(juce::MessageManager::existsAndIsCurrentThread() ? fromMessageThread : fromElsewhere);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } ear;
    synth.addListener (&ear);

    struct Counts
    {
        long allocations = 0, releases = 0, locks = 0;
    };
    // Runs `work` on a thread of its own, as a host's audio thread, counting what it does there.
    const auto onAudioThread = [] (const std::function<void (Counts&)>& work)
    {
        Counts counts;
        std::thread ([&] { work (counts); }).join();
        return counts;
    };
    const auto measured = [] (Counts& counts, const std::function<void()>& run)
    {
        const long a = allocationsSoFar(), r = releasesSoFar(), l = locksSoFar();
        run();
        counts.allocations += allocationsSoFar() - a;
        counts.releases += releasesSoFar() - r;
        counts.locks += locksSoFar() - l;
    };

    // The probe sees the fault it looks for: one parameter written there, as the audio thread
    // used to write every value of a sound.
    auto* cut = synth.parameters.getParameter ("cut");
    const auto control = onAudioThread ([&] (Counts& counts) { measured (counts, [&] { cut->setValueNotifyingHost (0.3f); }); });
    if (locksCounted())
    {
        EXPECT_GT (control.locks, 0);
    }
    ASSERT_TRUE (test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); }));
    ear.fromElsewhere = 0;
    ear.fromMessageThread = 0;

    // Factory sounds in banks 0 to 3 and the user sounds after them, each with notes, each
    // followed by blocks the message thread has not caught up with yet.
    const std::pair<int, int> programs[] = { { 1, 122 }, { 0, 7 }, { 3, 116 }, { 2, 3 }, { 3, 117 }, { 3, 115 } };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto counts = onAudioThread ([&] (Counts& c)
    {
        // JUCE's Synthesiser locks its voice list in every call; no other thread takes it while
        // the instrument plays.
        ignoreLocksWithin (&synth.stack, sizeof (synth.stack));
        for (int b = 0; b < 4; ++b) // what a new audio thread does once
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b, 0.8f), 0);
            synth.processBlock (buffer, midi);
        }
        for (const auto& [bank, program] : programs)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, bank), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, 0), 0);
            midi.addEvent (juce::MidiMessage::programChange (1, program), 1);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 2);
            measured (c, [&] { synth.processBlock (buffer, midi); });
            midi.clear();
            measured (c, [&] { synth.processBlock (buffer, midi); });
        }
    });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (ear.fromElsewhere.load(), 0);
    EXPECT_EQ (synth.getCurrentProgram(), 499);

    // The message thread then writes the sound into the parameters: the host hears of it, and
    // the editor's knob shows it.
    ASSERT_TRUE (test::reported (synth));
    EXPECT_GT (ear.fromMessageThread.load(), 100);
    EXPECT_EQ (ear.fromElsewhere.load(), 0);
    InstrumentProcessor chosen;
    chosen.patch (499);
    for (int i = 0; i < synth.getParameters().size(); ++i)
        EXPECT_EQ (synth.getParameters()[i]->getValue(), chosen.getParameters()[i]->getValue()) << synth.getParameters()[i]->getName (64);
    test::runMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });
    auto* knob = dynamic_cast<juce::Slider*> (editor.view().midiLearnMenu->controlFor ("cut"));
    ASSERT_NE (knob, nullptr);
    EXPECT_FLOAT_EQ ((float) knob->getValue(), chosen.val ("cut"));
    synth.removeListener (&ear);
}
