// The game's one clock: the real time sources, or a held time that tests move by hand.
#include "shell/Clock.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cmath>

namespace {

bool held = false;
int64_t heldTicks = 0;  // nanoseconds

int64_t MsToTicks(double ms) { return static_cast<int64_t>(std::llround(ms * 1e6)); }

}  // namespace

int ClockMs() {
  if (held) return static_cast<int>(heldTicks / 1000000);
  // freeglut answers GLUT_ELAPSED_TIME also before glutInit.
  return glutGet(GLUT_ELAPSED_TIME);
}

int64_t ClockTicks() {
  if (held) return heldTicks;
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  using std::chrono::steady_clock;
  return static_cast<int64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void HoldClock(double ms) {
  held = true;
  heldTicks = MsToTicks(ms);
}

void MoveClock(double ms) {
  if (held) heldTicks += MsToTicks(ms);
}

void ReleaseClock() { held = false; }
