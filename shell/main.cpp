// Entry point of the game: settings, the full-screen window, GLEW, the callbacks, the main loop,
// and the points where a termination signal is acted on.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "engine/ChildRoles.h"
#include "engine/ModelImport.h"
#include "engine/Sandbox.h"
#include "engine/ShaderVetting.h"
#include "shell/FrameLoop.h"
#include "shell/Keyboard.h"
#include "shell/Screen.h"
#include "shell/Signals.h"
#include "shell/Startup.h"
#include "world/ModelFiles.h"
#include "world/ShaderFiles.h"

// A recorded SIGTERM, SIGINT or SIGHUP ends the game here, through the normal shut-down.
static void ExitIfSignalled() {
  if (int number = PendingExitSignal()) ShutDown(128 + number);
}

// Idle and display callback: the signal check, the stand-in window's focus and the collection of
// finished helper processes (model imports, shader checks) run every frame, in every game state,
// before the frame itself.
static void RunFrame() {
  ExitIfSignalled();
  KeepKeyboardFocus();
  CollectModelImports();
  CollectShaderVetting();
  DrawFrame();
  // Once the first menu frame shows, the start-up is over: the shader checks' draws go ahead.
  static bool startUpOver = false;
  if (!startUpOver) {
    startUpOver = true;
    StopShaderVetting();
  }
}

int main(int argc, char** argv) {
  // The game's helper processes end here.
  RunChildRoleIfAsked(argc, argv, kGameChildRoles, kGameChildRoleCount);
  InstallExitSignalHandlers();
  ReadSettings();
  // The helper processes start now, so that their start-up and the checks of the shipped shaders
  // overlap the game's own.
  StartShaderVetting(kGameShaderFiles, sizeof kGameShaderFiles / sizeof kGameShaderFiles[0]);
  StartModelImports(&kGameModelFiles[0], 1);  // the ship's, loaded during start-up
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowPosition(100, 100);
  glutInitWindowSize(320, 320);
  ExitIfSignalled();  // before the screen is switched
  OpenFullScreenWindow();
  windowWidth = glutGet(GLUT_SCREEN_WIDTH);
  windowHeight = glutGet(GLUT_SCREEN_HEIGHT);

  GLenum result = glewInit();
  if (result != GLEW_OK) {
    std::fprintf(stderr, "Error: %s\n", reinterpret_cast<const char*>(glewGetErrorString(result)));
    LeaveFullScreen();
    CloseFullScreenWindow();
    std::exit(1);
  }

  glutIgnoreKeyRepeat(0);
  glutKeyboardFunc(Keyboard);
  glutKeyboardUpFunc(KeyboardUp);
  glutSpecialFunc(SpecialKeys);
  glutSpecialUpFunc(SpecialKeysUp);

  glutWarpPointer(glutGet(GLUT_WINDOW_WIDTH) / 2, glutGet(GLUT_WINDOW_HEIGHT) / 2);
  glutSetCursor(GLUT_CURSOR_NONE);

  ExitIfSignalled();  // the loading below takes seconds
  InitGame();
  // The asteroid's model is loaded with the first asteroid in play: imported while the menu shows.
  StartModelImports(&kGameModelFiles[1], 1);
  ExitIfSignalled();

  glutReshapeFunc(Reshape);
  glutIdleFunc(RunFrame);
  glutDisplayFunc(RunFrame);
  glutMainLoop();
  return 0;
}
