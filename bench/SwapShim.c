// Frame-timing shim for the benchmarks, loaded with LD_PRELOAD: wraps glutSwapBuffers and writes
// one steady-clock timestamp (nanoseconds, CLOCK_MONOTONIC) per buffer swap to the file named by
// VOIDRUN_SWAP_LOG. The game itself is not changed.
//
// The first line is "first_frame_ms <ms>": the time from the launch to the end of the first swap.
// The launch time is VOIDRUN_LAUNCH_US (microseconds of the real-time clock, as bash's
// $EPOCHREALTIME gives it, taken just before exec); without it, the shim's own load time.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int logFd = -1;
static int swaps = 0;
static double launchRealtimeUs = 0.0;
static void (*realSwap)(void) = NULL;

static long long NowNs(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

__attribute__((constructor)) static void OpenLog(void) {
  const char* path = getenv("VOIDRUN_SWAP_LOG");
  const char* launch = getenv("VOIDRUN_LAUNCH_US");
  launchRealtimeUs = NowNs(CLOCK_REALTIME) / 1000.0;
  if (launch != NULL && launch[0] != '\0') {
    // $EPOCHREALTIME may use a decimal comma in some locales.
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%s", launch);
    for (char* p = buffer; *p; ++p) {
      if (*p == ',') *p = '.';
    }
    launchRealtimeUs = strtod(buffer, NULL) * 1e6;
  }
  if (path != NULL && path[0] != '\0') {
    logFd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  }
}

// One write per frame: the log stays complete however the game ends.
static void Record(void) {
  if (logFd < 0) return;
  char line[64];
  int n;
  if (swaps == 0) {
    const double ms = (NowNs(CLOCK_REALTIME) / 1000.0 - launchRealtimeUs) / 1000.0;
    n = snprintf(line, sizeof line, "first_frame_ms %.1f\n", ms);
    if (write(logFd, line, (size_t)n) < 0) return;
  }
  n = snprintf(line, sizeof line, "%lld\n", NowNs(CLOCK_MONOTONIC));
  if (write(logFd, line, (size_t)n) < 0) return;
  ++swaps;
}

void glutSwapBuffers(void) {
  if (realSwap == NULL) {
    realSwap = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
    if (realSwap == NULL) {
      fprintf(stderr, "swap shim: glutSwapBuffers not found\n");
      abort();
    }
  }
  realSwap();
  Record();
}
