#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "engine/Voice.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

// What one instance costs in memory, measured rather than asserted: heap bytes taken by
// constructing and preparing one more instance, and the resident memory one more instance adds
// once it has played a chord for a second. Disabled: run by hand, one scenario per process,
//   kavel-tests --gtest_also_run_disabled_tests --gtest_filter='InstanceMemory.DISABLED_*'
// (KAVEL_MEMORY_ENGINE=3 plays Plucked Strings instead of factory sound 0's engine).
namespace
{
std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// /proc/self/statm: field 0 is the address space, field 1 the resident set, in pages.
double statmBytes (int field)
{
    std::ifstream statm ("/proc/self/statm");
    double values[2] {};
    statm >> values[0] >> values[1];
    return values[field] * 4096.0;
}

// The system's committed memory (Linux: /proc/meminfo Committed_AS), in bytes; other processes
// move it too, so it reads roughly only.
double committedBytes()
{
    std::ifstream meminfo ("/proc/meminfo");
    std::string key;
    double kilobytes = 0.0;
    while (meminfo >> key)
    {
        if (key == "Committed_AS:")
        {
            meminfo >> kilobytes;
            return kilobytes * 1024.0;
        }
        meminfo.ignore (1 << 20, '\n');
    }
    return 0.0;
}

std::unique_ptr<InstrumentProcessor> playedInstance (int engine, bool play)
{
    auto synth = std::make_unique<InstrumentProcessor>();
    if (engine >= 0)
        test::setRaw (*synth, "engine", (float) engine);
    synth->prepareToPlay (48000.0, 512);
    if (play)
    {
        std::vector<test::Event> chord;
        for (int note : { 48, 52, 55, 60, 64, 67, 72, 76 })
            chord.push_back (test::on (0, note));
        test::render (*synth, 48000, 512, chord);
    }
    return synth;
}
} // namespace

TEST (InstanceMemory, DISABLED_Measure)
{
    const char* chosen = std::getenv ("KAVEL_MEMORY_ENGINE");
    const int engine = chosen != nullptr ? std::atoi (chosen) : -1;

    // The first instance pays for what instances share.
    auto first = playedInstance (engine, true);

    const auto heapBefore = heapInUse();
    const double spaceBefore = statmBytes (0), residentBefore = statmBytes (1), committedBefore = committedBytes();
    auto second = playedInstance (engine, false);
    const auto heapAfterPrepare = heapInUse();
    const double spaceAfterPrepare = statmBytes (0), residentAfterPrepare = statmBytes (1), committedAfterPrepare = committedBytes();
    test::render (*second, 48000, 512, [] {
        std::vector<test::Event> chord;
        for (int note : { 48, 52, 55, 60, 64, 67, 72, 76 })
            chord.push_back (test::on (0, note));
        return chord;
    }());
    const double residentAfterPlay = statmBytes (1);

    const double mb = 1024.0 * 1024.0;
    std::printf ("sizeof (Voice) %zu bytes\n", sizeof (Voice));
    std::printf ("committed (system-wide, rough) %.2f MB\n", (committedAfterPrepare - committedBefore) / mb);
    std::printf ("engine %d: heap taken by constructing+preparing one instance %.2f MB; address space %.2f MB; "
                 "resident after prepare %.2f MB; resident after a 1 s 8-note chord %.2f MB\n",
                 engine, (double) (heapAfterPrepare - heapBefore) / mb, (spaceAfterPrepare - spaceBefore) / mb,
                 (residentAfterPrepare - residentBefore) / mb, (residentAfterPlay - residentBefore) / mb);
}

