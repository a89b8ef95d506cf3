// Test support: one GL context per test process, on a GLUT window of the current X display.
#pragma once

// Opens the window once (later calls reuse it) and initialises GLEW. Returns false when there
// is no display or no usable GL, after calling onGlContextMissing (when set) with the reason.
bool EnsureGlContext(int width = 256, int height = 256);

// Called on every failed EnsureGlContext. The unit tests set it (support/CiChecks.cpp) so that
// under CI a test that wanted GL fails, even where it then skips; nullptr elsewhere.
extern void (*onGlContextMissing)(const char* why);

// Skips the current test when no GL context can be had (a failure under CI).
#define REQUIRE_GL()                                        \
  do {                                                      \
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display"; \
  } while (0)

// The game's projection for a square view (45 degrees, near 0.1, far 70000) on a pushed
// projection matrix, and a pushed model-view matrix, reset to identity unless `identityView` is
// false. The test pops both itself.
void PushGamePerspective(bool identityView = true);
