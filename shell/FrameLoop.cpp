// The frame loop: runs the timer, then shows a menu or an end screen, or computes and draws
// one frame of the game. The game state lives in the flags below.
#include "shell/FrameLoop.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstddef>

#include "engine/Camera.h"
#include "engine/ShaderRegistry.h"
#include "shell/Counters.h"
#include "shell/Hud.h"
#include "shell/Menus.h"
#include "shell/Startup.h"
#include "shell/Timer.h"
#include "world/Enterprise.h"
#include "world/World.h"

bool mainMenuShown = true;
bool pauseMenuShown = false;
bool playing = false;
bool destroyedScreenShown = false;
bool finishedScreenShown = false;
int pauseSelection = 0;
int mainSelection = 0;
bool buttonHighlighted[4] = {true, false, false, false};

bool keyHeldW = false;
bool keyHeldA = false;
bool keyHeldS = false;
bool keyHeldD = false;
bool keyHeldUp = false;
bool keyHeldDown = false;

bool showFps = false;
bool wireframe = false;
bool vboToggle = true;
bool cullingToggle = true;
bool environmentMapToggle = true;
bool radialBlurToggle = true;
int radialBlurSetting = 0;

namespace {

// Every flag, selection and toggle above. The game itself never goes back to its start: a new
// game keeps the menu selections and the render toggles. Tests do need that start, so it is
// taken from the values these globals had when the program started, never written out twice.
bool* const kFlags[] = {&mainMenuShown, &pauseMenuShown, &playing, &destroyedScreenShown,
                        &finishedScreenShown, &buttonHighlighted[0], &buttonHighlighted[1],
                        &buttonHighlighted[2], &buttonHighlighted[3], &keyHeldW, &keyHeldA,
                        &keyHeldS, &keyHeldD, &keyHeldUp, &keyHeldDown, &showFps, &wireframe,
                        &vboToggle, &cullingToggle, &environmentMapToggle, &radialBlurToggle};
int* const kNumbers[] = {&pauseSelection, &mainSelection, &radialBlurSetting};

struct StartValues {
  bool flags[sizeof kFlags / sizeof kFlags[0]];
  int numbers[sizeof kNumbers / sizeof kNumbers[0]];
};

// The globals above are constant-initialised, so they hold their start values before any
// dynamic initialisation runs, this one included.
StartValues TakeStartValues() {
  StartValues start{};
  for (std::size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i) start.flags[i] = *kFlags[i];
  for (std::size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i) {
    start.numbers[i] = *kNumbers[i];
  }
  return start;
}

const StartValues startValues = TakeStartValues();

}  // namespace

void ResetFrameLoopState() {
  for (std::size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i) {
    *kFlags[i] = startValues.flags[i];
  }
  for (std::size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i) {
    *kNumbers[i] = startValues.numbers[i];
  }
}

// The screens of the pause menu and the destroyed screen swap the buffers themselves and let
// the frame go on; the main menu and the finished screen end it.
void DrawFrame() {
  Timer::Instance()->Update();

  if (mainMenuShown) {
    glLoadIdentity();
    DrawMainMenu();
    return;
  }
  if (pauseMenuShown) DrawScreen(pauseSelection);
  if (shield < 1 || timeExpired) {
    DrawScreen(3);
    playing = false;
    destroyedScreenShown = true;
  }
  if (missionWon) {
    DrawScreen(4);
    playing = false;
    finishedScreenShown = true;
    return;
  }
  if (!playing) return;

  // The World's passes and its main view each begin with the sky box, which covers every pixel
  // they show: with a World only the depth needs clearing (in wireframe the box covers nothing).
  // The frame watchdog times the frame; programs that keep frames slow are dropped before the
  // next.
  BeginWatchedFrame();
  const bool boxCoversAll = world != nullptr && !wireframe;
  glClear(boxCoversAll ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  camera.ApplyView();
  float speed = 0.0f;
  float maxSpeed = 1.0f;
  if (world != nullptr) {
    world->Update();
    world->Draw();
    if (Enterprise* ship = dynamic_cast<Enterprise*>(world->GetEnterprise())) {
      speed = ship->currentSpeed;
      maxSpeed = ship->maxSpeed;
    }
  }
  if (!showdown) camera.DrawLensFlare();
  DrawHud(speed, maxSpeed, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
  if (showFps) DrawFps();
  glFlush();
  glutSwapBuffers();
  EndWatchedFrame();
}
