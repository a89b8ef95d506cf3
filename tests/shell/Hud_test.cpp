// The head-up display's layout (bars and icons in overlay pixels), the overlay projection,
// and the Borg voice that sounds once in the showdown.
#include "shell/Hud.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Counters.h"
#include "shell/SoundProbe.h"
#include "support/GlContext.h"

namespace {

// Each texture gets its own number, so a test can tell what a quad is from its texture alone. They
// start at 101 to keep clear of 0, which the speed cases use for no bar, and of the -1 put back in
// TearDown.
enum {
  kSpeedFull = 101,
  kSpeedBack,
  kShieldFull,
  kWarp,
  kSpeedBg,
  kShieldIcon,
  kLogo,
  kEnergy,
  kTorp
};

class HudLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    speedFullTexture = kSpeedFull;
    negativeSpeedFullTexture = kSpeedBack;
    shieldFullTexture = kShieldFull;
    warpCoreTexture = kWarp;
    speedBackgroundTexture = kSpeedBg;
    shieldIconTexture = kShieldIcon;
    borgLogoTexture = kLogo;
    borgEnergyTexture = kEnergy;
    torpedoIconTexture = kTorp;
  }
  void TearDown() override {
    for (int* t : {&speedFullTexture, &negativeSpeedFullTexture, &shieldFullTexture,
                   &warpCoreTexture, &speedBackgroundTexture, &shieldIconTexture, &borgLogoTexture,
                   &borgEnergyTexture, &torpedoIconTexture}) {
      *t = -1;
    }
  }
  // HudQuads is told the buffer's room of 16 and returns how many quads it wrote. They are copied
  // out in that order, which the showdown test depends on.
  std::vector<HudQuad> Quads(float speed, float maxSpeed, int shieldPoints, int torps,
                             bool inShowdown, int energy) {
    HudQuad buf[16];
    int n = HudQuads(speed, maxSpeed, shieldPoints, torps, inShowdown, energy, buf, 16);
    return std::vector<HudQuad>(buf, buf + n);
  }
  // The first quad with this texture, or nullptr when the layout has none. The pointer leads into
  // the caller's vector and is good only while that vector lives unchanged.
  static const HudQuad* Find(const std::vector<HudQuad>& quads, int texture) {
    for (const HudQuad& q : quads) {
      if (q.texture == texture) return &q;
    }
    return nullptr;
  }
  static int CountOf(const std::vector<HudQuad>& quads, int texture) {
    int n = 0;
    for (const HudQuad& q : quads) n += (q.texture == texture);
    return n;
  }
};

TEST_F(HudLayout, SpeedBarFollowsSpeedBothWays) {
  struct Case {
    float speed, maxSpeed;
    int texture;  // 0: no speed bar
    float x1;
  };
  // The bar starts at 45 and is 190 pixels long at full speed, scaled by |speed| / maxSpeed: 25 of
  // 50 gives 45 + 95 = 140, and -10 of 50 gives 45 + 38 = 83. The sign picks only the texture.
  const Case cases[] = {
      {0, 50, 0, 0},
      {50, 50, kSpeedFull, 235},
      {25, 50, kSpeedFull, 140},
      {-50, 50, kSpeedBack, 235},  // the backward bar grows to the right as well
      {-10, 50, kSpeedBack, 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " of " << c.maxSpeed);
    std::vector<HudQuad> quads = Quads(c.speed, c.maxSpeed, 200, 3, false, 300);
    const HudQuad* forward = Find(quads, kSpeedFull);
    const HudQuad* backward = Find(quads, kSpeedBack);
    if (c.texture == 0) {
      EXPECT_EQ(forward, nullptr);
      EXPECT_EQ(backward, nullptr);
      continue;
    }
    const HudQuad* bar = c.texture == kSpeedFull ? forward : backward;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(c.texture == kSpeedFull ? backward : forward, nullptr);
    EXPECT_FLOAT_EQ(bar->x0, 45);
    EXPECT_FLOAT_EQ(bar->x1, c.x1);
    EXPECT_FLOAT_EQ(bar->y0, 10);
    EXPECT_FLOAT_EQ(bar->y1, 25);
    EXPECT_TRUE(bar->barMapping);
  }
}

TEST_F(HudLayout, FixedElementsShieldBarAndTorpedoIcons) {
  std::vector<HudQuad> quads = Quads(0, 50, 200, 3, false, 300);
  const HudQuad* warp = Find(quads, kWarp);
  ASSERT_NE(warp, nullptr);
  EXPECT_FLOAT_EQ(warp->x1 - warp->x0, 32);
  EXPECT_FALSE(warp->barMapping);
  const HudQuad* background = Find(quads, kSpeedBg);
  ASSERT_NE(background, nullptr);
  EXPECT_FLOAT_EQ(background->x1 - background->x0, 200);
  const HudQuad* shieldBar = Find(quads, kShieldFull);
  ASSERT_NE(shieldBar, nullptr);
  EXPECT_FLOAT_EQ(shieldBar->x0, 390);
  EXPECT_FLOAT_EQ(shieldBar->x1, 590);  // one pixel per shield point
  EXPECT_FLOAT_EQ(shieldBar->y0, 5);
  EXPECT_FLOAT_EQ(shieldBar->y1, 30);
  EXPECT_EQ(Find(quads, kLogo), nullptr);
  EXPECT_EQ(Find(quads, kEnergy), nullptr);

  struct Case {
    int torpedoes, icons;
  };
  // One icon per torpedo up to five: 6 still draws five, and a negative count draws none.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{6, 5}, Case{-2, 0}}) {
    std::vector<HudQuad> q = Quads(0, 50, 200, c.torpedoes, false, 300);
    EXPECT_EQ(CountOf(q, kTorp), c.icons) << c.torpedoes << " torpedoes";
  }
  std::vector<HudQuad> two = Quads(0, 50, 200, 2, false, 300);
  std::vector<float> xs;
  for (const HudQuad& q : two) {
    if (q.texture == kTorp) xs.insert(xs.end(), {q.x0, q.x1});
  }
  // Icons are 45 pixels wide and start 50 pixels apart from 700 on, so the second runs from 750 to
  // 795.
  EXPECT_EQ(xs, std::vector<float>({700, 745, 750, 795}));
}

TEST_F(HudLayout, ShowdownAddsLogoAndEnergyBarFirst) {
  std::vector<HudQuad> quads = Quads(10, 50, 120, 3, true, 250);
  ASSERT_GE(quads.size(), 2u);
  // Checked by index rather than through Find, because the order counts here: logo first, then the
  // energy bar.
  EXPECT_EQ(quads[0].texture, kLogo);
  EXPECT_EQ(quads[1].texture, kEnergy);
  EXPECT_FLOAT_EQ(quads[1].x0, 75);
  // One pixel per point of energy: 75 + 250 = 325.
  EXPECT_FLOAT_EQ(quads[1].x1, 325);
  EXPECT_TRUE(quads[1].barMapping);
  EXPECT_FLOAT_EQ(Find(quads, kShieldFull)->x1, 510);
}

// The overlay's origin lies 20 pixels below the top-left corner, y running downwards.
TEST(HudOverlay, OrthoProjectionPutsOverlayPointsAtTheirPixelRows) {
  REQUIRE_GL();
  GLint depthBefore = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthBefore);
  // SetOrthoProjection pushes the projection matrix and leaves the pop to its caller, done here at
  // the end of the test. The depth comparison there shows that it is exactly one push.
  SetOrthoProjection(640, 480);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLdouble projection[16], identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  GLint viewport[4] = {0, 0, 640, 480};
  struct Case {
    double x, y, winX, winY;
  };
  // Window rows count from the bottom and overlay rows from 20 pixels below the top, so winY = 480
  // - 20 - y: overlay y 50 lands on 410 and y 460 on 0.
  for (Case c : {Case{0, 0, 0, 460}, Case{100, 50, 100, 410}, Case{640, 460, 640, 0}}) {
    double wx, wy, wz;
    ASSERT_TRUE(gluProject(c.x, c.y, 0, identity, projection, viewport, &wx, &wy, &wz));
    EXPECT_NEAR(wx, c.winX, 1e-3);
    EXPECT_NEAR(wy, c.winY, 1e-3) << "overlay y " << c.y;
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  GLint depthAfter = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthAfter);
  EXPECT_EQ(depthAfter, depthBefore);
}

TEST(HudDraw, LeavesTheMatrixStacksBalanced) {
  REQUIRE_GL();
  ResetGame();
  GLint projectionDepth = 0, modelviewDepth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
  // Both layouts are drawn, since the showdown adds quads. The matrix stacks have a limited depth,
  // so a push left over from each call would in time overflow them.
  for (bool inShowdown : {false, true}) {
    showdown = inShowdown;
    DrawHud(-20, 50, 256, 256);
    DrawFps();
    GLint p = 0, m = 0, mode = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &p);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &m);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(p, projectionDepth);
    EXPECT_EQ(m, modelviewDepth);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
  ResetGame();
}

TEST(HudDraw, BorgVoicePlaysOnceAfterTwoSecondsOfShowdown) {
  REQUIRE_GL();
  SoundProbe probe({"BORGVOICE"});
  ResetGame();
  showdown = true;
  DrawHud(0, 50, 256, 256);  // takes the start time
  // A start time of 0 means that none has been taken yet, so the first showdown frame must replace
  // it; the voice itself still waits.
  EXPECT_NE(borgVoiceStartTime, 0.0f);
  EXPECT_TRUE(borgVoicePending);
  EXPECT_EQ(probe.PlayedNames(), "");

  borgVoiceStartTime = static_cast<float>(glutGet(GLUT_ELAPSED_TIME)) - 2001.0f;
  // At an elapsed time of exactly 2001 ms the line above gives 0, which DrawHud would read as not
  // started and begin the wait anew.
  if (borgVoiceStartTime == 0.0f) borgVoiceStartTime = -1.0f;
  DrawHud(0, 50, 256, 256);
  EXPECT_FALSE(borgVoicePending);
  EXPECT_EQ(probe.PlayedNames(), "BORGVOICE");

  probe.Clear();
  // The two seconds are long past, so only the cleared borgVoicePending keeps the voice silent.
  borgVoiceStartTime = -100000.0f;
  DrawHud(0, 50, 256, 256);
  EXPECT_EQ(probe.PlayedNames(), "");  // once per game
  ResetGame();
  EXPECT_TRUE(borgVoicePending);
}

TEST(HudDraw, FrameRateTextChangesAtMostOncePerSecond) {
  REQUIRE_GL();
  const int now = glutGet(GLUT_ELAPSED_TIME);
  fpsFrameCount = 0;
  fpsLastTime = now - 2000;  // two seconds since the last update
  fpsText[0] = '\0';
  // DrawFps adds its own frame to these 9. At least 2000 ms have passed, so 10 frames make at most
  // 5 per second, the upper bound checked below; a slow run can only lower the rate.
  fpsFrameCount = 9;
  DrawFps();  // the 10th frame over ~2 s
  EXPECT_EQ(fpsFrameCount, 0);
  EXPECT_EQ(std::string(fpsText).substr(0, 4), "FPS:");
  const double rate = atof(fpsText + 4);
  EXPECT_GT(rate, 0.0);
  EXPECT_LE(rate, 5.0);
  const std::string first = fpsText;
  DrawFps();  // within the same second: counted, text kept
  EXPECT_EQ(fpsFrameCount, 1);
  EXPECT_EQ(std::string(fpsText), first);
  fpsFrameCount = 0;
  fpsLastTime = 0;
  fpsText[0] = '\0';
}

}  // namespace
