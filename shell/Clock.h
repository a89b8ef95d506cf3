// The game's one clock: GLUT's elapsed milliseconds for the interval timing of the world
// objects and the HUD, and a nanosecond counter for the frame Timer. Tests hold it and move it.
#pragma once

#include <cstdint>

// Ticks of ClockTicks per second.
constexpr int64_t kClockTicksPerSecond = 1000000000;

// Milliseconds since GLUT started (GLUT_ELAPSED_TIME); while held, the held time in whole ms.
int ClockMs();
// Nanoseconds of a monotonic counter; while held, the held time in nanoseconds.
int64_t ClockTicks();

// Holds the clock at `ms` milliseconds: both readings give that time until ReleaseClock.
void HoldClock(double ms);
// Moves a held clock on by `ms` milliseconds; a running clock is left alone.
void MoveClock(double ms);
// Lets the clock run again on the real time sources.
void ReleaseClock();
