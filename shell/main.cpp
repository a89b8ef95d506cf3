// Entry point of the game: settings, the full-screen window, GLEW, the callbacks, the main loop.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "shell/FrameLoop.h"
#include "shell/Keyboard.h"
#include "shell/Startup.h"

// Set when the X server refuses a request while game mode is entered (a video mode that the
// server lists but cannot switch to answers with BadValue, which would otherwise end the game).
static bool modeSwitchRefused = false;

static int RecordXError(Display*, XErrorEvent*) {
  modeSwitchRefused = true;
  return 0;
}

// Game mode switches the screen's video mode. Where that is impossible (servers without video
// modes, such as Xvfb, or a mode the server refuses) an ordinary window made full screen stands
// in for it, so that a GL context exists before GLEW is initialised.
static void OpenFullScreenWindow() {
  glutGameModeString(gameModeString);
  XErrorHandler previous = XSetErrorHandler(RecordXError);
  int gameWindow = glutEnterGameMode();
  if (Display* display = glXGetCurrentDisplay()) XSync(display, False);
  XSetErrorHandler(previous);
  if (modeSwitchRefused && gameWindow != 0) glutLeaveGameMode();
  if (!modeSwitchRefused && gameWindow != 0 && glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) return;
  std::fprintf(stderr, "Game mode \"%s\" unavailable; using a full-screen window\n",
               gameModeString);
  // Opened over the whole screen already: without a window manager freeglut's full-screen
  // switch shifts the window by its initial position.
  glutInitWindowPosition(0, 0);
  glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
  glutCreateWindow("voidrun");
  glutFullScreen();
}

int main(int argc, char** argv) {
  ReadSettings();
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowPosition(100, 100);
  glutInitWindowSize(320, 320);
  OpenFullScreenWindow();
  windowWidth = glutGet(GLUT_SCREEN_WIDTH);
  windowHeight = glutGet(GLUT_SCREEN_HEIGHT);

  GLenum result = glewInit();
  if (result != GLEW_OK) {
    std::fprintf(stderr, "Error: %s\n", reinterpret_cast<const char*>(glewGetErrorString(result)));
    std::exit(1);
  }

  glutIgnoreKeyRepeat(0);
  glutKeyboardFunc(Keyboard);
  glutKeyboardUpFunc(KeyboardUp);
  glutSpecialFunc(SpecialKeys);
  glutSpecialUpFunc(SpecialKeysUp);

  glutWarpPointer(glutGet(GLUT_WINDOW_WIDTH) / 2, glutGet(GLUT_WINDOW_HEIGHT) / 2);
  glutSetCursor(GLUT_CURSOR_NONE);

  InitGame();

  glutReshapeFunc(Reshape);
  glutIdleFunc(DrawFrame);
  glutDisplayFunc(DrawFrame);
  glutMainLoop();
  return 0;
}
