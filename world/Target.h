// The portal at the far end of the level and the level's rules: start, countdown, arrival,
// the change to the showdown with its fading transition image, the live portal and the wormhole.
#pragma once

#include <GL/glew.h>

#include "engine/Camera.h"
#include "world/WorldObject.h"

class Target : public WorldObject {
 public:
  // camera is a copy of the global camera (taken before its flare textures are loaded).
  Target(float width, float height, Camera camera, float distance, int timeLimit);

  // Sounds "ZUSCH" and "BACKGROUND_MUSIC2", the textures and the "PORTAL_SHADER" program.
  void Init() override;
  void Update() override { ForwardUpdate(); }
  // Level logic, then the portal quad and the wormhole; after arrival the transition image.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  GLuint portalTexture;      // 1024 x 1024; filled by World::RenderPortalView every frame
  GLuint wormholeTexture;    // "./textures/wurmloch.png"
  GLuint targetTexture;      // "./textures/target.png"; kept, never drawn
  Camera camera;             // copy made at construction; not read afterwards
  float height;              // window height for the transition's 2D projection
  float width;               // window width
  GLuint transitionTexture;  // "./textures/zusch.jpg"
  float lightPosition[3];    // "LightPos" uniform

  // Class-wide level, timer and effect state: one set for the program.
  static float distance;             // portal plane lies at z = -distance
  static int timeLimit;              // seconds
  static float levelElapsedMs;       // since levelStartTime
  static int wormholeAlpha;          // 0 to 255
  static float wormholeAngle;        // degrees, never reset
  static bool transitionPending;
  static bool transitionStarted;
  static float transitionStartTime;  // GLUT ms; 0 = not taken
  static float transitionElapsedMs;
  static int transitionAlpha;

 private:
  // The two halves of Draw at `now` ms of the game clock: the level (showdown clear) and the
  // transition (showdown set).
  void DrawLevel(float now);
  void DrawTransition(float now);
};

// The level's countdown: whole seconds left, truncated toward zero.
int CountdownSecondsLeft(int timeLimit, float elapsedMs);
// True when (x, y, z) lies strictly inside the arrival box just beyond the portal plane.
bool InsideArrivalBox(float x, float y, float z, float distance);
