// Test support: whether the tests run under continuous integration (environment CI set to
// anything but "", "0" or "false"), where a missing display or audio output is a failure.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0' && std::strcmp(ci, "0") != 0 &&
         std::strcmp(ci, "false") != 0;
}
