// The distant planet: a textured sphere in display list 11 drawn through the earth shader,
// with planet textures before the showdown and Earth textures during it.
#pragma once

#include <GL/glew.h>

#include "world/WorldObject.h"

class Earth : public WorldObject {
 public:
  // Fixed display-list id of the sphere.
  static const GLuint kSphereList = 11;
  // Sphere radius in world units.
  static constexpr float kRadius = 4000.0f;
  // Degrees the planet turns about its vertical axis per draw call (not per frame).
  static constexpr float kSpinPerDraw = 0.005f;

  Earth();

  // Makes the shader program, loads the five textures, places the bounding sphere and
  // compiles the sphere into display list 11. Needs a GL context.
  void Init() override;
  // Draws the spinning sphere: before the showdown at (-10000, 0, -30000) from the current
  // modelview, during it at (-5000, 0, -30000) from the view captured in the last Update.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  float lightPosition[3];      // value of the "LightPos" uniform
  GLuint earthDayTexture;      // unit 0 in the showdown
  GLuint earthNightTexture;    // unit 1 in both phases
  GLuint earthCloudTexture;    // unit 2 in the showdown
  GLuint planetTexture;        // unit 0 before the showdown
  GLuint planetCloudTexture;   // unit 2 before the showdown
};
