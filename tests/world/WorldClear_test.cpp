// The off-screen passes clear only the depth when the sky box covers their view, and the colour
// too when it does not (wireframe draws the box as lines).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "shell/Startup.h"
#include "support/GlContext.h"
#include "world/World.h"

namespace {

// A ship that asks for the environment map, so the six cube-face passes run; it draws nothing.
class ReflectingStub : public WorldObject {
 public:
  ReflectingStub() { boundRadius = 1.0f; }
  void Init() override {}
  void Release() override {}
  void Draw() override {}
  void DrawWithEnvironmentMap(GLuint) override {}
  void DrawForPortal() override {}
  bool UsesEnvironmentMap() override { return true; }
};

// Fills the window red, draws the world (which has no sky box) and reads the corner the cube
// faces were drawn in.
unsigned char RedAfterDraw(GLenum polygonMode) {
  World world;
  world.cullingEnabled = false;
  world.InitEnvironmentMap();
  ReflectingStub* ship = new ReflectingStub();
  ship->name = KEY_ENTERPRISE;
  world.objects[KEY_ENTERPRISE] = ship;
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
  world.Draw();
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  unsigned char pixel[4] = {0, 0, 0, 0};
  glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glDeleteTextures(1, &world.cubeMap);
  return pixel[0];
}

TEST(WorldClear, PassesKeepTheColourUnderAFilledSkyBoxAndClearItInWireframe) {
  REQUIRE_GL();
  const int savedWidth = windowWidth, savedHeight = windowHeight;
  windowWidth = windowHeight = 256;
  EXPECT_EQ(RedAfterDraw(GL_FILL), 255) << "a filled pass leaves the colour to its sky box";
  EXPECT_EQ(RedAfterDraw(GL_LINE), 0) << "a wireframe pass must not show the last picture";
  windowWidth = savedWidth;
  windowHeight = savedHeight;
}

}  // namespace
