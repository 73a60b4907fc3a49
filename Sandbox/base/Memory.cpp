#include "Sandbox/base/Memory.h"

#include <cstdint>
#include <dlfcn.h>
#include <malloc.h>

namespace sandbox {

namespace {
// jemalloc's control call, when jemalloc serves the process; looked up rather than linked, as the
// same code runs in programs on the C library's allocator (the app embedding the sandbox). jemalloc
// keeps the pages of freed blocks for reuse, for seconds after the last use and only while it is
// being called, and the C library's trim knows nothing of them.
using Mallctl = int (*)(const char* name, void* old, size_t* oldSize, void* value, size_t size);

Mallctl memoryMallctl()
{
    static const auto found = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
    return found;
}
} // namespace

void mapLargeBlocksApart(size_t bytes)
{
    if (!memoryMallctl())
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

void giveBackFreeMemory()
{
    // Arena 4096 stands for all of them (MALLCTL_ARENAS_ALL): the workers allocate from several.
    if (auto mallctl = memoryMallctl())
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    else
        malloc_trim(0);
}

void releaseThreadCache()
{
    auto mallctl = memoryMallctl();
    if (!mallctl)
        return;
    // The thread's counts of bytes allocated and freed: a body read in many waits flushes again only
    // when something came or went in between (its pieces are read into buffers already held).
    thread_local uint64_t* allocated = nullptr;
    thread_local uint64_t* freed = nullptr;
    thread_local uint64_t flushedAt[2] = { ~uint64_t(0), ~uint64_t(0) };
    if (!allocated) {
        size_t size = sizeof allocated;
        if (mallctl("thread.allocatedp", &allocated, &size, nullptr, 0) != 0
            || mallctl("thread.deallocatedp", &freed, &size, nullptr, 0) != 0)
            allocated = freed = nullptr;
    }
    if (allocated && *allocated == flushedAt[0] && *freed == flushedAt[1])
        return;
    mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    if (allocated) {
        flushedAt[0] = *allocated;
        flushedAt[1] = *freed;
    }
}

} // namespace sandbox
