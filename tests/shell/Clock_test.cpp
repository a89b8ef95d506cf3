// The game clock: held for tests, both readings tell the same held time; released, it runs on
// the real time sources again.
#include "shell/Clock.h"

#include <gtest/gtest.h>

TEST(Clock, HeldBothReadingsFollowTheHeldTime) {
  const struct {
    double holdMs, moveMs;
    int ms;
    int64_t ticks;
  } cases[] = {
      {0.0, 0.0, 0, 0},
      {1000.0, 0.0, 1000, 1000000000},
      {1000.0, 16.5, 1016, 1016500000},    // whole milliseconds, truncated
      {99.9996, 0.0, 99, 99999600},
      {5000.0, 120000.0, 125000, 125000000000},
      {2147483.0, 0.0, 2147483, 2147483000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdMs);
    HoldClock(c.holdMs);
    MoveClock(c.moveMs);
    EXPECT_EQ(ClockMs(), c.ms);
    EXPECT_EQ(ClockTicks(), c.ticks);
    EXPECT_EQ(ClockMs(), c.ms) << "reading does not move a held clock";
  }
  ReleaseClock();
}

TEST(Clock, ReleasedItRunsAgainAndMovingItDoesNothing) {
  HoldClock(-123456.0);  // far from any real reading
  ReleaseClock();
  const int64_t t0 = ClockTicks();
  const int ms0 = ClockMs();
  MoveClock(1e9);  // ignored while running
  EXPECT_GE(ClockTicks(), t0);
  EXPECT_LT(ClockMs() - ms0, 1000000) << "not moved by a billion milliseconds";
  EXPECT_GT(t0, 0);
}
