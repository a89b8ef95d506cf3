// Test support: peak resident memory from getrusage, reset through /proc/self/clear_refs.
#include "support/PeakMemory.h"

#include <sys/resource.h>

#include <cstdio>

long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

bool ResetPeakResident() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool written = std::fputs("5", f) >= 0;  // 5: reset the peak resident size
  return std::fclose(f) == 0 && written;
}
