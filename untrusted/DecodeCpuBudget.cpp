// The start-up's shared CPU budget for image decoding, read from /proc.
#include "untrusted/DecodeCpuBudget.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

double ProcessCpuSeconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // The command name in parentheses may hold anything; the fields count from its last ')'.
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0, system = 0;
  if (end == nullptr ||
      std::sscanf(end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
    return -1;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void DecodeCpuBudget::Start(double seconds) {
  counting_ = true;
  seconds_ = seconds;
  used_.clear();
}

void DecodeCpuBudget::Stop() {
  counting_ = false;
  used_.clear();
}

void DecodeCpuBudget::Note(pid_t pid) {
  if (!counting_ || pid <= 0) return;
  const double seconds = ProcessCpuSeconds(pid);
  double& seen = used_[pid];
  if (seconds > seen) seen = seconds;
}

double DecodeCpuBudget::Used() const {
  double total = 0;
  for (const auto& entry : used_) total += entry.second;
  return total;
}
