// A stretch of the heap on 2 MB pages, for processes that fill a large part of it at once.
#pragma once

#include <cstddef>

// Grows the heap's free top by about `bytes` of address space in one step and asks the kernel
// for transparent huge pages on it ("madvise" mode): one fault then brings in 2 MB instead of
// 4 KB, and on a virtual machine every fault is a trip to the host. Nothing is touched: pages
// still come as they are first used. Growth of the heap after the stretch keeps small pages, so
// the stretch should cover what the process is about to allocate. `laterGrowth` is the padding
// of every later growth. The caller makes 31 MB blocks come from the heap first (M_MMAP_THRESHOLD
// of 32 MB, or M_MMAP_MAX of 0). Where no huge pages are offered the advice is ignored; a heap
// that cannot grow in place (its blocks then come from mappings) is left as it is.
void ReserveHugePageHeap(std::size_t bytes, std::size_t laterGrowth);
