// Buzz: the edges of the play area. Out of bounds it plays an interference sound once per
// excursion, shows flickering interference images in front of the camera and costs shield.
#pragma once

#include <GL/glew.h>

#include "engine/Camera.h"
#include "world/WorldObject.h"

class Buzz : public WorldObject {
 public:
  // a and b are kept as integers and not used; zLimit: beyond z = -zLimit the play area
  // narrows to x in -500..500.
  Buzz(float a, float b, Camera camera, float zLimit);

  // Loads the four interference images and "BUZZSOUND"; moves the object up by 10.
  void Init() override;
  // Nothing in the showdown; out of bounds the sound, the panel, image changes and damage.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  // Out-of-bounds rule for a camera at x and z (world units), with the class-wide zLimit.
  static bool OutOfBounds(float x, float z);
  // One image change: a texture other than the current one (when there is another one), the
  // change counted and the change clock restarted.
  void ChangeImage();

  GLuint textures[4];  // "./textures/buzz1.png" .. "buzz4.png"; -1 when a load failed
  Camera camera;       // a copy of the game camera; not read

  // Class-wide, one set for the program; they persist across games.
  static int zLimit;
  static GLuint currentTexture;    // image shown now
  static GLuint previousTexture;   // image shown before the last change
  static double switchStartTime;   // ms; 0 = not taken
  static double switchElapsedMs;   // ms since switchStartTime
  static int switchCount;          // changes since the last damage
  static int angle;                // degrees about the panel's vertical axis
  static bool soundArmed;          // "BUZZSOUND" plays on the next out-of-bounds draw
  static int unusedA, unusedB;     // the constructor's first two arguments
};
