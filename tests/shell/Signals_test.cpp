// The exit-signal handlers: the first signal is only recorded, a second one ends the process
// with 128 + its number. Each case runs in a child process (death test).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "shell/Signals.h"

namespace {

// Child's exit codes when a step goes wrong; none of them is 128 + a signal number.
const int kNotRecordedAtStart = 3;
const int kFirstNotRecorded = 4;
const int kSecondIgnored = 5;

[[noreturn]] void RaiseTwice(int first, int second) {
  InstallExitSignalHandlers();
  if (PendingExitSignal() != 0) _exit(kNotRecordedAtStart);
  raise(first);  // handled before raise returns: the process goes on
  if (PendingExitSignal() != first) _exit(kFirstNotRecorded);
  raise(second);
  _exit(kSecondIgnored);
}

TEST(ExitSignals, FirstIsRecordedSecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first, second;
  };
  for (Case c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGHUP, SIGHUP},
                 Case{SIGTERM, SIGINT}, Case{SIGHUP, SIGTERM}}) {
    SCOPED_TRACE(testing::Message() << "signals " << c.first << " then " << c.second);
    EXPECT_EXIT(RaiseTwice(c.first, c.second), testing::ExitedWithCode(128 + c.second), "");
  }
}

}  // namespace
