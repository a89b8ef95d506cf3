// Test scene for the ship, torpedo and asteroid tests: a held game clock, a private Timer, a
// camera at the origin looking along -z with the game's rate limits, no keys held and fresh
// game counters.
#pragma once

#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/FrameLoop.h"
#include "shell/Timer.h"
#include "world/WorldObject.h"

// A bare object standing in for the ship's, torpedo's or asteroid's neighbours.
class Stub : public WorldObject {
 public:
  Stub(float x, float y, float z, float radius) {
    position = Vector3(x, y, z);
    boundCenter = position;
    boundRadius = radius;
  }
  void Init() override {}
  void Release() override { EmptyRelease(); }
};

class ShipScene : public ::testing::Test {
 public:
  // Sets the key-held flags: any of "wasd", 'U' for arrow up, 'D' for arrow down.
  static void HoldKeys(const char* keys) {
    keyHeldW = keyHeldA = keyHeldS = keyHeldD = keyHeldUp = keyHeldDown = false;
    for (const char* k = keys; *k != '\0'; ++k) {
      switch (*k) {
        case 'w': keyHeldW = true; break;
        case 'a': keyHeldA = true; break;
        case 's': keyHeldS = true; break;
        case 'd': keyHeldD = true; break;
        case 'U': keyHeldUp = true; break;
        case 'D': keyHeldDown = true; break;
        default: break;
      }
    }
  }

 protected:
  void SetUp() override {
    HoldClock(0.0);
    savedTimer_ = timer;
    timer = new Timer();
    timer->Init();
    timer->frameSeconds = 0.02;
    saved_ = Saved{camera.maxPitchRate, camera.maxHeadingRate, camera.heading, camera.pitch,
                   camera.maxSpeedChange, camera.speed};
    camera.maxPitchRate = camera.maxHeadingRate = camera.maxSpeedChange = 5.0f;
    camera.heading = camera.pitch = camera.speed = 0.0f;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j) savedPlanes_[i][j] = camera.frustum.planes[i][j];
    HoldKeys("");
    for (int i = 0; i < 3; ++i) cameraPosition[i] = 0.0f;
    cameraViewDirection[0] = 0.0f;
    cameraViewDirection[1] = 0.0f;
    cameraViewDirection[2] = -1.0f;
    ResetGame();
  }

  void TearDown() override {
    delete timer;
    timer = savedTimer_;
    camera.maxPitchRate = saved_.maxPitchRate;
    camera.maxHeadingRate = saved_.maxHeadingRate;
    camera.heading = saved_.heading;
    camera.pitch = saved_.pitch;
    camera.maxSpeedChange = saved_.maxSpeedChange;
    camera.speed = saved_.speed;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j) camera.frustum.planes[i][j] = savedPlanes_[i][j];
    HoldKeys("");
    ResetGame();
    ReleaseClock();
  }

  // One frame of the given length in seconds: the clock moves on, then the game's Timer update.
  static void Frame(double seconds) {
    MoveClock(seconds * 1000.0);
    timer->Update();
  }

  // Position of functor's entry in the test's Timer, or -1.
  static int EntryOf(const TFunctor* functor) {
    for (int i = 0; i < timer->count; ++i)
      if (timer->functors[i] == functor) return i;
    return -1;
  }

 private:
  struct Saved {
    float maxPitchRate, maxHeadingRate, heading, pitch, maxSpeedChange, speed;
  };
  Timer* savedTimer_ = nullptr;
  Saved saved_{};
  float savedPlanes_[6][4] = {};
};
