// Test support, linked into every unit test executable: under CI (support/Ci.h) a missing GL
// context fails the test that asked for it instead of letting it pass by skipping.
#include <gtest/gtest.h>

#include "support/Ci.h"
#include "support/GlContext.h"

namespace {

void FailUnderCi(const char* why) {
  // Fatal, so that a fixture whose SetUp asked does not go on into its test body.
  if (RunningInCi()) FAIL() << "CI needs a GL context: " << why;
}

struct InstallHook {
  InstallHook() { onGlContextMissing = FailUnderCi; }
} installHook;

}  // namespace
