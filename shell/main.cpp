// Entry point of the game: settings, the full-screen window, GLEW, the callbacks, the main loop,
// and the points where a termination signal is acted on.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "untrusted/HelperRoles.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/ModelImport.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ShaderVetting.h"
#include "untrusted/TextureCost.h"
#include "engine/SoundSystem.h"
#include "shell/FrameLoop.h"
#include "shell/Heap.h"
#include "shell/Keyboard.h"
#include "shell/Screen.h"
#include "shell/Signals.h"
#include "shell/Startup.h"
#include "world/ImageFiles.h"
#include "world/ModelFiles.h"
#include "world/ShaderFiles.h"
#include "world/ShippedShaders.h"

// A recorded SIGTERM, SIGINT or SIGHUP ends the game here, through the normal shut-down.
static void ExitIfSignalled() {
  if (int number = PendingExitSignal()) ShutDown(128 + number);
}

// Work that the first menu frame need not wait for, run once it is on the screen: every shader
// program is made by then, so the checks' draws go ahead (and the children no longer needed go),
// and the asteroid's model, first needed in play, is imported while the menu shows (its helper's
// start, 5-10 ms, and its CPU no longer share the start-up with the first frame's drawing).
static void AfterFirstFrame() {
  StartModelImports(&kGameModelFiles[1], 1);
  StopShaderVetting();
}

// Idle and display callback: the signal check, the stand-in window's focus and the collection of
// finished helper processes (model imports, shader checks) run every frame, in every game state,
// before the frame itself.
static void RunFrame() {
  static bool firstFrameShown = false;
  ExitIfSignalled();
  KeepKeyboardFocus();
  CollectModelImports();
  CollectShaderVetting();
  DrawFrame();
  if (!firstFrameShown) {
    firstFrameShown = true;
    AfterFirstFrame();
  }
}

int main(int argc, char** argv) {
  // The game's helper processes end here.
  RunChildRoleIfAsked(argc, argv, kGameChildRoles, kGameChildRoleCount);
  PrepareProcessForHelpers();
  InstallExitSignalHandlers();
  snd::DisableSessionBusLaunch();
  ReadSettings();
  // The helper processes start now, so that their start-up, the decoding of the start-up's images
  // and the checks of any shader file that is not the game's own overlap the game's own start-up.
  const std::size_t renderTargets = TextureBytes(kPortalTargetSide, kPortalTargetSide, 3, false) +
                                    TextureBytes(kBlurTargetSide, kBlurTargetSide, 3, false);
  StartImageDecoding(kStartupImageFiles, sizeof kStartupImageFiles / sizeof kStartupImageFiles[0], renderTargets);
  constexpr std::size_t kPairCount = sizeof kGameShaderFiles / sizeof kGameShaderFiles[0];
  TrustShippedShaders(kGameShaderFiles, kPairCount, kShippedShaderSources, kShippedShaderSourceCount);
  StartShaderVetting(kGameShaderFiles, kPairCount);
  StartModelImports(&kGameModelFiles[0], 1);  // the ship's, loaded during start-up
  // After the helpers, which are forks of the game so far: they keep the usual heap.
  PrepareHeapForLoading();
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
  ExitIfSignalled();

  glutReshapeFunc(Reshape);
  glutIdleFunc(RunFrame);
  glutDisplayFunc(RunFrame);
  glutMainLoop();
  return 0;
}
