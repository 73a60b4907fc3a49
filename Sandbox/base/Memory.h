#pragma once
// What the sandbox asks of the allocator of the process it runs in: the C library's, or jemalloc
// where the program is linked with it (kestro-sandbox is, where the build finds it).

#include <cstddef>

namespace sandbox {

// Has blocks of `bytes` or more mapped on their own and unmapped when freed, where the allocator
// needs telling: the C library's raises that size once the first such block is freed.
void mapLargeBlocksApart(size_t bytes);
// Gives the pages of freed blocks back to the system: what a large body or a picture's decoder
// left, or what the workers' heaps hold after a flood.
void giveBackFreeMemory();
// Hands what the calling thread's allocator keeps for its own next allocations back to the heap the
// threads share, where the allocator keeps such caches: a worker about to wait for its client holds
// none of it meanwhile. A thousand workers each waiting for a trickling upload held 200 MB so.
void releaseThreadCache();

} // namespace sandbox
