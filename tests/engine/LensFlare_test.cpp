// Rules of the lens flare: drawn over a free light, nothing over a covered one, the GL state
// restored either way, and the occlusion test never reading outside the window.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <vector>

#include "engine/Camera.h"
#include "shell/Timer.h"
#include "support/GlContext.h"

namespace {

const int kSize = 256;

// The game's projection over a 256 x 256 window, a camera at the origin looking along -z with
// white sprites for all four flare textures, and clean globals afterwards.
class LensFlareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display";
    ready_ = true;
    savedFrameSeconds_ = Timer::Instance()->frameSeconds;
    Timer::Instance()->frameSeconds = 0.01;
    ZeroGlobals();
    glGetIntegerv(GL_VIEWPORT, savedViewport_);
    glViewport(0, 0, kSize, kSize);
    PushGamePerspective();

    const unsigned char white[4 * 4 * 4] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glGenTextures(1, &sprite_);
    glBindTexture(GL_TEXTURE_2D, sprite_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);
    cam_.glowTexture = cam_.haloTexture = cam_.bigGlowTexture = cam_.streakTexture =
        static_cast<int>(sprite_);

    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    if (!ready_) return;
    // The sprite is ours, not the texture manager's.
    cam_.glowTexture = cam_.haloTexture = cam_.bigGlowTexture = cam_.streakTexture = 0;
    glDeleteTextures(1, &sprite_);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
    glClearDepth(1.0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    Timer::Instance()->frameSeconds = savedFrameSeconds_;
    ZeroGlobals();
  }
  static void ZeroGlobals() {
    for (int i = 0; i < 3; ++i) cameraTranslation[i] = cameraPosition[i] = cameraViewDirection[i] = 0;
  }
  void Frame() {
    glLoadIdentity();
    cam_.ApplyView();
  }
  // A grey wall 10 units in front of the camera, filling the view and the depth buffer.
  void DrawWall() {
    glPushMatrix();
    glLoadIdentity();
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-100, -100, -10);
    glVertex3f(100, -100, -10);
    glVertex3f(100, 100, -10);
    glVertex3f(-100, 100, -10);
    glEnd();
    glPopMatrix();
  }
  std::vector<unsigned char> ReadColour() {
    glFinish();
    std::vector<unsigned char> pixels(kSize * kSize * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  // Leaves the opposite of what the flare must restore, so a missed reset shows.
  void SpoilState() {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 0, 0, 0.5f);
  }
  void ExpectStateRestored() {
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (float c : colour) EXPECT_EQ(c, 1.0f);
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(frontFace, GL_CCW);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_NEAR(mv[14], cameraTranslation[2], 1e-3f) << "modelview left as the view";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  Camera cam_;
  GLuint sprite_ = 0;
  GLint savedViewport_[4] = {0, 0, kSize, kSize};
  double savedFrameSeconds_ = 0.0;
  bool ready_ = false;
};

int CountLit(const std::vector<unsigned char>& pixels) {
  int lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 3) {
    if (pixels[i] > 20 || pixels[i + 1] > 20 || pixels[i + 2] > 20) ++lit;
  }
  return lit;
}

}  // namespace

TEST_F(LensFlareTest, FreeLightDrawsTheFlareAndRestoresTheState) {
  // The sprites face the camera as front faces, so back-face culling does not remove them.
  for (bool culling : {false, true}) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (culling) glEnable(GL_CULL_FACE);
    Frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    SpoilState();
    cam_.DrawLensFlare();
    ExpectStateRestored();
    glDisable(GL_CULL_FACE);
    const std::vector<unsigned char> pixels = ReadColour();
    // The big glow alone is about 25 pixels across at this size; the corners stay dark.
    EXPECT_GT(CountLit(pixels), 300) << (culling ? "with" : "without") << " culling";
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[pixels.size() - 1], 0);
  }
}

TEST_F(LensFlareTest, CoveredLightDrawsNothingAndRestoresTheState) {
  Frame();
  DrawWall();
  const std::vector<unsigned char> before = ReadColour();
  while (glGetError() != GL_NO_ERROR) {
  }
  SpoilState();
  cam_.DrawLensFlare();
  ExpectStateRestored();
  EXPECT_EQ(ReadColour(), before);
}

TEST_F(LensFlareTest, LightKeepsItsDistanceAheadOfTheCamera) {
  for (float z : {0.0f, 1000.0f, 64000.0f}) {
    cameraTranslation[2] = z;  // camera at world z = -z
    Frame();
    cam_.DrawLensFlare();
    EXPECT_EQ(cam_.lightPosition.x, 800.0f);
    EXPECT_EQ(cam_.lightPosition.y, 500.0f);
    EXPECT_EQ(cam_.lightPosition.z, -z - 40000.0f);
  }
}

TEST_F(LensFlareTest, ChainRunsFromTheLightTowardsTheFlareEnd) {
  Frame();
  cam_.DrawLensFlare();
  // The last element sits at fraction 0.975 of the way from the light to the chain's end.
  const Vector3& l = cam_.lightPosition;
  const Vector3& e = cam_.flareEnd;
  EXPECT_NEAR(cam_.flarePosition.x, l.x + 0.975f * (e.x - l.x), 1.0f);
  EXPECT_NEAR(cam_.flarePosition.y, l.y + 0.975f * (e.y - l.y), 1.0f);
  EXPECT_NEAR(cam_.flarePosition.z, l.z + 0.975f * (e.z - l.z), 1.0f);
  EXPECT_NEAR(cam_.flareDirection.x * cam_.flareDirection.x +
                  cam_.flareDirection.y * cam_.flareDirection.y +
                  cam_.flareDirection.z * cam_.flareDirection.z,
              1.0f, 1e-5f);
}

TEST_F(LensFlareTest, OcclusionReadsOnlyInsideTheWindow) {
  Frame();
  // Depth 0 everywhere: every point inside the window is covered.
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  struct Case { float x, y, z; bool occluded; };
  const Case covered[] = {
      {0, 0, -100, true},        {800, 500, -40000, true},  {40, -40, -100, true},
      {-1000, 0, -100, false},   {1000, 0, -100, false},    // left and right of the window
      {0, 1000, -100, false},    {0, -1000, -100, false},   // above and below
  };
  for (const Case& c : covered) {
    EXPECT_EQ(cam_.IsOccluded(c.x, c.y, c.z), c.occluded) << c.x << ", " << c.y << ", " << c.z;
  }
  // Depth 1 everywhere: nothing is covered.
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_FALSE(cam_.IsOccluded(0, 0, -100));
  EXPECT_FALSE(cam_.IsOccluded(800, 500, -40000));
}

TEST_F(LensFlareTest, LightOutsideTheWindowStillDrawsWithoutGlErrors) {
  cam_.heading = 60.0f;  // the light now lies far to the left of the view
  Frame();
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  while (glGetError() != GL_NO_ERROR) {
  }
  cam_.DrawLensFlare();
  ExpectStateRestored();
}
