// The start-up's shared CPU budget for image decoding.
#include "untrusted/DecodeCpuBudget.h"

void DecodeCpuBudget::Start(double seconds) {
  counting_ = true;
  seconds_ = seconds;
  used_.clear();
}

void DecodeCpuBudget::Stop() {
  counting_ = false;
  used_.clear();
}

void DecodeCpuBudget::Note(pid_t pid, double cpuSeconds) {
  if (!counting_ || pid <= 0) return;
  // An unseen pid starts at 0. Readings are running totals, so the highest one stands instead of
  // being added: 2, 5, then -1 leaves 5.
  double& seen = used_[pid];
  if (cpuSeconds > seen) seen = cpuSeconds;
}

double DecodeCpuBudget::Used() const {
  double total = 0;
  for (const auto& entry : used_) total += entry.second;
  return total;
}
