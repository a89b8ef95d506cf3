// The full-screen window: game mode or a stand-in window, the stand-in's keyboard focus, and
// closing the window with the desktop's video mode and focus given back.
#include "shell/Screen.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "shell/Startup.h"

namespace {

// Set when the X server refuses a request while game mode is entered (a video mode that the
// server lists but cannot switch to answers with BadValue, which would otherwise end the game).
bool modeSwitchRefused = false;
// The stand-in window still has to take the keyboard focus; tries left before giving up.
bool focusPending = false;
int focusTriesLeft = 0;

int RecordXError(Display*, XErrorEvent*) {
  modeSwitchRefused = true;
  return 0;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A window manager is the one client that selects substructure redirection on the root window.
bool WindowManagerRunning(Display* display) {
  XWindowAttributes root;
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root)) return false;
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// freeglut draws straight into its X window, so the current drawable is the window itself.
Window CurrentWindow() { return static_cast<Window>(glXGetCurrentDrawable()); }

// Without a window manager nobody gives a new window the keyboard focus, and after game mode
// was left (its window had the focus with "revert to none") no window at all has it: the
// stand-in window takes it itself. True once the focus is ours or a window manager handles it.
bool TakeKeyboardFocus() {
  Display* display = glXGetCurrentDisplay();
  Window window = CurrentWindow();
  if (display == nullptr || window == 0) return false;
  if (WindowManagerRunning(display)) return true;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.map_state != IsViewable) return false;  // focusing it would be refused
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  XSetErrorHandler(previous);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == window;
}

}  // namespace

// Game mode switches the screen's video mode. Where that is impossible (servers without video
// modes, such as Xvfb, or a mode the server refuses) an ordinary window made full screen stands
// in for it, so that a GL context exists before GLEW is initialised.
void OpenFullScreenWindow() {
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
  if (Display* display = glXGetCurrentDisplay()) XSync(display, False);
  focusTriesLeft = 1000;  // a window not viewable after that many frames never will be
  focusPending = !TakeKeyboardFocus();
}

void KeepKeyboardFocus() {
  if (!focusPending) return;
  focusPending = !TakeKeyboardFocus() && --focusTriesLeft > 0;
}

void LeaveFullScreen() {
  if (!glutGet(GLUT_INIT_STATE) || !glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) return;
  // The software renderer's worker threads may still be drawing the last frame: its context is
  // destroyed with the game-mode window only once they are done.
  glFinish();
  glutLeaveGameMode();
  // Sent now: the process may be ended at any moment from here on (a second signal).
  if (Display* display = glXGetCurrentDisplay()) XSync(display, False);
}

void ReturnKeyboardFocus() {
  if (!glutGet(GLUT_INIT_STATE)) return;
  Display* display = glXGetCurrentDisplay();
  Window window = CurrentWindow();
  if (display != nullptr && window != 0 && !WindowManagerRunning(display)) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Our window goes, and with it the focus; without this the next program's window is deaf.
    if (focus == window) XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
  }
}

void CloseFullScreenWindow() {
  if (!glutGet(GLUT_INIT_STATE)) return;
  ReturnKeyboardFocus();
  if (glutGetWindow() != 0) glFinish();
  // freeglut would otherwise close its window and display from an exit handler, after the GL
  // driver's own libraries have run their exit-time destructors.
  glutExit();
}
