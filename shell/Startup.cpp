// Start-up and shut-down: the settings line, the one-time game initialisation, the reshape
// callback and Quit.
#include "shell/Startup.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Camera.h"
#include "untrusted/ConsoleText.h"
#include "untrusted/ImageHelpers.h"
#include "untrusted/ModelImport.h"
#include "untrusted/ShaderVetting.h"
#include "engine/ModelCache.h"
#include "untrusted/SafeFile.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/FrameLoop.h"
#include "shell/Hud.h"
#include "shell/Menus.h"
#include "shell/Screen.h"
#include "shell/Timer.h"
#include "world/SoundFiles.h"
#include "world/World.h"

char gameModeString[256] = {0};
int windowWidth = 0;
int windowHeight = 0;
World* world = nullptr;

// LeakSanitizer's check, present only in sanitizer builds.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

// The line is read with a buffer count of 254: at most 253 characters are kept, whatever the
// file holds (binary data, no line end, a line of megabytes), and the rest is never read.
bool ReadSettingsFrom(const char* path, char* out, int size, std::string* reason) {
  if (size <= 0) return false;
  out[0] = '\0';
  // Only a regular file is opened: a FIFO under the name would block the start-up for good.
  FILE* file = OpenRegularFile(path, reason);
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
  // The line reaches the terminal (ours, and GLUT's echo of a mode it cannot parse): bytes a
  // terminal would act on become '?', one for one, so a valid mode string is unchanged.
  const std::string shown = PrintableText(out);
  std::memcpy(out, shown.data(), shown.size() + 1);
  return true;
}

namespace {

// The working directory's name for the console, control characters shown as '?'.
std::string WorkingDirectoryName() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return PrintableText(buffer);
}

// Every file the game loads lies in one of these folders of the working directory. Started from
// another directory the game runs without them (a white screen and a line per missing file), so
// one line first says where the files were looked for.
void ReportMissingGameFolders() {
  static const char* const kFolders[] = {"textures", "sounds", "models", "shader"};
  const int total = sizeof kFolders / sizeof kFolders[0];
  std::string missing;
  int count = 0;
  for (const char* folder : kFolders) {
    struct stat info;
    if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) continue;
    ++count;
    if (!missing.empty()) missing += count == total ? " or " : ", ";
    missing += std::string(folder) + "/";
  }
  if (count == 0) return;
  std::printf("The game's files are %s the working directory \"%s\" (no %s folder)\n",
              count == total ? "not in" : "not all in", WorkingDirectoryName().c_str(),
              missing.c_str());
  std::fflush(stdout);
}

}  // namespace

// The viewport and projection for a drawing area of width x height (height at least 1); the
// modelview matrix is current afterwards.
static void SetProjection(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, width, height);
  gluPerspective(45.0, static_cast<float>(width) / static_cast<float>(height), 0.1, 70000.0);
  glMatrixMode(GL_MODELVIEW);
}

// True when nothing the start-up has looked at so far shows a fault: no file refused, every
// shader the game's own, every image of the start-up read, sent ahead and decoded with its
// texture counted as its upload counts it (this waits for the image helpers' answers), the ship's
// model imported whole (asked after the images, so that its import has their time to finish),
// and every sound of the head-up display and the world loadable (their samples decoded now).
static bool StartupLooksClean() {
  return RefusalCount() == 0 && AllShadersTrusted() && StartupImagesDecoded() && StartupModelsImportable() &&
         SoundManager::Instance()->PrepareSounds(kWorldSoundFiles,
                                                 sizeof kWorldSoundFiles / sizeof kWorldSoundFiles[0]);
}

// On a clean start the main menu goes on the screen as soon as its pictures are up, and the
// head-up display and the world (some 120 ms) load behind it. It is the very picture that the
// main loop's first frame draws again once everything exists; input and the frame timer wait for
// the main loop as before. When anything looks amiss the world loads first, as always, so that
// every line about a refused file comes before the menu.
static void ShowMainMenuWhileLoading() {
  if (!mainMenuShown) return;
  // The main menu's own pictures go up first, while the helpers may still be decoding the
  // world's; the other menu screens follow once the menu shows.
  TextureManager* textures = TextureManager::Instance();
  textures->UploadHeld(mainMenuTexture);
  for (int i = 0; i < 4; ++i) textures->UploadHeld(MainMenuButtonTexture(i));
  // The menu is drawn into the back buffer meanwhile too; it goes on the screen only on a clean
  // start, and otherwise the main loop's first frame clears it. The projection is the one that
  // GLUT's first reshape (with the main loop) sets for the window as it is; the world is still
  // made with the sizes read from GLUT before.
  SetProjection(glutGet(GLUT_WINDOW_WIDTH), std::max(1, glutGet(GLUT_WINDOW_HEIGHT)));
  glLoadIdentity();
  DrawMainMenuPicture();
  if (StartupLooksClean()) glutSwapBuffers();
}

// Runs before anything else in main prints, so the line about a wrong working directory
// precedes every other.
// A missing settings file is an ordinary set-up and stays quiet; one that exists but cannot be
// read is named, since GLUT's complaint about the empty game-mode string does not say why.
void ReadSettings() {
  ReportMissingGameFolders();
  std::string reason;
  if (!ReadSettingsFrom("./settings.ini", gameModeString, sizeof gameModeString, &reason) &&
      reason != std::strerror(ENOENT)) {
    std::printf("Settings file \"./settings.ini\" cannot be read (%s); using an empty game-mode "
                "string\n",
                reason.c_str());
    std::fflush(stdout);
  }
}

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
  TextureManager::Instance()->HoldUploads();
  LoadMenuTextures();
  ShowMainMenuWhileLoading();
  TextureManager::Instance()->UploadAllHeld();
  LoadHud();

  world = new World();
  world->CreateObjects();
  // Last: the world's objects keep copies of the camera, and a destroyed copy hands its
  // flare textures back. Copies made while the textures are still 0 free nothing.
  camera.LoadFlareTextures();
  EndImageStartup();
}

void Reshape(int width, int height) {
  if (height == 0) height = 1;
  windowWidth = width;
  windowHeight = height;
  SetProjection(width, height);
}

// The one way out after start-up: from the menus (Quit) and on SIGTERM, SIGINT or SIGHUP.
// The desktop's video mode comes back first, so that nothing later can leave the screen
// switched. The process then ends without tearing the GL driver, GLUT and the other libraries
// down (see the end): the X server takes the window and the connection back with the process.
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
  ReturnKeyboardFocus();
  std::fflush(nullptr);
  // Everything the game holds is given back above. The libraries' own teardown (closing the
  // display destroys the GL driver's screen; exit() runs its compiler's and the image and sound
  // libraries' destructors) is skipped: it corrupted the heap now and then ("corrupted
  // double-linked list" inside XCloseDisplay, exit 134) after the game had finished cleanly.
  // The global camera's destructor would only free the flare textures, which are already back.
  // A sanitizer build still gets its leak report first.
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
  _exit(exitCode);
}

void Quit() { ShutDown(0); }
