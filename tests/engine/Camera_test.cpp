// Rules of the camera: steering steps, rate limits and wrapping, the per-frame view with its
// published globals, and the copies' handling of the flare textures.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Camera.h"
#include "engine/TextureManager.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "support/Scratch.h"

namespace {

// These globals outlive a test, and the translation carries the camera's place from frame to
// frame, so a value left behind would shift the starting point of the next test.
void ZeroCameraGlobals() {
  for (int i = 0; i < 3; ++i) {
    cameraTranslation[i] = 0.0f;
    cameraPosition[i] = 0.0f;
    cameraViewDirection[i] = 0.0f;
  }
}

// A camera with the rates the game sets up, a chosen frame time, and clean globals.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timer is a process-wide singleton, so its frame time is saved here and put back in
    // TearDown; otherwise the value chosen by one test would leak into the others.
    savedFrameSeconds_ = Timer::Instance()->frameSeconds;
    ZeroCameraGlobals();
    // The steering methods take their limits from these fields, and a limit of 0 lets nothing
    // move, so they are set before a test steers.
    cam_.maxPitchRate = 5.0f;
    cam_.maxHeadingRate = 5.0f;
    cam_.maxSpeedChange = 5.0f;
  }
  void TearDown() override {
    Timer::Instance()->frameSeconds = savedFrameSeconds_;
    ZeroCameraGlobals();
  }
  void SetFrameSeconds(double s) { Timer::Instance()->frameSeconds = s; }

  Camera cam_;
  double savedFrameSeconds_ = 0.0;
};

}  // namespace

TEST_F(CameraTest, PitchStepsAreTimeScaledBelowTheRateAndFixedAtOrAboveIt) {
  struct Case { float start, rate; double frameSeconds; float degrees, expected; };
  // A request smaller than the rate is multiplied by the frame time and 30; one at or above it
  // becomes a fixed step of the rate. So 1 degree at 0.02 s gives 0.6, while 7 degrees gives 5 at
  // any frame time. Wrapping takes off a full turn only beyond 360: 359 + 2 = 361 becomes 1, but
  // 355 + 5 stays at 360.
  const Case cases[] = {
      {0, 5, 0.02, 1, 0.6f},      // 1 x 0.02 x 30
      {0, 5, 0.02, -1, -0.6f},
      {0, 5, 0.02, 7, 5},         // limited, whatever the frame time
      {0, 5, 0.5, -7, -5},
      {0, 5, 0.02, 5, 5},         // exactly the rate takes the limited branch
      {0, 5, 0.02, -5, -5},
      {0, -5, 0.02, 1, 0.6f},     // the rate is compared by magnitude
      {0, 0, 0.02, 3, 0},         // before start-up: nothing moves
      {0, 0, 0.02, -3, 0},
      {359, 2, 0.02, 2, 1},       // wraps past 360
      {355, 5, 0.02, 5, 360},     // exactly 360 stays
      {-356, 5, 0.02, -5, -1},    // wraps past -360
      {-355, 5, 0.02, -5, -360},
  };
  // The cases share one camera, so start angle, rate and frame time are all set again each time
  // round.
  for (const Case& c : cases) {
    cam_.pitch = c.start;
    cam_.maxPitchRate = c.rate;
    SetFrameSeconds(c.frameSeconds);
    cam_.AddPitch(c.degrees);
    EXPECT_NEAR(cam_.pitch, c.expected, 1e-4f)
        << "start " << c.start << " rate " << c.rate << " degrees " << c.degrees;
  }
}

TEST_F(CameraTest, HeadingTurnsTheOtherWayWhileUpsideDown) {
  struct Case { float pitch, degrees, expected; };
  // Upside down means a pitch strictly between 90 and 270 in either direction; 90 and 270
  // themselves still count as upright. The sign flips after limiting: at pitch 180 a request of -7
  // is cut to -5 and then turns the heading by +5. Small steps are 1 x 0.01 x 30 = 0.3.
  const Case cases[] = {
      {0, 1, 0.3f},    {90, 1, 0.3f},    {270, 1, 0.3f},   {-90, 1, 0.3f},  {-270, 1, 0.3f},
      {91, 1, -0.3f},  {180, 1, -0.3f},  {269, 1, -0.3f},  {-180, 1, -0.3f}, {-100, 1, -0.3f},
      {0, 7, 5},       {180, 7, -5},     {180, -7, 5},     {0, -7, -5},     {-180, 5, -5},
  };
  SetFrameSeconds(0.01);
  for (const Case& c : cases) {
    cam_.heading = 0.0f;
    cam_.pitch = c.pitch;
    const float returned = cam_.AddHeading(c.degrees);
    EXPECT_NEAR(cam_.heading, c.expected, 1e-5f) << "pitch " << c.pitch << " degrees " << c.degrees;
    EXPECT_EQ(returned, cam_.heading);
  }
}

TEST_F(CameraTest, HeadingWrapsLikePitch) {
  struct Case { float start, degrees, expected; };
  // Each step equals the rate of 5 from SetUp, so it takes the fixed branch and the frame time,
  // which is not set here, has no effect. 358 + 5 = 363 wraps to 3, while 355 + 5 lands on 360 and
  // stays.
  const Case cases[] = {{358, 5, 3}, {355, 5, 360}, {-358, -5, -3}, {-355, -5, -360}};
  for (const Case& c : cases) {
    cam_.heading = c.start;
    EXPECT_NEAR(cam_.AddHeading(c.degrees), c.expected, 1e-4f) << c.start;
  }
}

TEST_F(CameraTest, SpeedChangesAreUnscaledAndLimitedPerCallButUnbounded) {
  struct Case { float rate, delta, expected; };
  const Case cases[] = {
      {5, 0.5f, 0.5f}, {5, -9, -5}, {5, 9, 5}, {5, 5, 5}, {5, -5, -5}, {0, 2, 0}, {0, -2, 0}};
  // An uneven frame time makes accidental scaling visible: 0.5 x 0.37 x 30 would be 5.55, not the
  // expected 0.5.
  SetFrameSeconds(0.37);
  for (const Case& c : cases) {
    cam_.speed = 0.0f;
    cam_.maxSpeedChange = c.rate;
    EXPECT_FLOAT_EQ(cam_.AddSpeed(c.delta), c.expected) << c.rate << " " << c.delta;
    EXPECT_FLOAT_EQ(cam_.speed, c.expected);
  }
  cam_.speed = 0.0f;
  cam_.maxSpeedChange = 5.0f;
  // The limit holds for one call and not for the total: each request of 50 adds 5, so 100 calls
  // reach 500.
  for (int i = 0; i < 100; ++i) cam_.AddSpeed(50.0f);
  EXPECT_FLOAT_EQ(cam_.speed, 500.0f);
}

// ApplyView needs GL: it builds the modelview and refreshes the frustum from it.
class CameraViewTest : public CameraTest {
 protected:
  void SetUp() override {
    // The base runs first so that the timer and globals are already saved when the skip returns
    // early; TearDown still runs after a skip and restores them.
    CameraTest::SetUp();
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display";
    PushGamePerspective(false);
    pushed_ = true;
  }
  void TearDown() override {
    // After a skip there is no GL context and nothing was pushed, so popping depends on this flag.
    // Both matrix stacks are popped, ending with the modelview as the current one.
    if (pushed_) {
      glMatrixMode(GL_PROJECTION);
      glPopMatrix();
      glMatrixMode(GL_MODELVIEW);
      glPopMatrix();
    }
    CameraTest::TearDown();
  }
  // One game frame's view: identity, then the camera.
  void Frame() {
    glLoadIdentity();
    cam_.ApplyView();
  }
  bool pushed_ = false;
};

TEST_F(CameraViewTest, StillCameraLoadsAPureTranslationByMinusItsPosition) {
  SetFrameSeconds(0.02);
  // The third component has the opposite sign to world z: a translation of (1, 2, 3) places the
  // camera at (1, 2, -3).
  cameraTranslation[0] = 1;
  cameraTranslation[1] = 2;
  cameraTranslation[2] = 3;
  Frame();
  float mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // GL stores matrices by columns, so the move sits in elements 12 to 14. It is minus the position
  // (1, 2, -3), which gives -1, -2, 3.
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mv[i], expected[i], 1e-6f) << i;
  EXPECT_FLOAT_EQ(cameraPosition[0], 1);
  EXPECT_FLOAT_EQ(cameraPosition[1], 2);
  EXPECT_FLOAT_EQ(cameraPosition[2], -3);
  EXPECT_FLOAT_EQ(cameraViewDirection[0], 0);
  EXPECT_FLOAT_EQ(cameraViewDirection[1], 0);
  EXPECT_FLOAT_EQ(cameraViewDirection[2], -1);
}

TEST_F(CameraViewTest, CameraFliesSpeedTimesThirtyTimesFrameTimeAlongItsViewDirection) {
  struct Case { float heading, pitch; float dx, dy, dz; };
  const float h = std::sqrt(0.5f);
  // Heading 90 looks along +x and positive pitch looks down. In the last case both apply: heading
  // 90 gives (1, 0, 0), and pitch 45 tips it to (h, -h, 0), still of unit length.
  const Case cases[] = {
      {0, 0, 0, 0, -1},    {90, 0, 1, 0, 0},   {-90, 0, -1, 0, 0}, {180, 0, 0, 0, 1},
      {0, 90, 0, -1, 0},   {0, -90, 0, 1, 0},  {45, 0, h, 0, -h},  {90, 45, h, -h, 0},
  };
  SetFrameSeconds(0.01);
  cam_.speed = 10.0f;  // 10 x 0.01 x 30 = 3 units per frame
  for (const Case& c : cases) {
    // ApplyView adds each frame's movement to the translation, so without this every case would
    // start where the previous one stopped.
    ZeroCameraGlobals();
    cameraTranslation[2] = 7.0f;  // start at z = -7
    cam_.heading = c.heading;
    cam_.pitch = c.pitch;
    Frame();
    const std::string where = "heading " + std::to_string(c.heading) + " pitch " +
                              std::to_string(c.pitch);
    EXPECT_NEAR(cameraViewDirection[0], c.dx, 1e-5f) << where;
    EXPECT_NEAR(cameraViewDirection[1], c.dy, 1e-5f) << where;
    EXPECT_NEAR(cameraViewDirection[2], c.dz, 1e-5f) << where;
    EXPECT_NEAR(cameraPosition[0], 3 * c.dx, 1e-4f) << where;
    EXPECT_NEAR(cameraPosition[1], 3 * c.dy, 1e-4f) << where;
    // Starting away from zero shows a sign slip in z. Looking along -z, the camera goes from -7 to
    // -7 - 3 = -10, and the stored translation becomes +10.
    EXPECT_NEAR(cameraPosition[2], -7 + 3 * c.dz, 1e-4f) << where;
    EXPECT_NEAR(cameraTranslation[2], -cameraPosition[2], 1e-6f) << where;
    EXPECT_FLOAT_EQ(cam_.viewDirection.x, cameraViewDirection[0]);
    EXPECT_FLOAT_EQ(cam_.viewDirection.z, cameraViewDirection[2]);
    // The modelview is the stored rotation followed by the move to the camera.
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    // Moving after the rotation changes only the fourth column, so the first twelve elements must
    // equal the stored rotation exactly as it was built.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(mv[i], cam_.rotationMatrix[i], 1e-6f) << where;
    // Row 2 of the view rotation is minus the view direction.
    EXPECT_NEAR(mv[2], -c.dx, 1e-5f) << where;
    EXPECT_NEAR(mv[6], -c.dy, 1e-5f) << where;
    EXPECT_NEAR(mv[10], -c.dz, 1e-5f) << where;
  }
}

TEST_F(CameraViewTest, ResettingTheTranslationReturnsToTheOriginAndKeepsTheOrientation) {
  SetFrameSeconds(0.01);
  cam_.heading = 90.0f;
  cam_.speed = 10.0f;
  // Five frames of 3 units each along +x add up to 15.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(cameraPosition[0], 15.0f, 1e-4f);
  ZeroCameraGlobals();
  // The speed must go to zero as well, or the next frame would carry the camera 3 units away from
  // the origin again.
  cam_.speed = 0.0f;
  Frame();
  EXPECT_FLOAT_EQ(cameraPosition[0], 0);
  EXPECT_FLOAT_EQ(cameraPosition[2], 0);
  // The direction global was cleared too, so a value of 1 here shows that the frame worked it out
  // afresh from the heading.
  EXPECT_NEAR(cameraViewDirection[0], 1.0f, 1e-6f);
}

TEST_F(CameraViewTest, FrustumFollowsTheView) {
  SetFrameSeconds(0.01);
  cam_.heading = 90.0f;  // looking along +x
  // With the camera at x = 1000 looking along +x, the sphere at 1100 is ahead and the one at 900
  // behind. The third sphere lies along -z, where an unturned camera would look, so it would pass
  // if the frustum missed the rotation.
  cameraTranslation[0] = 1000.0f;
  Frame();
  EXPECT_TRUE(cam_.frustum.SphereInFrustum(1100, 0, 0, 1));
  EXPECT_FALSE(cam_.frustum.SphereInFrustum(900, 0, 0, 1));
  EXPECT_FALSE(cam_.frustum.SphereInFrustum(1000, 0, -100, 1));
}

TEST(CameraCopy, CopiesTakeEveryFieldIncludingTextureIds) {
  Camera original;
  original.heading = 12;
  original.pitch = -34;
  original.speed = 5.5f;
  original.maxHeadingRate = 5;
  original.lightPosition = Vector3(1, 2, 3);
  original.rotationMatrix[5] = 0.25f;
  // This is the last element of the last plane, so a copy that stopped short of the end of the
  // array would show.
  original.frustum.planes[5][3] = 9;
  original.glowTexture = 11;
  original.streakTexture = 14;

  Camera constructed(original);
  Camera assigned;
  assigned = original;
  for (const Camera* c : {&constructed, &assigned}) {
    EXPECT_EQ(c->heading, 12);
    EXPECT_EQ(c->pitch, -34);
    EXPECT_EQ(c->speed, 5.5f);
    EXPECT_EQ(c->maxHeadingRate, 5);
    EXPECT_EQ(c->lightPosition.z, 3);
    EXPECT_EQ(c->rotationMatrix[5], 0.25f);
    EXPECT_EQ(c->frustum.planes[5][3], 9);
    EXPECT_EQ(c->glowTexture, 11);
    EXPECT_EQ(c->streakTexture, 14);
    EXPECT_EQ(c->haloTexture, 0);
  }
  // None of these ids belong to anyone: keep the destructors away from the texture manager.
  for (Camera* c : {&original, &constructed, &assigned}) c->glowTexture = c->streakTexture = 0;
}

TEST(CameraCopy, DestroyedCopyHandsItsNonZeroFlareTexturesBack) {
  REQUIRE_GL();
  TextureManager* manager = TextureManager::Instance();
  const int glow = manager->CreateEmptyTexture(2, 2);
  const int halo = manager->CreateEmptyTexture(2, 2);
  const int streak = manager->CreateEmptyTexture(2, 2);
  ASSERT_NE(glow, -1);
  ASSERT_NE(halo, -1);
  ASSERT_NE(streak, -1);
  Camera original;
  original.glowTexture = glow;
  original.haloTexture = halo;
  original.streakTexture = streak;  // bigGlowTexture stays 0: nothing to hand back
  {
    // A copy shares the texture ids instead of making new textures, and its destructor releases
    // them at the closing brace, even though the original still holds the same numbers.
    Camera copy(original);
    EXPECT_NE(manager->SlotOf(glow), -1);
  }
  EXPECT_EQ(manager->SlotOf(glow), -1);
  EXPECT_EQ(manager->SlotOf(halo), -1);
  EXPECT_EQ(manager->SlotOf(streak), -1);
  EXPECT_FALSE(glIsTexture(glow));
  // The original's ids now name freed textures. Clearing them stops its destructor from releasing
  // the same ids a second time, when GL may already have given them to other textures.
  original.glowTexture = original.haloTexture = original.streakTexture = 0;
}

TEST(CameraCopy, ReleaseIsHarmlessForFailedLoadsAndAFreshManager) {
  REQUIRE_GL();
  TextureManager* manager = TextureManager::Instance();
  const int kept = manager->CreateEmptyTexture(2, 2);
  {
    Camera failed;  // every flare image failed to load
    // A failed load is marked by -1, which is not zero and, as GLuint, equals the mark of an empty
    // slot in the manager's table.
    failed.glowTexture = failed.haloTexture = failed.bigGlowTexture = failed.streakTexture = -1;
  }
  EXPECT_NE(manager->SlotOf(kept), -1) << "a failed id must not free someone else's texture";
  manager->FreeTexture(kept);

  // At exit the manager is gone; the release makes a fresh one that holds none of the ids.
  TextureManager::Destroy();
  {
    Camera late;
    late.glowTexture = 3;
    late.haloTexture = -1;
    late.bigGlowTexture = 5;
    late.streakTexture = 6;
  }
  // Reading the global pointer, with no call to Instance() after Destroy(), shows that it was the
  // camera's destructor that brought the manager back.
  ASSERT_NE(textureManager, nullptr);
  for (int i = 0; i < textureManager->capacity; ++i) EXPECT_EQ(textureManager->ids[i], GLuint(-1));
}

// Writes a 2x2 24-bit BMP of one colour.
static void WriteBmp(const std::string& path, unsigned char value) {
  unsigned char header[54] = {'B', 'M'};
  const int rowBytes = 8;  // 2 pixels x 3 bytes, padded to 4
  const int size = 54 + rowBytes * 2;
  // BMP numbers are little-endian, so the lowest byte goes first: the file size 54 + 16 = 70 is
  // written as 70, 0, 0, 0. Header fields not set below stay zero from the initialiser, which for
  // the compression field means uncompressed pixels.
  auto put32 = [&](int at, int v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 2);
  header[26] = 1;
  header[28] = 24;
  put32(34, rowBytes * 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(header, 1, sizeof(header), f);
  // Six bytes hold the two pixels and the last two are the padding that brings the row to a
  // multiple of 4.
  unsigned char row[8] = {value, value, value, value, value, value, 0, 0};
  std::fwrite(row, 1, 8, f);
  std::fwrite(row, 1, 8, f);
  std::fclose(f);
}

TEST(CameraFlareTextures, LoadsTheFourSpritesFromTheTexturesFolder) {
  REQUIRE_GL();
  TempDir dir("flare");
  ASSERT_NE(dir.Path(), "");
  char oldCwd[4096];
  // The loader uses paths relative to the working directory, which belongs to the whole process,
  // so the old one is kept to go back to.
  ASSERT_NE(getcwd(oldCwd, sizeof(oldCwd)), nullptr);
  const std::string textures = dir.File("textures");
  ASSERT_EQ(mkdir(textures.c_str(), 0700), 0);
  WriteBmp(textures + "/HardGlow.bmp", 10);
  WriteBmp(textures + "/Halo.bmp", 20);
  WriteBmp(textures + "/BigGlow.bmp", 30);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);

  Camera cam;
  // The missing file must leave its own id at -1 without keeping the other three from loading.
  cam.LoadFlareTextures();  // Streak.bmp is missing
  TextureManager* manager = TextureManager::Instance();
  struct Case { int id; const char* path; };
  const Case loaded[] = {{cam.glowTexture, "./textures/HardGlow.bmp"},
                         {cam.haloTexture, "./textures/Halo.bmp"},
                         {cam.bigGlowTexture, "./textures/BigGlow.bmp"}};
  for (const Case& c : loaded) {
    // Failure is ruled out before the cast, since -1 would turn into the value that marks an empty
    // slot.
    ASSERT_NE(c.id, -1) << c.path;
    const int slot = manager->SlotOf(static_cast<GLuint>(c.id));
    ASSERT_NE(slot, -1) << c.path;
    EXPECT_STREQ(manager->names[slot], c.path);
  }
  EXPECT_EQ(cam.streakTexture, -1);

  // The process leaves the temporary folder before dir goes out of scope. As locals are destroyed
  // in reverse order, cam releases its textures before dir is destroyed.
  ASSERT_EQ(chdir(oldCwd), 0);
  // cam's destructor hands the three textures back.
}
