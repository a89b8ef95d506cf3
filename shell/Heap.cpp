// The heap's set-up for the start-up's large allocations.
#include "shell/Heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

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
constexpr std::uintptr_t kHugePage = 2 * kMegabyte;

}  // namespace

void PrepareHeapForLoading() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeTop));
  // One block just under the threshold grows the heap by the whole stretch; the advice covers
  // the heap from that block to its end, which goes back to the heap's free top at once. Only
  // address space is taken: pages still come as they are first touched.
  mallopt(M_TOP_PAD, static_cast<int>(kHugePageStretch - kLargestHeapBlock));
  void* block = std::malloc(kLargestHeapBlock - kMegabyte);
  mallopt(M_TOP_PAD, static_cast<int>(kGrowthStep));
  if (block == nullptr) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  // A heap that could not grow in place hands out a mapping instead; that one is left as it is.
  if (start < end && first < end) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  std::free(block);
}
