#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Counts the heap allocations each thread makes, so a test can check that the code it
// runs allocates nothing. Other threads (timers, the message thread) don't disturb it.
static thread_local long allocationCount = 0;

long allocationsSoFar() { return allocationCount; }

// JUCE's containers allocate through malloc, so that is counted too. The sanitizer build
// owns malloc itself; there only operator new is counted.
// gcc announces a sanitizer with __SANITIZE_*__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KAVEL_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KAVEL_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if ! defined(KAVEL_SANITIZER_OWNS_MALLOC)
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        ++allocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        ++allocationCount;
        return __libc_realloc (p, size);
    }
}
#endif

void* operator new (std::size_t size)
{
    ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationCount;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
