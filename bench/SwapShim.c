// Frame-timing shim for the benchmarks, loaded with LD_PRELOAD: wraps glutSwapBuffers and writes
// one steady-clock timestamp (nanoseconds, CLOCK_MONOTONIC) per buffer swap to the file named by
// VOIDRUN_SWAP_LOG. The game itself is not changed.
//
// The first line is "first_frame_ms <ms>": the time from the launch to the end of the first swap.
// The launch time is VOIDRUN_LAUNCH_US (microseconds of the real-time clock, as bash's
// $EPOCHREALTIME gives it, taken just before exec); without it, the shim's own load time.
//
// Fill floor (VOIDRUN_FILL_FLOOR=<trigger file>): each frame's pixel work is logged as
// "pixels <fragments shaded> <pixels copied>" (a pipeline-statistics query, and the sizes of the
// copies into textures). Once the trigger file exists, the shim draws the mean pixel work of the
// last frames as plain full-window textured quads, right after a swap, and logs
// "fill_floor_ms <median of 5 timings> pixels <count>": the time the renderer needs for the
// frame's pixel count alone.
#define _GNU_SOURCE
#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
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
    // The game's helper processes inherit the preload: without the name they log nothing, and a
    // helper started after the first frame cannot truncate the game's log.
    unsetenv("VOIDRUN_SWAP_LOG");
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

#define FRAGMENT_SHADER_INVOCATIONS 0x82F4
enum { kFloorWindow = 30, kFloorTimings = 5, kFloorTexture = 512 };

static const char* floorTrigger = NULL;
static int floorDone = 0;
static GLuint query = 0;
static int queryRunning = 0;
static double copiedPixels = 0.0;  // copied into textures since the query began
static double recentPixels[kFloorWindow];
static int recentCount = 0;
static void (*genQueries)(GLsizei, GLuint*);
static void (*beginQuery)(GLenum, GLuint);
static void (*endQuery)(GLenum);
static void (*getQueryObjectui64v)(GLuint, GLenum, GLuint64*);
static void (*useProgram)(GLuint);
static void (*activeTexture)(GLenum);

static void* GlProc(const char* name) {
  return (void*)glXGetProcAddressARB((const GLubyte*)name);
}

static int FloorWanted(void) {
  if (floorTrigger == NULL) {
    const char* path = getenv("VOIDRUN_FILL_FLOOR");
    floorTrigger = path != NULL ? path : "";
  }
  return floorTrigger[0] != '\0';
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                         GLint y, GLsizei width, GLsizei height) {
  static void (*real)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei) = NULL;
  if (real == NULL) {
    real = (void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei))dlsym(
        RTLD_NEXT, "glCopyTexSubImage2D");
  }
  copiedPixels += (double)width * height;
  real(target, level, xoffset, yoffset, x, y, width, height);
}

void glCopyTexImage2D(GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border) {
  static void (*real)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint) = NULL;
  if (real == NULL) {
    real = (void (*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint))dlsym(
        RTLD_NEXT, "glCopyTexImage2D");
  }
  copiedPixels += (double)width * height;
  real(target, level, format, x, y, width, height, border);
}

// Ends this frame's query and logs its pixel work.
static void EndFramePixels(void) {
  if (!queryRunning) return;
  endQuery(FRAGMENT_SHADER_INVOCATIONS);
  queryRunning = 0;
  GLuint64 fragments = 0;
  getQueryObjectui64v(query, GL_QUERY_RESULT, &fragments);
  recentPixels[recentCount % kFloorWindow] = (double)fragments + copiedPixels;
  ++recentCount;
  if (logFd >= 0) {
    char line[96];
    int n = snprintf(line, sizeof line, "pixels %llu %.0f\n", (unsigned long long)fragments,
                     copiedPixels);
    if (write(logFd, line, (size_t)n) < 0) return;
  }
}

static void BeginFramePixels(void) {
  if (genQueries == NULL) {
    genQueries = (void (*)(GLsizei, GLuint*))GlProc("glGenQueries");
    beginQuery = (void (*)(GLenum, GLuint))GlProc("glBeginQuery");
    endQuery = (void (*)(GLenum))GlProc("glEndQuery");
    getQueryObjectui64v = (void (*)(GLuint, GLenum, GLuint64*))GlProc("glGetQueryObjectui64v");
    useProgram = (void (*)(GLuint))GlProc("glUseProgram");
    activeTexture = (void (*)(GLenum))GlProc("glActiveTexture");
    if (genQueries == NULL || beginQuery == NULL || endQuery == NULL ||
        getQueryObjectui64v == NULL || useProgram == NULL || activeTexture == NULL) {
      floorTrigger = "";
      return;
    }
    genQueries(1, &query);
  }
  copiedPixels = 0.0;
  beginQuery(FRAGMENT_SHADER_INVOCATIONS, query);
  queryRunning = 1;
}

static double NowMs(void) { return NowNs(CLOCK_MONOTONIC) / 1e6; }

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

// Draws `pixels` as full-window textured quads (the last one only partly), timed with a finish
// before and after; the game's GL state is saved and put back.
static void MeasureFloor(void) {
  const int frames = recentCount < kFloorWindow ? recentCount : kFloorWindow;
  if (frames == 0) return;
  double pixels = 0.0;
  for (int i = 0; i < frames; ++i) pixels += recentPixels[i];
  pixels /= frames;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const double width = viewport[2], height = viewport[3];
  if (width <= 0 || height <= 0) return;

  GLint program = 0, texture = 0, unit = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  activeTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  useProgram(0);
  static GLuint floorTexture = 0;
  if (floorTexture == 0) {
    static unsigned char texels[kFloorTexture * kFloorTexture * 3];
    for (int i = 0; i < kFloorTexture * kFloorTexture * 3; ++i) texels[i] = (unsigned char)(i * 7);
    glGenTextures(1, &floorTexture);
    glBindTexture(GL_TEXTURE_2D, floorTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kFloorTexture, kFloorTexture, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, texels);
  }
  glBindTexture(GL_TEXTURE_2D, floorTexture);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const double quads = pixels / (width * height);
  double timings[kFloorTimings];
  for (int t = 0; t < kFloorTimings; ++t) {
    glFinish();
    const double start = NowMs();
    glBegin(GL_QUADS);
    for (double left = quads; left > 0.0; left -= 1.0) {
      const float top = left >= 1.0 ? 1.0f : (float)left;
      glTexCoord2f(0.0f, 0.0f);
      glVertex2f(0.0f, 0.0f);
      glTexCoord2f(1.0f, 0.0f);
      glVertex2f(1.0f, 0.0f);
      glTexCoord2f(1.0f, top);
      glVertex2f(1.0f, top);
      glTexCoord2f(0.0f, top);
      glVertex2f(0.0f, top);
    }
    glEnd();
    glFinish();
    timings[t] = NowMs() - start;
  }
  qsort(timings, kFloorTimings, sizeof timings[0], CompareDoubles);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  activeTexture((GLenum)unit);
  useProgram((GLuint)program);
  if (logFd >= 0) {
    char line[96];
    int n = snprintf(line, sizeof line, "fill_floor_ms %.3f pixels %.0f\n",
                     timings[kFloorTimings / 2], pixels);
    if (write(logFd, line, (size_t)n) < 0) return;
  }
}

void glutSwapBuffers(void) {
  if (realSwap == NULL) {
    realSwap = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
    if (realSwap == NULL) {
      fprintf(stderr, "swap shim: glutSwapBuffers not found\n");
      abort();
    }
  }
  const int floorWanted = FloorWanted();
  if (floorWanted) EndFramePixels();
  realSwap();
  Record();
  if (!floorWanted) return;
  if (!floorDone && swaps % 10 == 0) {
    struct stat trigger;
    if (stat(floorTrigger, &trigger) == 0) {
      floorDone = 1;
      MeasureFloor();
    }
  }
  BeginFramePixels();
}
