// The heap's huge-page stretch: one block grows the heap, the advice covers what it grew by.
#include "untrusted/HugePageHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
constexpr std::uintptr_t kHugePage = 2 * kMegabyte;
// The block that makes the heap grow: below glibc's largest mmap threshold (32 MB), so that it
// comes from the heap once the caller has raised the threshold above it or turned mappings off.
constexpr std::size_t kGrowingBlock = 31 * kMegabyte;

}  // namespace

void ReserveHugePageHeap(std::size_t bytes, std::size_t laterGrowth) {
  // The block grows the heap by itself plus the padding, to the whole stretch; the advice covers
  // the heap from the block to its end, which goes back to the heap's free top at once.
  const std::size_t padding = bytes > kGrowingBlock ? bytes - kGrowingBlock : 0;
  mallopt(M_TOP_PAD, static_cast<int>(padding));
  void* block = std::malloc(kGrowingBlock);
  mallopt(M_TOP_PAD, static_cast<int>(laterGrowth));
  if (block == nullptr) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (start < end && first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  std::free(block);
}
