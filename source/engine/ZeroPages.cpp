#include "ZeroPages.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define KAVEL_ZERO_PAGES_MAPPED 1
#endif

ZeroPages::ZeroPages (std::size_t size) : bytes (size)
{
    if (bytes == 0)
        return;

#ifdef KAVEL_ZERO_PAGES_MAPPED
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
    flags |= MAP_NORESERVE;
#endif
    void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (pages != MAP_FAILED)
    {
        memory = pages;
        mapped = true;
#ifdef MADV_NOHUGEPAGE
        // A first write makes one 4 KiB page resident, not a 2 MiB huge page of state that
        // the neighbouring voices may never use.
        madvise (pages, bytes, MADV_NOHUGEPAGE);
#endif
        return;
    }
#endif

    // Large blocks come as fresh zero pages from most allocators too.
    memory = std::calloc (bytes, 1);
    if (memory == nullptr)
        throw std::bad_alloc();
}

ZeroPages::~ZeroPages()
{
#ifdef KAVEL_ZERO_PAGES_MAPPED
    if (mapped)
    {
        munmap (memory, bytes);
        return;
    }
#endif
    std::free (memory);
}

std::size_t ZeroPages::residentBytes() const
{
#ifdef KAVEL_ZERO_PAGES_MAPPED
    if (mapped)
    {
        const auto page = (std::size_t) sysconf (_SC_PAGESIZE);
#ifdef __APPLE__
        std::vector<char> resident ((bytes + page - 1) / page);
#else
        std::vector<unsigned char> resident ((bytes + page - 1) / page);
#endif
        if (mincore (memory, bytes, resident.data()) == 0)
            return page * (std::size_t) std::count_if (resident.begin(), resident.end(), [] (auto p) { return (p & 1) != 0; });
    }
#endif
    return bytes;
}
