// Cloud banks: the two textured planes that bound the flight corridor, the glow plane that
// pulses above the lower bank, and the shield damage, alarm and shaking overlay inside a bank.
#pragma once

#include <GL/glew.h>

#include "engine/Camera.h"
#include "engine/Vector3.h"
#include "world/WorldObject.h"

class Nebel : public WorldObject {
 public:
  // width, height: window size in pixels (for the overlay); farZ: the banks follow the
  // camera along z only while the camera's z >= -farZ.
  Nebel(float width, float height, Camera camera, float farZ);

  // Loads "ALARM", "RHUMBLE" and the cloud texture; moves the object up by 10.
  void Init() override;
  // Banks, glow plane, and inside a bank the damage, alarm and overlay. Nothing in the showdown.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  // Inside-a-bank rules for a camera at height y (world units).
  bool InsideBank(float y) const;
  // Opacity (0..200) of the lower and upper bank seen from height y.
  int LowerBankAlpha(float y) const;
  int UpperBankAlpha(float y) const;
  // Opacity (0..200) of the glow plane elapsedMs into its 4-second cycle.
  static int GlowAlpha(float elapsedMs);
  // Damage and alarm clocks while inside a bank: 5 shield points after more than 100 ms,
  // "ALARM" and "RHUMBLE" after more than alarmInterval ms; each clock restarts on the next call.
  void Punish(float nowMs);

  int lowerAlpha;      // last computed opacity of the lower bank (0..200)
  int upperAlpha;      // last computed opacity of the upper bank (0..200)
  float height;        // window height, pixels
  float width;         // window width, pixels
  Vector3 lowerLayer;  // x, z: offsets from the camera; y: height of the lower bank
  Vector3 upperLayer;  // likewise for the upper bank
  Camera camera;       // a copy of the game camera; not read
  GLuint texture;      // "./textures/nebel.png"; -1 when it failed to load

  // Class-wide, one set for the program; they persist across games.
  static float farZ;
  static float lowerScaleX, lowerScaleZ;  // lower bank size, world units
  static float upperScaleX, upperScaleZ;  // upper bank size, world units
  static float flashStartTime;            // ms; 0 = start a new glow cycle
  static float flashElapsedMs;
  static int flashAlpha;                  // 0..200
  static float flashX, flashZ;            // glow plane centre (camera x, z at cycle start)
  static float damageStartTime;           // ms; 0 = not taken
  static float damageElapsedMs;
  static float alarmStartTime;            // ms; 0 = not taken
  static float alarmElapsedMs;
  static int alarmInterval;               // ms: 100 until the first alarm, then 2000
  static int overlayAlpha;                // raw overlay opacity (may exceed 200)
};
