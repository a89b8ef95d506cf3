// The heap's set-up for the start-up's large allocations.
#include "shell/Heap.h"

#include <malloc.h>

#include <cstddef>

#include "untrusted/HugePageHeap.h"

namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
// glibc's largest mmap threshold on 64-bit: a 2048x2048 RGBA texture (16 MB) stays below it.
constexpr std::size_t kLargestHeapBlock = 32 * kMegabyte;
// Each growth of the heap takes this much more than asked for.
constexpr std::size_t kGrowthStep = 64 * kMegabyte;
// The heap's first growth: the stretch on huge pages, as large as the texture total, since the
// GL driver's copies of the textures are most of what the start-up allocates. A 2048x2048
// texture with its mipmaps went up in 8-10 ms inside the stretch and in 55-60 ms beyond it.
constexpr std::size_t kHugePageStretch = 512 * kMegabyte;
// The heap gives memory back to the system only above this much free at its top.
constexpr std::size_t kKeptFreeTop = 512 * kMegabyte;

}  // namespace

void PrepareHeapForLoading() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeTop));
  ReserveHugePageHeap(kHugePageStretch, kGrowthStep);
}
