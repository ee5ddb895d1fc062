#pragma once

#include <cstddef>

// A block of zero pages mapped straight from the system (calloc where there is no mmap). A page
// is neither resident nor, under Linux's default overcommit (MAP_NORESERVE), committed until it
// is first written; reading a page never written needs no memory either. For large per-voice
// state that only some engines use (StringLinePool, HarmonicCyclePool): a layer holds address
// space for it, and memory only for what its notes have written. Made and freed on the message
// thread; the audio thread only reads and writes it.
class ZeroPages
{
public:
    explicit ZeroPages (std::size_t bytes);
    ~ZeroPages();

    void* data() const { return memory; }
    std::size_t size() const { return bytes; }

    // How much of it is resident now (mincore); where that cannot be asked, all of it.
    // Allocates: message thread and tests only.
    std::size_t residentBytes() const;

private:
    void* memory = nullptr;
    std::size_t bytes = 0;
    bool mapped = false; // from mmap; otherwise from calloc

    ZeroPages (const ZeroPages&) = delete;
    ZeroPages& operator= (const ZeroPages&) = delete;
};
