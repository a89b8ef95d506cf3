// Cloud banks: where the flight corridor ends, how the banks, glow and overlay fade, and how
// often a bank costs shield points and sounds the alarm.
#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "shell/Counters.h"
#include "support/ClockedDraw.h"
#include "support/GlContext.h"
#include "world/Nebel.h"

namespace {

// A Nebel as the World sets it up, with the class-wide clocks and the counters reset.
class NebelTest : public ::testing::Test {
 protected:
  NebelTest() : nebel(800, 600, Camera(), 50000.0f) {
    nebel.lowerLayer = Vector3(-15000.0f, -500.0f, 20000.0f);
    nebel.upperLayer = Vector3(-6000.0f, 500.0f, 5000.0f);
    Nebel::lowerScaleX = 30000.0f;
    Nebel::lowerScaleZ = 40000.0f;
    Nebel::upperScaleX = 12000.0f;
    Nebel::upperScaleZ = 10000.0f;
    ResetClocks();
    shield = 200;
    invulnerable = false;
    showdown = false;
  }
  ~NebelTest() override {
    ResetClocks();
    shield = maxShield;
    showdown = false;
  }
  static void ResetClocks() {
    Nebel::flashStartTime = Nebel::flashElapsedMs = 0.0f;
    Nebel::flashAlpha = 0;
    Nebel::damageStartTime = Nebel::damageElapsedMs = 0.0f;
    Nebel::alarmStartTime = Nebel::alarmElapsedMs = 0.0f;
    Nebel::alarmInterval = 100;
    Nebel::overlayAlpha = 0;
  }

  Nebel nebel;
};

}  // namespace

TEST_F(NebelTest, TheCorridorRunsBetweenMinus300And400) {
  const struct {
    float y;
    bool inside;
  } cases[] = {{0, false},     {-300, false}, {400, false},  {-300.5f, true},
               {400.5f, true}, {-299, false}, {399.9f, false}, {-2000, true}, {5000, true}};
  for (const auto& c : cases) EXPECT_EQ(c.inside, nebel.InsideBank(c.y)) << "y = " << c.y;
}

TEST_F(NebelTest, BanksAndGlowFadeWithHeightAndTime) {
  const struct {
    float y;
    int lower, upper;
  } heights[] = {
      {0, 200, 200},      {-300, 200, 200},   {-300.5f, 199, 200}, {-400, 100, 200},
      {-500, 0, 200},     {-800, 0, 200},     {400, 200, 200},     {400.5f, 200, 199},
      {450, 200, 100},    {500, 200, 0},      {900, 200, 0},
  };
  for (const auto& h : heights) {
    SCOPED_TRACE(h.y);
    EXPECT_EQ(h.lower, nebel.LowerBankAlpha(h.y));
    EXPECT_EQ(h.upper, nebel.UpperBankAlpha(h.y));
  }

  const struct {
    float ms;
    int alpha;
  } glow[] = {{0, 0}, {9.9f, 0}, {1000, 100}, {1999, 199}, {2000, 200},
              {3000, 100}, {3995, 1}, {4000, 0}, {6000, 0}};
  for (const auto& g : glow) EXPECT_EQ(g.alpha, Nebel::GlowAlpha(g.ms)) << g.ms << " ms";
}

// The overlay's opacity is read back from what the draw really set: the raw class-wide value
// and the colour its quad was drawn in (capped at 200).
TEST_F(NebelTest, InsideABankTheOverlayThickensWithDepthUpTo200) {
  REQUIRE_GL();
  const float saved[3] = {cameraPosition[0], cameraPosition[1], cameraPosition[2]};
  const struct {
    float y;
    int raw, drawn;
  } cases[] = {
      {-300.5f, 0, 0}, {-400, 100, 100}, {-500, 200, 200}, {-800, 500, 200},
      {400.5f, 100, 100}, {450, 150, 150}, {500, 200, 200}, {900, 600, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    cameraPosition[0] = cameraPosition[2] = 0.0f;
    cameraPosition[1] = c.y;
    glColor4ub(1, 2, 3, 77);
    DrawAt(nebel, 1000.0);
    EXPECT_EQ(c.raw, Nebel::overlayAlpha);
    GLfloat colour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(c.drawn / 255.0f, colour[3], 0.5f / 255.0f);
    EXPECT_EQ(1.0f, colour[0]);
  }
  glDisable(GL_TEXTURE_2D);  // the overlay leaves texturing on
  for (int i = 0; i < 3; ++i) cameraPosition[i] = saved[i];
}

TEST_F(NebelTest, ABankCosts5PointsEachTimeMoreThan100msHavePassed) {
  nebel.Punish(1000.0f);  // clocks taken
  EXPECT_EQ(200, shield);
  nebel.Punish(1100.0f);  // exactly 100 ms: not yet
  EXPECT_EQ(200, shield);
  nebel.Punish(1100.5f);
  EXPECT_EQ(195, shield);
  EXPECT_EQ(0.0f, Nebel::damageStartTime) << "cleared after a hit";
  nebel.Punish(1150.0f);  // the next draw takes the clock again
  EXPECT_EQ(195, shield);
  nebel.Punish(1250.0f);
  EXPECT_EQ(195, shield);
  nebel.Punish(1250.5f);
  EXPECT_EQ(190, shield);

  // Invulnerable: the clock still runs, the shield stays.
  invulnerable = true;
  nebel.Punish(1300.0f);
  nebel.Punish(1500.0f);
  EXPECT_EQ(190, shield);
  invulnerable = false;
}

TEST_F(NebelTest, TheFirstAlarmComesAfter100msAndLaterOnesAfter2s) {
  nebel.Punish(1000.0f);
  nebel.Punish(1100.0f);
  EXPECT_EQ(100, Nebel::alarmInterval);
  EXPECT_EQ(1000.0f, Nebel::alarmStartTime);
  nebel.Punish(1101.0f);  // first alarm
  EXPECT_EQ(2000, Nebel::alarmInterval);
  EXPECT_EQ(0.0f, Nebel::alarmStartTime);
  nebel.Punish(1200.0f);  // clock retaken
  EXPECT_EQ(1200.0f, Nebel::alarmStartTime);
  nebel.Punish(3200.0f);
  EXPECT_EQ(1200.0f, Nebel::alarmStartTime) << "2000 ms is not more than 2000";
  nebel.Punish(3201.0f);
  EXPECT_EQ(0.0f, Nebel::alarmStartTime);
  EXPECT_EQ(2000, Nebel::alarmInterval) << "never back to 100";
}

TEST_F(NebelTest, ReenteringLongAfterLeavingHitsAtOnce) {
  nebel.Punish(1000.0f);  // inside once, then the camera leaves: the clocks stay set
  nebel.Punish(60000.0f);
  EXPECT_EQ(195, shield);
  EXPECT_EQ(0.0f, Nebel::alarmStartTime) << "the alarm played as well";
}

TEST_F(NebelTest, InTheShowdownNothingIsDrawnAndNoDamageIsDealt) {
  showdown = true;
  const float saved[3] = {cameraPosition[0], cameraPosition[1], cameraPosition[2]};
  cameraPosition[1] = -2000.0f;
  DrawAt(nebel, 1000.0f);  // would start the glow, the clocks and the overlay otherwise
  DrawAt(nebel, 5000.0f);
  EXPECT_EQ(200, shield);
  EXPECT_EQ(0.0f, Nebel::damageStartTime);
  EXPECT_EQ(0.0f, Nebel::flashStartTime);
  for (int i = 0; i < 3; ++i) cameraPosition[i] = saved[i];
}

TEST_F(NebelTest, InsideABankTheCloudsCoverTheScreenAndTheMatricesComeBack) {
  REQUIRE_GL();
  const float saved[3] = {cameraPosition[0], cameraPosition[1], cameraPosition[2]};
  const struct {
    float y;
    unsigned char grey;  // centre of the screen over black
  } cases[] = {{0.0f, 0}, {-2000.0f, 200}, {420.0f, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    cameraPosition[0] = cameraPosition[2] = 0.0f;
    cameraPosition[1] = c.y;
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLint projectionDepth = 0, modelviewDepth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);

    DrawAt(nebel, 1000.0f);  // the cloud texture is not loaded: the planes are plain white

    GLint depth = 0, mode = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(projectionDepth, depth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(modelviewDepth, depth);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_MODELVIEW, mode);
    unsigned char pixel[3] = {1, 1, 1};
    glReadBuffer(GL_BACK);
    glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(c.grey, pixel[0], 2);
    EXPECT_NEAR(c.grey, pixel[2], 2);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
  }
  glDisable(GL_TEXTURE_2D);  // the overlay leaves texturing on
  for (int i = 0; i < 3; ++i) cameraPosition[i] = saved[i];
}
