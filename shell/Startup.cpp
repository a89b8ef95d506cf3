// Start-up and shut-down: the settings line, the one-time game initialisation, the reshape
// callback and Quit.
#include "shell/Startup.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "engine/Camera.h"
#include "engine/ModelCache.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/Hud.h"
#include "shell/Menus.h"
#include "shell/Screen.h"
#include "shell/Timer.h"
#include "world/World.h"

char gameModeString[256] = {0};
int windowWidth = 0;
int windowHeight = 0;
World* world = nullptr;

// The line is read with a buffer count of 254: at most 253 characters are kept, whatever the
// file holds (binary data, no line end, a line of megabytes), and the rest is never read.
bool ReadSettingsFrom(const char* path, char* out, int size) {
  if (size <= 0) return false;
  out[0] = '\0';
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  const int limit = (size < 254 ? size : 254) - 1;
  int n = 0;
  while (n < limit) {
    int c = std::getc(file);
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      int next = std::getc(file);
      if (next == '\n') break;  // a CR LF line end reads as a line feed
      if (next != EOF) std::ungetc(next, file);
    }
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
  std::fclose(file);
  return true;
}

void ReadSettings() { ReadSettingsFrom("./settings.ini", gameModeString, sizeof gameModeString); }

void InitGame() {
  SoundManager* sounds = SoundManager::Instance();
  sounds->LoadSample("EXPLOSION", "./sounds/explo.wav");
  sounds->LoadStream("BRIDGE", "./sounds/bridge.mp3", false);
  sounds->LoadSample("BEEP1", "./sounds/beep1.wav");
  sounds->LoadSample("BEEP2", "./sounds/beep2.wav");
  sounds->LoadSample("SHIELD_UP", "./sounds/shield.wav");
  sounds->LoadSample("TORPEDO", "./sounds/torpedo.wav");
  sounds->LoadStream("BACKGROUND_MUSIC", "./sounds/backgroundmusic.mp3", true);
  sounds->SetLoopForever("BACKGROUND_MUSIC");  // never played yet: no channel, no effect
  sounds->PlayByName("BRIDGE");

  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

  camera.maxPitchRate = 5.0f;
  camera.maxHeadingRate = 5.0f;
  camera.maxSpeedChange = 5.0f;
  camera.heading = 0.0f;
  camera.pitch = 0.0f;

  // The clock starts here: the first frame time covers all the loading below.
  Timer::Instance();
  LoadMenuTextures();
  LoadHud();

  world = new World();
  world->CreateObjects();
  // Last: the world's objects keep copies of the camera, and a destroyed copy hands its
  // flare textures back. Copies made while the textures are still 0 free nothing.
  camera.LoadFlareTextures();
}

void Reshape(int width, int height) {
  if (height == 0) height = 1;
  windowWidth = width;
  windowHeight = height;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, width, height);
  gluPerspective(45.0, static_cast<float>(width) / static_cast<float>(height), 0.1, 70000.0);
  glMatrixMode(GL_MODELVIEW);
}

// The one way out after start-up: from the menus (Quit) and on SIGTERM, SIGINT or SIGHUP.
// The desktop's video mode comes back first, so that nothing later can leave the screen
// switched. GLUT is closed before exit(): left to its exit handler, freeglut would destroy the
// GL context after the GL driver's libraries had already run their exit-time destructors.
void ShutDown(int exitCode) {
  LeaveFullScreen();
  SoundManager::Release();  // also stops the mixer's audio thread
  // The global camera outlives the texture manager (it goes with the static objects): its flare
  // textures are handed back now, while the manager and the GL context still exist.
  int* flareTextures[4] = {&camera.glowTexture, &camera.haloTexture, &camera.bigGlowTexture,
                           &camera.streakTexture};
  for (int* id : flareTextures) {
    if (*id != 0 && textureManager != nullptr) {
      textureManager->FreeTexture(static_cast<GLuint>(*id));
    }
    *id = 0;
  }
  TextureManager::Destroy();
  delete timer;
  timer = nullptr;
  ModelCache::ClearAll();
  if (world != nullptr) {
    world->ReleaseAll();
    delete world;
    world = nullptr;
  }
  CloseFullScreenWindow();
  std::fflush(nullptr);
  std::exit(exitCode);
}

void Quit() { ShutDown(0); }
