#pragma once

#include <cstddef>

// Number of heap allocations made by the calling thread so far: every operator new (plain,
// array, nothrow, aligned) and, outside sanitizer builds, malloc, calloc, realloc,
// aligned_alloc, posix_memalign, memalign and valloc.
long allocationsSoFar();

// Number of blocks the calling thread gave back so far (operator delete in every form and,
// outside sanitizer builds, free). Freeing takes the allocator's locks just as allocating does.
long releasesSoFar();

// Number of mutexes the calling thread locked with a call that may wait (pthread_mutex_lock:
// JUCE's CriticalSection, std::mutex); try-locks, which never wait, are not counted. Always 0
// in sanitizer builds, whose runtime owns these calls.
long locksSoFar();
bool locksCounted();
// Mutexes lying within [begin, begin + size) are not counted on this thread (null: none): an
// object's own locks that no other thread contends, such as JUCE's Synthesiser's voice lock.
void ignoreLocksWithin (const void* begin, std::size_t size);

// While set, every allocation and release on this thread prints a backtrace to stderr: for
// finding where an unexpected one comes from.
void traceAllocations (bool on);

// While set (non-null), only allocations and releases made with code of the module loaded at
// `moduleBase` on the stack are counted: a plug-in's own, without its host's.
void countOnlyWithin (const void* moduleBase);
