// Test support: one GL context per test process, on a GLUT window of the current X display.
#pragma once

// Opens the window once (later calls reuse it) and initialises GLEW.
// Returns false when there is no display, so the caller can skip its test.
bool EnsureGlContext(int width = 256, int height = 256);

// Skips the current test when no GL context can be had.
#define REQUIRE_GL()                                   \
  do {                                                 \
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display"; \
  } while (0)
