// The frame timer and its table of scheduled callbacks.
#include "shell/Timer.h"

#include "shell/Clock.h"

Timer* timer = nullptr;

Timer::Timer() : frequency(1), now(0), last(0), frameSeconds(0.0), secondsPerTick(1.0), count(0) {
  for (int i = 0; i < kMaxEntries; ++i) ClearEntry(i);
}

Timer* Timer::Instance() {
  if (timer == nullptr) {
    timer = new Timer();
    timer->Init();
  }
  return timer;
}

void Timer::ClearEntry(int i) {
  functors[i] = nullptr;
  callKinds[i] = 0;
  arguments[i] = nullptr;
  elapsed[i] = -1.0;
  periods[i] = -1.0;
  active[i] = false;
}

void Timer::Init() {
  frequency = kClockTicksPerSecond;
  secondsPerTick = 1.0 / static_cast<double>(frequency);
  last = ClockTicks();
  count = 0;
  for (int i = 0; i < kMaxEntries; ++i) ClearEntry(i);
}

// Callbacks may add or remove entries while the walk runs, so the count is read afresh at
// every step. Elapsed time restarts at 0 after a firing: a long frame never causes catch-up.
// The tick difference is divided by the frequency rather than multiplied by secondsPerTick
// (1e-9 has no exact double), so a frame of 0.375 s measures exactly 0.375 s. A clock that
// steps back (a test holding the game clock after it ran) measures an empty frame, never a
// negative one that would move everything backwards.
void Timer::Update() {
  now = ClockTicks();
  frameSeconds =
      now > last ? static_cast<double>(now - last) / static_cast<double>(frequency) : 0.0;
  last = now;
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    elapsed[i] += frameSeconds;
    if (elapsed[i] > periods[i]) {
      elapsed[i] = 0.0;
      if (callKinds[i] == 0) {
        (*functors[i])();
      } else if (callKinds[i] == 1) {
        (*functors[i])(arguments[i]);
      }
    }
  }
}

int Timer::Find(TFunctor* functor) const {
  for (int i = 0; i < count; ++i) {
    if (functors[i] == functor) return i;
  }
  return -1;
}

bool Timer::Add(TFunctor* functor, double periodSeconds, int callKind) {
  if (count >= kMaxEntries) return false;  // table full: the entry is refused
  ClearEntry(count);
  functors[count] = functor;
  periods[count] = periodSeconds;
  callKinds[count] = callKind;
  ++count;
  return true;
}

void Timer::Remove(TFunctor* functor) {
  int i = Find(functor);
  if (i < 0) return;
  for (; i + 1 < count; ++i) {
    functors[i] = functors[i + 1];
    callKinds[i] = callKinds[i + 1];
    arguments[i] = arguments[i + 1];
    elapsed[i] = elapsed[i + 1];
    periods[i] = periods[i + 1];
    active[i] = active[i + 1];
  }
  --count;
  ClearEntry(count);
}

void Timer::Activate(TFunctor* functor) {
  int i = Find(functor);
  if (i >= 0) active[i] = true;
}

void Timer::Deactivate(TFunctor* functor) {
  int i = Find(functor);
  if (i >= 0) active[i] = false;
}

void Timer::SetArgument(TFunctor* functor, const char* argument) {
  int i = Find(functor);
  if (i >= 0) arguments[i] = argument;
}

void Timer::SetPeriod(TFunctor* functor, double seconds) {
  int i = Find(functor);
  if (i >= 0) periods[i] = seconds;
}
