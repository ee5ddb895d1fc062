#pragma once

// Counts what the audio thread takes from the heap while an instrument (the plug-in or the
// headless core) plays, and checks that the counter sees every way of taking it.

#include <gtest/gtest.h>

#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>

namespace test
{
// Runs blocks through processBlock and counts heap allocations made inside it only.
template <typename Player>
struct AllocationProbe
{
    Player& synth;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long allocations = 0;
    long releases = 0;
    int blocks = 0;

    AllocationProbe (Player& s, int size) : synth (s), blockSize (size), buffer (2, size)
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
inline void busyPhrase (int block, juce::MidiBuffer& midi, int blockSize)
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

inline void* volatile escaped = nullptr; // keeps the compiler from pairing up and removing new and delete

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

// The positive control of every allocation count: each way of taking memory from the heap, and
// giving it back, is seen.
inline void expectEveryHeapUseCounted()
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
} // namespace test
