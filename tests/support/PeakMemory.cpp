// Test support: the process's peak resident memory as the kernel counts it.
#include "support/PeakMemory.h"

#include <sys/resource.h>

long PeakResidentMegabytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_maxrss / 1024;  // Linux reports kilobytes
}
