#include "AllocationCounter.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <new>

#include <atomic>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

// Counts the heap allocations and releases each thread makes, so a test can check that the
// code it runs allocates nothing. Other threads (timers, the message thread) don't disturb it.
static thread_local long allocationCount = 0;
static thread_local long releaseCount = 0;
static thread_local long lockCount = 0;
static thread_local const char* ignoredLocksBegin = nullptr;
static thread_local std::size_t ignoredLocksSize = 0;
static thread_local bool tracing = false;
static thread_local bool inTrace = false;

static thread_local const void* countedModule = nullptr;
static thread_local bool inFilter = false;

long allocationsSoFar() { return allocationCount; }
long releasesSoFar() { return releaseCount; }
long locksSoFar() { return lockCount; }
void ignoreLocksWithin (const void* begin, std::size_t size)
{
    ignoredLocksBegin = static_cast<const char*> (begin);
    ignoredLocksSize = begin != nullptr ? size : 0;
}
void traceAllocations (bool on) { tracing = on; }
void countOnlyWithin (const void* moduleBase) { countedModule = moduleBase; }

static bool fromCountedModule()
{
    if (countedModule == nullptr)
        return true;
    if (inFilter)
        return false; // what the look-up itself allocates
    inFilter = true;
    void* frames[64];
    const int depth = backtrace (frames, 64);
    bool found = false;
    for (int i = 1; i < depth && ! found; ++i)
    {
        Dl_info info {};
        found = dladdr (frames[i], &info) != 0 && info.dli_fbase == countedModule;
    }
    inFilter = false;
    return found;
}

static void trace (const char* what, std::size_t size)
{
    if (! tracing || inTrace)
        return;
    inTrace = true; // backtrace() may allocate the first time it runs
    char line[96];
    const int length = std::snprintf (line, sizeof (line), "-- %s %zu bytes\n", what, size);
    if (length > 0)
        (void) ! write (2, line, (size_t) length);
    void* frames[32];
    backtrace_symbols_fd (frames, backtrace (frames, 32), 2);
    inTrace = false;
}

static void countAllocation (const char* what, std::size_t size)
{
    if (! fromCountedModule())
        return;
    ++allocationCount;
    trace (what, size);
}

static void countRelease (const void* p)
{
    if (p == nullptr || ! fromCountedModule())
        return;
    ++releaseCount;
    trace ("release", 0);
}

// JUCE's containers allocate through malloc, so the C allocator is counted too. The sanitizer
// build owns it; there only the C++ operators are counted.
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
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countAllocation ("malloc", size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation ("calloc", count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countAllocation ("realloc", size);
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation ("memalign", size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation ("aligned_alloc", size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation ("posix_memalign", size);
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        countAllocation ("valloc", size);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        countAllocation ("pvalloc", size);
        return __libc_pvalloc (size);
    }

    void free (void* p)
    {
        countRelease (p);
        __libc_free (p);
    }
}

// Locks taken by the program's own code (JUCE is compiled into it) come through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> real { nullptr };
    Lock lock = real.load (std::memory_order_acquire);
    if (lock == nullptr)
    {
        lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        real.store (lock, std::memory_order_release);
    }
    const auto* address = reinterpret_cast<const char*> (mutex);
    const bool ignored = address >= ignoredLocksBegin && address < ignoredLocksBegin + ignoredLocksSize;
    if (! ignored && fromCountedModule())
    {
        ++lockCount;
        trace ("lock", 0);
    }
    return lock (mutex);
}

bool locksCounted() { return true; }

static void* rawAllocate (std::size_t size) { return __libc_malloc (size); }
static void* rawAllocateAligned (std::size_t alignment, std::size_t size) { return __libc_memalign (alignment, size); }
static void rawRelease (void* p) { __libc_free (p); }
#else
bool locksCounted() { return false; }

static void* rawAllocate (std::size_t size) { return std::malloc (size); }
static void* rawAllocateAligned (std::size_t alignment, std::size_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
static void rawRelease (void* p) { std::free (p); }
#endif

//==============================================================================
static void* allocate (std::size_t size, const char* what)
{
    countAllocation (what, size);
    return rawAllocate (size == 0 ? 1 : size);
}

static void* allocateAligned (std::size_t size, std::align_val_t alignment, const char* what)
{
    countAllocation (what, size);
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    return rawAllocateAligned (a, size == 0 ? a : size);
}

static void release (void* p)
{
    countRelease (p);
    if (p != nullptr)
        rawRelease (p);
}

static void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new (std::size_t size) { return orThrow (allocate (size, "new")); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size, "new[]")); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, "new nothrow"); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, "new[] nothrow"); }
void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a, "aligned new")); }
void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a, "aligned new[]")); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a, "aligned new nothrow"); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a, "aligned new[] nothrow"); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
