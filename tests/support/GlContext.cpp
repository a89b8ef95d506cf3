// Test support: one GL context per test process, on a GLUT window of the current X display.
#include "support/GlContext.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdlib>

bool EnsureGlContext(int width, int height) {
  static int state = 0;  // 0 untried, 1 ready, -1 unavailable
  if (state != 0) return state == 1;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    state = -1;
    return false;
  }
  int argc = 1;
  char name[] = "voidrun-tests";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("voidrun-tests");
  glewExperimental = GL_TRUE;
  state = (glewInit() == GLEW_OK) ? 1 : -1;
  glViewport(0, 0, width, height);
  return state == 1;
}
