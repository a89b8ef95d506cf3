// Rules of the level kept by the portal: the countdown, the arrival box, the level start, the
// change to the showdown, the transition's fade and the wormhole's fade-in.
#include "world/Target.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/Camera.h"
#include "engine/ShaderRegistry.h"
#include "shell/Counters.h"
#include "shell/Timer.h"
#include "support/ClockedDraw.h"
#include "support/GlContext.h"
#include "world/AsteroidEmitter.h"
#include "world/World.h"

namespace {

class StubObject : public WorldObject {
 public:
  void Init() override {}
  void Release() override {}
};

// A portal (not initialised: no textures, no shader) wired to a small object map with the
// emitter and the enemy ship, and to a World for the radial-blur flag.
class TargetLevel : public ::testing::Test {
 protected:
  // The fields set through Target:: are class-wide and outlive each portal, so a value left by one
  // test would leak into the next. The emitter starts off and the ship active, the opposite of
  // what a level start sets, so a test can see both change.
  void SetUp() override {
    REQUIRE_GL();
    ResetGame();
    levelStartTime = 0.0f;
    Target::transitionPending = true;
    Target::transitionStarted = false;
    Target::transitionStartTime = 0.0f;
    Target::wormholeAlpha = 0;
    for (int i = 0; i < 3; ++i) cameraPosition[i] = cameraTranslation[i] = 0.0f;
    emitter.spawning = false;
    borg.active = true;
    objects[KEY_ASTROIDEMITTER] = &emitter;
    objects[KEY_BORGCUBE1] = &borg;
    // The portal looks in the fixture's own map, not in world.objects: a World destroys the
    // objects left in its map, and these are members that must not be deleted.
    target.worldObjects = &objects;
    target.world = &world;
  }
  void TearDown() override {
    ResetGame();
    levelStartTime = 0.0f;
    for (int i = 0; i < 3; ++i) cameraPosition[i] = cameraTranslation[i] = 0.0f;
    Target::wormholeAlpha = 0;
  }
  AsteroidEmitter emitter;
  StubObject borg;
  WorldObjectMap objects;
  World world;
  Target target{256.0f, 256.0f, Camera(), 64000.0f, 120};
};

}  // namespace

// One millisecond leaves 119.999 s, which counts as 119. For the same reason 119001 ms already
// gives 0, almost a second before the full 120 s. Later times go negative instead of stopping at
// 0.
TEST(TargetRules, CountdownTruncatesTowardZero) {
  const struct {
    float elapsedMs;
    int left;
  } cases[] = {{0.0f, 120}, {1.0f, 119}, {999.0f, 119}, {1000.0f, 119},
               {118999.0f, 1}, {119000.0f, 1}, {119001.0f, 0}, {125000.0f, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(CountdownSecondsLeft(120, c.elapsedMs), c.left) << c.elapsedMs << " ms";
  }
}

// Both z limits are exclusive. The point (700, 700) is about 990 from the axis and still inside,
// so x and y are limited separately, not by a radius.
TEST(TargetRules, ArrivalBoxLiesJustBeyondThePortalPlaneOnTheZAxis) {
  const struct {
    float x, y, z;
    bool inside;
  } cases[] = {
      {0, 0, -64001, true},     {0, 0, -64000, false},  {0, 0, -64299, true},
      {0, 0, -64300, false},    {0, 0, -63999, false},  {700, 700, -64100, true},
      {754, -754, -64100, true}, {755, 0, -64100, false}, {0, -755, -64100, false},
      {-255, -255, -64100, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsideArrivalBox(c.x, c.y, c.z, 64000.0f), c.inside)
        << c.x << ", " << c.y << ", " << c.z;
  }
}

TEST_F(TargetLevel, FirstFrameStartsTheLevelAndTheClock) {
  levelStartPending = true;
  DrawAt(target, 5000.0f);
  EXPECT_FALSE(levelStartPending);
  EXPECT_TRUE(emitter.spawning);
  EXPECT_FALSE(borg.active);
  EXPECT_TRUE(Target::transitionPending);
  EXPECT_EQ(levelStartTime, 5000.0f);
  EXPECT_EQ(timeLeft, 120);

  DrawAt(target, 5001.0f);
  EXPECT_EQ(timeLeft, 119);
  DrawAt(target, 5000.0f + 119000.0f);
  EXPECT_EQ(timeLeft, 1);
  EXPECT_FALSE(timeExpired);
  // Running out of time clears levelStartTime but is not an arrival, so showdown must stay false.
  DrawAt(target, 5000.0f + 119001.0f);
  EXPECT_EQ(timeLeft, 0);
  EXPECT_TRUE(timeExpired);
  EXPECT_EQ(levelStartTime, 0.0f);
  EXPECT_FALSE(showdown);
}

TEST_F(TargetLevel, ArrivalStartsTheShowdownAtTheOrigin) {
  // This draw takes 1000 as the level's start time, so the arrival frame one second later has 119
  // s left.
  DrawAt(target, 1000.0f);
  emitter.spawning = true;
  cameraPosition[2] = -64100.0f;
  // The translation is the camera position with its sign turned; arrival must bring it back to 0.
  cameraTranslation[2] = 64100.0f;
  DrawAt(target, 2000.0f);
  EXPECT_TRUE(showdown);
  EXPECT_EQ(cameraTranslation[2], 0.0f);
  EXPECT_FALSE(emitter.spawning);
  EXPECT_FALSE(world.radialBlurEnabled);
  EXPECT_TRUE(borg.active);
  EXPECT_EQ(timeLeft, 119);
}

// The alpha is 255 less one for each full 10 ms: 2059 ms gives 255 - 205 = 50, which still counts,
// and 2060 ms gives 49, which ends the fade and puts 255 back for the next one.
TEST_F(TargetLevel, TransitionFadesOneStepPer10MsAndEndsBelow50) {
  showdown = true;
  DrawAt(target, 10000.0f);
  EXPECT_TRUE(Target::transitionStarted);
  EXPECT_EQ(Target::transitionAlpha, 255);
  DrawAt(target, 10000.0f + 2059.0f);
  EXPECT_EQ(Target::transitionAlpha, 50);
  EXPECT_TRUE(Target::transitionPending);
  Target::wormholeAlpha = 77;
  DrawAt(target, 10000.0f + 2060.0f);  // the last frame that draws it
  EXPECT_FALSE(Target::transitionPending);
  EXPECT_FALSE(Target::transitionStarted);
  EXPECT_EQ(Target::transitionAlpha, 255);
  EXPECT_EQ(Target::wormholeAlpha, 0);

  // A new game's level start arms the transition again with a fresh start time.
  showdown = false;
  levelStartPending = true;
  DrawAt(target, 20000.0f);
  EXPECT_TRUE(Target::transitionPending);
  showdown = true;
  DrawAt(target, 30000.0f);
  // With the old start time of 10000 the fade would already be 20000 ms old and end in its first
  // frame.
  EXPECT_EQ(Target::transitionStartTime, 30000.0f);
}

// The step is 150 per second cut to a whole number in each frame, so two frames of 2.5 add 4, and
// above 150 frames per second nothing is added. The 10 s frame would add 1500 and is capped at
// 255.
TEST_F(TargetLevel, WormholeFadesInByTheTruncatedFrameStep) {
  Timer* t = Timer::Instance();
  const double savedFrame = t->frameSeconds;
  cameraPosition[2] = -50000.0f;  // within 15000 of the portal plane
  t->frameSeconds = 1.0 / 60.0;   // 2.5 per frame, of which 2 are kept
  DrawAt(target, 1000.0f);
  DrawAt(target, 1016.0f);
  EXPECT_EQ(Target::wormholeAlpha, 4);
  t->frameSeconds = 1.0 / 200.0;  // 0.75 per frame: lost every time
  DrawAt(target, 1021.0f);
  EXPECT_EQ(Target::wormholeAlpha, 4);
  t->frameSeconds = 10.0;
  DrawAt(target, 2000.0f);
  EXPECT_EQ(Target::wormholeAlpha, 255);

  Target::wormholeAlpha = 0;
  cameraPosition[2] = -48000.0f;  // too far away: no wormhole
  t->frameSeconds = 1.0;
  DrawAt(target, 3000.0f);
  EXPECT_EQ(Target::wormholeAlpha, 0);
  t->frameSeconds = savedFrame;
}

TEST(TargetInit, PortalShaderLinksAndTheTexturesAreMade) {
  REQUIRE_GL();
  Target target(256.0f, 256.0f, Camera(), 64000.0f, 120);
  target.Init();
  EXPECT_TRUE(glIsTexture(target.portalTexture));
  EXPECT_TRUE(glIsShader(target.vertexShader));
  EXPECT_TRUE(glIsShader(target.fragmentShader));
  GLint compiled = GL_FALSE;
  glGetShaderiv(target.fragmentShader, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, GL_TRUE) << "run the tests from the run directory with shader/ in it";
  bool linked = false;
  for (auto& entry : shaderRegistry->programs) {
    // The key is compared by its text, not its address. If no entry matches, linked stays false
    // and the test fails.
    if (std::strcmp(entry.first, "PORTAL_SHADER") != 0 || entry.second == nullptr) continue;
    GLint status = GL_FALSE;
    glGetProgramiv(entry.second->program, GL_LINK_STATUS, &status);
    linked = status == GL_TRUE;
    EXPECT_GE(entry.second->uniforms.size(), 3u);
  }
  EXPECT_TRUE(linked);
}
