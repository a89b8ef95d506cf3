// Opening the sound device alongside GLUT's start. SDL's audio start (driver probing, the mixer
// and its thread: 30-50 ms with the dummy driver, more with a sound server) shares nothing with
// GLUT's display connection and the GL driver's loading (170 ms or more), so it costs the first
// frame nothing when it runs beside it. What plays, and when, is unchanged: the sounds are still
// loaded and "BRIDGE" started by InitGame.
#include "shell/SoundStart.h"

#include <thread>

#include "engine/SoundManager.h"

namespace {

// Held by pointer: a std::thread still joinable when exit() runs (freeglut ends the process when
// it finds no display) would abort the process in its destructor.
std::thread* starter = nullptr;

}  // namespace

void StartSoundDeviceEarly() {
  if (starter == nullptr) starter = new std::thread([] { SoundManager::Instance(); });
}

void FinishSoundDeviceStart() {
  if (starter == nullptr) return;
  starter->join();
  delete starter;
  starter = nullptr;
}
