// What finishing the GL work costs a frame, loaded into the unchanged game with LD_PRELOAD: in
// alternating blocks of VOIDRUN_FINISH_BLOCK frames (default 4) glFinish runs ("on") or returns
// at once ("off"), and each buffer swap writes "<ns of the real-time clock> <on|off> <glFinish
// calls in the frame>" to the file VOIDRUN_FINISH_LOG. Blocks within one run share the machine's
// load, so their medians compare a frame with and without the finishes.
#define _GNU_SOURCE
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static FILE* logFile = NULL;
static long frame = 0;
static long block = 4;
static int finishes = 0;

static int FinishOn(void) { return (frame / block) % 2 == 0; }

static double NowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1e9 + now.tv_nsec;
}

void glFinish(void) {
  static void (*realFinish)(void) = NULL;
  if (realFinish == NULL) realFinish = (void (*)(void))dlsym(RTLD_NEXT, "glFinish");
  ++finishes;
  if (FinishOn() && realFinish != NULL) realFinish();
}

void glutSwapBuffers(void) {
  static void (*realSwap)(void) = NULL;
  if (realSwap == NULL) {
    realSwap = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
    const char* path = getenv("VOIDRUN_FINISH_LOG");
    const char* size = getenv("VOIDRUN_FINISH_BLOCK");
    if (path != NULL) logFile = fopen(path, "w");
    if (size != NULL && atol(size) > 0) block = atol(size);
  }
  if (realSwap != NULL) realSwap();
  const double now = NowNs();
  if (logFile != NULL) {
    fprintf(logFile, "%.0f %s %d\n", now, FinishOn() ? "on" : "off", finishes);
    fflush(logFile);
  }
  finishes = 0;
  ++frame;
}
