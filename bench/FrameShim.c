// Repeatable frames for picture comparisons, loaded into the unchanged game with LD_PRELOAD:
// the main thread's monotonic clock advances by a fixed step per buffer swap, keys come from a
// script at fixed frame numbers, and the back buffer is saved (binary PPM) at chosen frames.
//
// Frames are the main loop's: a picture the game shows while it loads (its main menu, before the
// loop starts) is no frame, and moves neither the clock nor the frame count.
// VOIDRUN_FRAME_MS: the virtual frame time in ms (default 33). VOIDRUN_SCRIPT: a file of lines
// "<frame> <action> [<argument>]", run after the swap that ends frame <frame> (from 1); those of
// frame 0 run before the game's first swap of all, so "0 shot" saves the first picture it shows:
//   key <ascii>  keyup <ascii>  special <glut key>  specialup <glut key>  (GLUT key callbacks)
//   shot <file.ppm>  (the back buffer of the next frame, read just before its swap)
//   say <word>  (the word as a line on the game's own standard output, among its lines)
//   step <ms>  (the virtual frame time from then on: fast-forward a long flight)
//   quit  (ends the process with 0 at once)
// The game's random source is its own generator and never seeded, so with the same clock and
// keys each run draws the same.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef void (*KeyboardFn)(unsigned char, int, int);
typedef void (*SpecialFn)(int, int, int);

enum { kMaxActions = 512, kPathSize = 256 };

struct Action {
  long frame;
  char verb[16];
  char argument[kPathSize];
};

static struct Action actions[kMaxActions];
static int actionCount = 0;
static int nextAction = 0;
static long frames = 0;  // swaps of the main loop so far
static int inMainLoop = 0;
static int swappedOnce = 0;
static long long stepNs = 33000000LL;
static long long startNs = 0;
static long long startRealUs = 0;
static long long virtualNs = 0;  // virtual time since the start
static char pendingShot[kPathSize];
static KeyboardFn keyboard, keyboardUp;
static SpecialFn special, specialUp;

static int (*realClockGettime)(clockid_t, struct timespec*);

static void LoadScript(void) {
  const char* ms = getenv("VOIDRUN_FRAME_MS");
  if (ms != NULL && atof(ms) > 0.0) stepNs = (long long)(atof(ms) * 1e6);
  const char* path = getenv("VOIDRUN_SCRIPT");
  if (path == NULL || path[0] == '\0') return;
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    fprintf(stderr, "frame shim: cannot read %s\n", path);
    exit(2);
  }
  char line[512];
  while (actionCount < kMaxActions && fgets(line, sizeof line, file) != NULL) {
    struct Action* a = &actions[actionCount];
    a->argument[0] = '\0';
    if (line[0] == '#' || sscanf(line, "%ld %15s %255s", &a->frame, a->verb, a->argument) < 2) {
      continue;
    }
    ++actionCount;
  }
  fclose(file);
}

__attribute__((constructor)) static void Start(void) {
  realClockGettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  struct timespec ts;
  realClockGettime(CLOCK_MONOTONIC, &ts);
  startNs = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
  realClockGettime(CLOCK_REALTIME, &ts);
  startRealUs = (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
  LoadScript();
}

// Only the game's own thread sees the virtual clock; the driver's and the sound threads keep
// the real one for their waits.
int clock_gettime(clockid_t clock, struct timespec* ts) {
  if ((clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW) &&
      syscall(SYS_gettid) == getpid()) {
    const long long ns = startNs + virtualNs;
    ts->tv_sec = (time_t)(ns / 1000000000LL);
    ts->tv_nsec = (long)(ns % 1000000000LL);
    return 0;
  }
  return realClockGettime(clock, ts);
}

// GLUT's elapsed time reads the time of day: the same virtual clock for the game's thread.
int gettimeofday(struct timeval* tv, void* zone) {
  (void)zone;
  long long us = startRealUs + virtualNs / 1000;
  if (syscall(SYS_gettid) != getpid()) {
    struct timespec ts;
    realClockGettime(CLOCK_REALTIME, &ts);
    us = (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
  }
  tv->tv_sec = (time_t)(us / 1000000LL);
  tv->tv_usec = (suseconds_t)(us % 1000000LL);
  return 0;
}

void glutKeyboardFunc(KeyboardFn fn) {
  void (*real)(KeyboardFn) = (void (*)(KeyboardFn))dlsym(RTLD_NEXT, "glutKeyboardFunc");
  keyboard = fn;
  real(fn);
}

void glutKeyboardUpFunc(KeyboardFn fn) {
  void (*real)(KeyboardFn) = (void (*)(KeyboardFn))dlsym(RTLD_NEXT, "glutKeyboardUpFunc");
  keyboardUp = fn;
  real(fn);
}

void glutSpecialFunc(SpecialFn fn) {
  void (*real)(SpecialFn) = (void (*)(SpecialFn))dlsym(RTLD_NEXT, "glutSpecialFunc");
  special = fn;
  real(fn);
}

void glutSpecialUpFunc(SpecialFn fn) {
  void (*real)(SpecialFn) = (void (*)(SpecialFn))dlsym(RTLD_NEXT, "glutSpecialUpFunc");
  specialUp = fn;
  real(fn);
}

// The back buffer as a binary PPM, top row first. Its size is the viewport in force at the
// swap, which every pass restores to the window's.
static void SaveBackBuffer(const char* path) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int width = viewport[2];
  const int height = viewport[3];
  if (width <= 0 || height <= 0) return;
  unsigned char* pixels = malloc((size_t)width * height * 3);
  if (pixels == NULL) return;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  FILE* file = fopen(path, "wb");
  if (file != NULL) {
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; --y) fwrite(pixels + (size_t)y * width * 3, 3, width, file);
    fclose(file);
  }
  free(pixels);
}

static void RunActions(void) {
  while (nextAction < actionCount && actions[nextAction].frame <= frames) {
    const struct Action* a = &actions[nextAction++];
    const int code = atoi(a->argument);
    if (strcmp(a->verb, "key") == 0 && keyboard != NULL) {
      keyboard((unsigned char)code, 0, 0);
    } else if (strcmp(a->verb, "keyup") == 0 && keyboardUp != NULL) {
      keyboardUp((unsigned char)code, 0, 0);
    } else if (strcmp(a->verb, "special") == 0 && special != NULL) {
      special(code, 0, 0);
    } else if (strcmp(a->verb, "specialup") == 0 && specialUp != NULL) {
      specialUp(code, 0, 0);
    } else if (strcmp(a->verb, "shot") == 0) {
      snprintf(pendingShot, sizeof pendingShot, "%s", a->argument);
    } else if (strcmp(a->verb, "say") == 0) {
      printf("%s\n", a->argument);
      fflush(stdout);
    } else if (strcmp(a->verb, "step") == 0 && atof(a->argument) > 0.0) {
      stepNs = (long long)(atof(a->argument) * 1e6);
    } else if (strcmp(a->verb, "quit") == 0) {
      fflush(NULL);
      _exit(0);
    }
  }
}

void glutMainLoop(void) {
  void (*real)(void) = (void (*)(void))dlsym(RTLD_NEXT, "glutMainLoop");
  inMainLoop = 1;
  real();
}

void glutSwapBuffers(void) {
  static void (*realSwap)(void) = NULL;
  if (realSwap == NULL) realSwap = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
  if (!swappedOnce) {
    swappedOnce = 1;
    RunActions();  // frame 0's
  }
  if (pendingShot[0] != '\0') {
    SaveBackBuffer(pendingShot);
    pendingShot[0] = '\0';
  }
  realSwap();
  if (!inMainLoop) return;
  ++frames;
  virtualNs += stepNs;
  RunActions();
}
