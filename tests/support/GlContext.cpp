// Test support: one GL context per test process, on a GLUT window of the current X display.
#include "support/GlContext.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdlib>
#include <string>

void (*onGlContextMissing)(const char* why) = nullptr;

namespace {

int state = 0;            // 0 untried, 1 ready, -1 unavailable
std::string whyMissing;   // set with state -1

// Opens the window and GLEW; fills whyMissing on failure.
bool OpenContext(int width, int height) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    whyMissing = "no X display (DISPLAY is not set)";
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
  const GLenum glew = glewInit();
  if (glew != GLEW_OK) {
    whyMissing = std::string("GLEW failed: ") + reinterpret_cast<const char*>(glewGetErrorString(glew));
    return false;
  }
  glViewport(0, 0, width, height);
  return true;
}

}  // namespace

bool EnsureGlContext(int width, int height) {
  if (state == 0) state = OpenContext(width, height) ? 1 : -1;
  if (state == 1) return true;
  if (onGlContextMissing != nullptr) onGlContextMissing(whyMissing.c_str());
  return false;
}

void PushGamePerspective(bool identityView) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPerspective(45.0, 1.0, 0.1, 70000.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  if (identityView) glLoadIdentity();
}
