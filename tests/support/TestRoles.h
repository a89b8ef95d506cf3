// Child roles that only the test executables register: helpers that misbehave on purpose, so that
// the game's side of every unhappy path can be tried.
#pragma once

#include <cstddef>

#include "untrusted/HelperProcess.h"

extern const ChildRoleEntry kTestChildRoles[];
extern const std::size_t kTestChildRoleCount;

// What the "test-limits" role writes back: its own core-file limit, whether it is dumpable, and
// its out-of-memory score adjustment (-1001 when it cannot be read).
struct ChildLimitsReport {
  unsigned long long coreLimit;
  int dumpable;
  int oomScoreAdjust;
};
