// The keyboard callbacks: game-state changes, menu selection, steering keys and render toggles.
// Every character key that does not end the program also reaches the World.
#include "shell/Keyboard.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include "engine/Camera.h"
#include "engine/SoundManager.h"
#include "shell/Counters.h"
#include "shell/FrameLoop.h"
#include "shell/Startup.h"
#include "world/Enterprise.h"
#include "world/World.h"

// Turns GLUT key events into changes of the shared flags, which DrawFrame reads to choose between
// a menu, an end screen and a game frame. Keyboard and SpecialKeys set the steering flags on a
// press, and KeyboardUp and SpecialKeysUp clear them on release. Settings the World needs are also
// passed on to it at once if it exists. The state flags do not exclude each other, so the order of
// the tests within a callback matters.
static void Play(const char* name) { SoundManager::Instance()->PlayByName(name); }
static void Pause(const char* name) { SoundManager::Instance()->Pause(name); }

// ResetGame has to refill the shield and clear timeExpired, or DrawFrame would show the destroyed
// screen again as soon as the main menu closed. It does not touch levelStartTime, which is
// therefore cleared here. Both music tracks are paused because the ship can be lost before or
// during the showdown.
static void NewGameFromDestroyedScreen() {
  mainMenuShown = true;
  playing = false;
  destroyedScreenShown = false;
  ResetGame();
  levelStartTime = 0.0f;
  cameraTranslation[0] = cameraTranslation[1] = cameraTranslation[2] = 0.0f;
  timeExpired = false;
  Pause("BACKGROUND_MUSIC");
  Pause("BACKGROUND_MUSIC2");
  Play("BRIDGE");
  showdown = false;
}

// Here it is the missionWon flag that ResetGame must clear, or DrawFrame would return to the
// finished screen after the main menu.
static void NewGameFromFinishedScreen() {
  finishedScreenShown = false;
  mainMenuShown = true;
  playing = false;
  destroyedScreenShown = false;
  ResetGame();
  levelStartTime = 0.0f;
  cameraTranslation[0] = cameraTranslation[1] = cameraTranslation[2] = 0.0f;
  Play("BRIDGE");  // the showdown music was paused when the mission was won
  timeExpired = false;
  showdown = false;
}

static void SetBlurPasses() {
  if (world != nullptr) world->blurPasses = radialBlurSetting;
}

void Keyboard(unsigned char key, int, int) {
  // 27 is Esc. It only opens the pause menu; pressing it again does nothing, and Enter on the
  // first entry resumes the game.
  if (key == 27 && !mainMenuShown && !destroyedScreenShown && !pauseMenuShown) {
    pauseMenuShown = true;
    playing = false;
    Play("BEEP2");
  }
  if (!pauseMenuShown && !mainMenuShown) {
    if (key == 'w') keyHeldW = true;
    if (key == 'a') keyHeldA = true;
    if (key == 's') keyHeldS = true;
    if (key == 'd') keyHeldD = true;
  }
  if (key == ' ') {
    if (destroyedScreenShown) NewGameFromDestroyedScreen();
    if (finishedScreenShown) NewGameFromFinishedScreen();
  }
  if (key == '+') {
    // The test comes before the step, so 20 still rises to 21 and 21 stays.
    if (radialBlurSetting <= 20) ++radialBlurSetting;
    SetBlurPasses();
  }
  if (key == '-') {
    if (radialBlurSetting > 0) --radialBlurSetting;
    SetBlurPasses();
  }
  if (key == 13) {
    // The pause menu's entries act first, then the main menu's buttons: both menus are
    // flagged after Esc on the finished screen and Space, and one Enter answers both.
    if (pauseMenuShown && pauseSelection == 0) {
      pauseMenuShown = false;
      playing = true;
      Play("BEEP2");
    } else if (pauseMenuShown && pauseSelection == 2) {
      Quit();
    }
    if (mainMenuShown && mainSelection == 0) {
      Play("SHIELD_UP");
      playing = true;
      mainMenuShown = false;
      Pause("BRIDGE");
      Play("BACKGROUND_MUSIC");
    } else if (mainMenuShown && mainSelection == 3) {
      Quit();
    }
  }
  // The World gets the key after the state changes above, so the Enter that starts a game arrives
  // with playing already true.
  if (world != nullptr) world->OnKey(key);
}

// Releases count in every state; otherwise a key let go while a menu is open would keep steering
// after it closes.
void KeyboardUp(unsigned char key, int, int) {
  if (key == 'w') keyHeldW = false;
  if (key == 'a') keyHeldA = false;
  if (key == 's') keyHeldS = false;
  if (key == 'd') keyHeldD = false;
}

// Moves the highlight together with the selection so that exactly one button stays lit. There is
// no range check here: callers must make sure that mainSelection + step stays within 0 to 3.
static void MoveMainSelection(int step) {
  buttonHighlighted[mainSelection] = false;
  buttonHighlighted[mainSelection + step] = true;
  mainSelection += step;
  Play("BEEP1");
}

// Special keys never reach the World's key handler; the toggles act in every state.
void SpecialKeys(int key, int, int) {
  switch (key) {
    case GLUT_KEY_F2:
      showFps = !showFps;
      break;
    case GLUT_KEY_F3:
      wireframe = !wireframe;
      glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
      break;
    case GLUT_KEY_F6:
      vboToggle = !vboToggle;
      if (world != nullptr) world->SetUseVBO();
      break;
    case GLUT_KEY_F8:
      cullingToggle = !cullingToggle;
      if (world != nullptr) world->SetCulling();
      break;
    case GLUT_KEY_F10:
      environmentMapToggle = !environmentMapToggle;
      if (world != nullptr) {
        world->SetDynamicEnvironmentMap();
        // The cast gives null for an object of another type, and the ship's own flag is then left
        // alone.
        if (Enterprise* ship = dynamic_cast<Enterprise*>(world->GetEnterprise())) {
          ship->usesEnvironmentMap = environmentMapToggle;
        }
      }
      break;
    case GLUT_KEY_F11:
      radialBlurToggle = !radialBlurToggle;
      if (world != nullptr) world->radialBlurEnabled = radialBlurToggle;
      break;
    case GLUT_KEY_UP:
      if (pauseMenuShown) {
        // The pause menu beeps even at the end of its list, while the main menu beeps only when
        // the selection moves.
        if (pauseSelection > 0) --pauseSelection;
        Play("BEEP1");
      }
      if (mainMenuShown && mainSelection > 0) MoveMainSelection(-1);
      if (!pauseMenuShown && !mainMenuShown) keyHeldUp = true;
      break;
    case GLUT_KEY_DOWN:
      if (pauseMenuShown) {
        if (pauseSelection < 2) ++pauseSelection;
        Play("BEEP1");
      }
      if (mainMenuShown && mainSelection < 3) MoveMainSelection(1);
      if (!pauseMenuShown && !mainMenuShown) keyHeldDown = true;
      break;
    case GLUT_KEY_HOME:
      // ResetGame leaves this flag alone, so it carries over into the next game.
      invulnerable = !invulnerable;
      break;
    default:
      break;
  }
}

void SpecialKeysUp(int key, int, int) {
  if (key == GLUT_KEY_UP) keyHeldUp = false;
  if (key == GLUT_KEY_DOWN) keyHeldDown = false;
}
