// The test-only child roles: one that sleeps, one that answers too much, one that answers junk,
// one that stops itself, one that crashes, one killed as from outside, one that spins under a CPU
// limit, one that reports its own limits, and one that reads until the game closes its end.
#include "support/TestRoles.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Waits until the game closes its end.
int DrainInput() {
  char byte;
  while (ReadFromParent(&byte, 1)) {
  }
  return 0;
}

int Sleep() {
  sleep(60);
  return 0;
}

int Flood() {
  const std::vector<char> bytes(4u << 20, 'x');
  return WriteToParent(bytes.data(), bytes.size()) ? 0 : 1;
}

// A model answer whose mesh count runs far past its bytes.
int Junk() {
  const unsigned char answer[] = {'V', 'R', 'M', 'I', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  return WriteToParent(answer, sizeof answer) ? 0 : 1;
}

int Stop() {
  raise(SIGSTOP);
  return DrainInput();
}

int Crash() { std::abort(); }

// Ends as a kill from outside the game (a user, the out-of-memory killer) would end it.
int Killed() {
  raise(SIGKILL);
  return 0;
}

// Spins under a CPU limit of one second more than it has used.
int Spin() {
  LimitChild(1, std::size_t{1} << 30);
  for (volatile unsigned long spin = 0;; spin = spin + 1) {
  }
}

int Limits() {
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  int adjust = -1001;
  if (FILE* file = std::fopen("/proc/self/oom_score_adj", "r")) {
    if (std::fscanf(file, "%d", &adjust) != 1) adjust = -1001;
    std::fclose(file);
  }
  const ChildLimitsReport report{static_cast<unsigned long long>(core.rlim_cur),
                                 prctl(PR_GET_DUMPABLE), adjust};
  return WriteToParent(&report, sizeof report) ? 0 : 1;
}

}  // namespace

const ChildRoleEntry kTestChildRoles[] = {
    {"test-sleep", Sleep}, {"test-flood", Flood}, {"test-junk", Junk},
    {"test-stop", Stop},   {"test-crash", Crash}, {"test-limits", Limits},
    {"test-drain", DrainInput}, {"test-killed", Killed}, {"test-spin", Spin},
};
const std::size_t kTestChildRoleCount = sizeof kTestChildRoles / sizeof kTestChildRoles[0];
