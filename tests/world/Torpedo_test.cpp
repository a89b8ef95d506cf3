// Rules of the torpedo: straight flight carrying its trail, what it does to what it touches,
// and the restocking of the player's torpedoes (one per more than 5000 ms).
#include "world/Torpedo.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstring>
#include <string>

#include "engine/ParticleSystem.h"
#include "shell/Clock.h"
#include "support/GlContext.h"
#include "world/Asteroid.h"
#include "world/BorgShip.h"
#include "world/ShipFixture.h"

namespace {

// The torpedo tests hold the game clock and let it run again afterwards.
class TorpedoReloadTest : public ShipScene {
 protected:
  // The base scene holds the clock at 0, so the new time has to be set after it. ShipScene keeps
  // no copy of lastTorpedoReloadTime, which is why this class saves it and puts it back in
  // TearDown.
  void SetUp() override {
    ShipScene::SetUp();
    savedReload_ = lastTorpedoReloadTime;
    HoldClock(100000);
    lastTorpedoReloadTime = 99000.0f;  // refilled a moment ago: no refill during flight tests
  }
  void TearDown() override {
    ReleaseClock();
    lastTorpedoReloadTime = savedReload_;
    ShipScene::TearDown();
  }

 private:
  float savedReload_ = 0.0f;
};

// Making a torpedo loads its trail texture, which needs a GL context.
class TorpedoTest : public TorpedoReloadTest {
 protected:
  // The base set-up runs before the skip because TearDown is called for a skipped test too and
  // needs the saved state. Tests that make no torpedo use TorpedoReloadTest directly and run
  // without a display.
  void SetUp() override {
    TorpedoReloadTest::SetUp();
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display";
  }
};

const Vector3 kRed(1, 0, 0);

// Averages z over the linked list of live particles. An empty list gives 0 instead of a division
// by zero, so callers check liveCount first to tell the two apart.
float MeanTrailZ(const ParticleSystem& trail) {
  float sum = 0.0f;
  int n = 0;
  for (const Particle* p = trail.liveParticles; p != nullptr; p = p->next, ++n) sum += p->position.z;
  return n == 0 ? 0.0f : sum / n;
}

}  // namespace

TEST_F(TorpedoTest, StartsWhereItsMakerPutsItWithItsTrailRegistered) {
  char name[] = "Enterprise-Torpedo0";
  Torpedo torpedo(name, Vector3(1, 2, 3), Vector3(0, 0, -1), 150.0f, kRed);
  // Both sides are char pointers, so this compares addresses. The torpedo keeps the pointer it is
  // given, and the buffer must live as long as the torpedo does.
  EXPECT_EQ(torpedo.name, name) << "the maker's buffer, not a copy";
  EXPECT_EQ(torpedo.position.z, 3.0f);
  EXPECT_EQ(torpedo.boundCenter.x, 1.0f);
  EXPECT_EQ(torpedo.boundCenter.z, 3.0f);
  EXPECT_EQ(torpedo.boundRadius, 50.0f);
  EXPECT_EQ(torpedo.speed, 150.0f);
  EXPECT_FALSE(torpedo.exploded);
  ASSERT_NE(torpedo.trail, nullptr);
  ASSERT_EQ(torpedo.particleSystems.size(), 1u);
  EXPECT_EQ(torpedo.particleSystems.begin()->second, torpedo.trail);
  EXPECT_STREQ(torpedo.particleSystems.begin()->first, "SPARLE_PART");
  EXPECT_EQ(torpedo.trail->color[0], 1.0f);
  EXPECT_EQ(torpedo.trail->color[1], 0.0f);
  EXPECT_EQ(torpedo.trail->maxParticles, 100u);
  EXPECT_FALSE(torpedo.trail->usePointSprites);
}

TEST_F(TorpedoTest, FliesStraightAndCarriesItsTrailAlong) {
  char name[] = "Enterprise-Torpedo1";
  // Direction deliberately not of unit length: it is used as given.
  Torpedo torpedo(name, Vector3(0, 0, 0), Vector3(0, 0, -2), 150.0f, kRed);
  timer->frameSeconds = 0.02;  // step = 2 x 150 x 0.3 = 90 per frame
  torpedo.Update();
  EXPECT_FLOAT_EQ(torpedo.position.z, -90.0f);
  EXPECT_FLOAT_EQ(torpedo.boundCenter.z, -90.0f);
  EXPECT_FLOAT_EQ(torpedo.trail->position.z, -90.0f) << "the emitter sits at the torpedo";
  // With the first update this makes three frames of 0.02 s, enough to pass the 0.05 s burst
  // interval; after two frames there would be no particles to measure.
  for (int i = 0; i < 2; ++i) torpedo.Update();  // 0.06 s > 0.05 s: the first burst
  ASSERT_GT(torpedo.trail->liveCount, 0);
  const float before = MeanTrailZ(*torpedo.trail);
  torpedo.Update();
  // Particles left behind in space would shift the mean by about 0 instead of -90. The tolerance
  // of 3 leaves room for their own spreading.
  EXPECT_NEAR(MeanTrailZ(*torpedo.trail) - before, -90.0f, 3.0f)
      << "live particles travel with the torpedo";
}

TEST_F(TorpedoTest, CollisionOutcomes) {
  struct Case {
    const char* what;
    const char* torpedoName;
    const char* key;
    bool overlapping;
    bool alreadyExploded;
    bool expectAsteroidExploded;
  };
  const Case cases[] = {
      {"player torpedo blows up an asteroid", "Enterprise-Torpedo2", "AsteroidEmitter-Asteroid4",
       true, false, true},
      {"enemy torpedo does as well", "Borg-Torpedo0", "AsteroidEmitter-Asteroid4", true, false,
       true},
      {"out of reach", "Enterprise-Torpedo2", "AsteroidEmitter-Asteroid4", false, false, false},
      {"a spent torpedo collides no more", "Enterprise-Torpedo2", "AsteroidEmitter-Asteroid4",
       true, true, false},
      {"only keys with Asteroid count", "Enterprise-Torpedo2", "Earth", true, false, false},
      {"own name (another string) is skipped", "AsteroidEmitter-Asteroid4",
       "AsteroidEmitter-Asteroid4", true, false, false},
  };
  for (const Case& c : cases) {
    // Torpedo and map both hold bare pointers into strings, so torpedoName and key are kept in
    // locals that last through Collide. Separate strings also give the own-name case equal text at
    // two addresses, which shows that names are compared by text.
    std::string torpedoName = c.torpedoName;
    Torpedo torpedo(torpedoName.c_str(), Vector3(0, 0, 0), Vector3(0, 0, -1), 150.0f, kRed);
    torpedo.exploded = c.alreadyExploded;
    Asteroid rock;
    // The reach is 50 + 100 = 150, so a distance of 120 is a hit and 200 is a miss.
    rock.position = rock.boundCenter = Vector3(0, 0, c.overlapping ? -120.0f : -200.0f);
    rock.boundRadius = 100.0f;  // hits register within 50 + 100
    std::string key = c.key;
    WorldObjectMap objects;
    objects[key.c_str()] = &rock;
    torpedo.Collide(objects);
    EXPECT_EQ(rock.exploded, c.expectAsteroidExploded) << c.what;
    // Blowing up an asteroid spends the torpedo as well, and one that was spent beforehand stays
    // so.
    EXPECT_EQ(torpedo.exploded, c.alreadyExploded || c.expectAsteroidExploded) << c.what;
  }
}

TEST_F(TorpedoTest, OnlyPlayerTorpedoesWoundTheEnemyShip) {
  struct Case {
    const char* what;
    const char* torpedoName;
    bool shipActive;
    int hitsLeft;
    int expectedEnergy;
    bool expectExploded;
  };
  const Case cases[] = {
      {"player torpedo costs 50", "Enterprise-Torpedo7", true, 6, 250, true},
      {"enemy torpedo passes its own ship", "Borg-Torpedo2", true, 6, 300, false},
      {"inactive ship: spent, but no damage", "Enterprise-Torpedo7", false, 6, 300, true},
      {"no hits left: nothing", "Enterprise-Torpedo7", true, 0, 300, false},
  };
  const bool savedVoice = borgHitVoicePending;
  for (const Case& c : cases) {
    // Puts borgEnergy back to 300 for each case; otherwise the 50 points lost in the first case
    // would carry over into the others.
    ResetGame();
    std::string torpedoName = c.torpedoName;
    // The torpedo sits at the centre of the ship's sphere, so the two overlap in each case and the
    // outcome depends on the name, the active flag and the hits left.
    Torpedo torpedo(torpedoName.c_str(), Vector3(400, 400, -400), Vector3(0, 0, -1), 150.0f, kRed);
    BorgShip ship(400.0f);  // its sphere: centre (400, 400, -400), radius 600
    ship.active = c.shipActive;
    ship.hitsLeft = c.hitsLeft;
    std::string key = "BorgCube1";
    WorldObjectMap objects;
    objects[key.c_str()] = &ship;
    torpedo.Collide(objects);
    EXPECT_EQ(borgEnergy, c.expectedEnergy) << c.what;
    EXPECT_EQ(torpedo.exploded, c.expectExploded) << c.what;
  }
  borgHitVoicePending = savedVoice;
}

// A spent torpedo is ignored in later calls, but being spent halfway through a call does not end
// that call: the second asteroid still explodes after the first has set the torpedo's flag.
TEST_F(TorpedoTest, OneTorpedoBlowsUpEveryAsteroidItOverlapsInOneCall) {
  char name[] = "Enterprise-Torpedo3";
  Torpedo torpedo(name, Vector3(0, 0, 0), Vector3(0, 0, -1), 150.0f, kRed);
  Asteroid first, second;
  first.Init();
  second.Init();
  first.Translate(0, 30, 0);
  second.Translate(0, -30, 0);
  // Each asteroid is 30 away and the reach is 50 + 10 = 60, so both overlap the torpedo.
  first.boundRadius = second.boundRadius = 10.0f;
  char keys[2][32] = {"AsteroidEmitter-Asteroid1", "AsteroidEmitter-Asteroid2"};
  WorldObjectMap objects;
  objects[keys[0]] = &first;
  objects[keys[1]] = &second;
  torpedo.Collide(objects);
  EXPECT_TRUE(first.exploded);
  EXPECT_TRUE(second.exploded);
  EXPECT_TRUE(torpedo.exploded);
  // Each explodes at its own position and shows its burst instead of its model.
  EXPECT_TRUE(first.explosion->visible);
  EXPECT_EQ(first.explosion->position.y, 30.0f);
  EXPECT_EQ(second.explosion->position.y, -30.0f);
}

TEST_F(TorpedoReloadTest, AddsOneTorpedoOnlyAfterMoreThan5000Ms) {
  struct Case {
    const char* what;
    int stock, max;
    int msSinceRefill;
    int expectedStock;
    bool expectRefillTimeTaken;
  };
  const Case cases[] = {
      {"more than 5000 ms: one more", 1, 3, 5001, 2, true},
      {"exactly 5000 ms: not yet", 1, 3, 5000, 1, false},
      {"long ago still gives just one", 0, 3, 60000, 1, true},
      {"full stock: nothing, the time stays", 3, 3, 9000, 3, false},
  };
  for (const Case& c : cases) {
    torpedoes = c.stock;
    maxTorpedoes = c.max;
    HoldClock(200000);
    // Whole milliseconds of this size are exact in a float, so 5000 and 5001 ms stay distinct at
    // the limit.
    lastTorpedoReloadTime = static_cast<float>(200000 - c.msSinceRefill);
    const float before = lastTorpedoReloadTime;
    TorpedoReload();
    EXPECT_EQ(torpedoes, c.expectedStock) << c.what;
    // A refill sets the time to now rather than moving it on by 5000, so a wait of 60000 ms yields
    // one torpedo and the rest of the wait is lost. A full stock leaves the old time alone.
    EXPECT_EQ(lastTorpedoReloadTime, c.expectRefillTimeTaken ? 200000.0f : before) << c.what;
  }
}

// Updates of player and enemy torpedoes both trigger the refill check, and they share one refill
// time. The first update after the limit takes the refill and resets that time, so the number of
// torpedoes in flight does not speed up restocking.
TEST_F(TorpedoTest, SeveralTorpedoesInFlightRefillOncePerFiveSeconds) {
  char a[] = "Enterprise-Torpedo4", b[] = "Borg-Torpedo1";
  Torpedo mine(a, Vector3(0, 0, 0), Vector3(0, 0, -1), 150.0f, kRed);
  Torpedo theirs(b, Vector3(0, 0, 0), Vector3(0, 0, 1), 60.0f, Vector3(0, 0.9f, 0));
  torpedoes = 0;
  HoldClock(300000);
  lastTorpedoReloadTime = 290000.0f;
  mine.Update();
  theirs.Update();
  EXPECT_EQ(torpedoes, 1) << "the second finds less than 5000 ms since the first's refill";
  // Exactly 5000 ms since the refill at 300000 is not enough; the extra millisecond below tips it
  // over.
  MoveClock(5000);
  mine.Update();
  theirs.Update();
  EXPECT_EQ(torpedoes, 1);
  MoveClock(1);
  mine.Update();
  theirs.Update();
  EXPECT_EQ(torpedoes, 2);
}

TEST_F(TorpedoTest, DrawsARedGlowAroundItself) {
  char name[] = "Enterprise-Torpedo5";
  // Standing still (no direction), so that its updates only put the emitter at it and burst.
  Torpedo torpedo(name, Vector3(0, 0, -60), Vector3(0, 0, 0), 150.0f, kRed);
  for (int i = 0; i < 8; ++i) torpedo.Update();  // bursts that have spread out a little
  ASSERT_GT(torpedo.trail->liveCount, 0);
  glViewport(0, 0, 256, 256);
  PushGamePerspective();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  torpedo.Draw();
  static unsigned char pixels[96 * 96 * 4];
  // The square from 80 to 176 is centred on the 256 x 256 viewport, where the torpedo straight
  // ahead appears. Four bytes per pixel keep the rows free of padding.
  glReadPixels(80, 80, 96, 96, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  int redPixels = 0;
  for (int i = 0; i < 96 * 96; ++i) {
    const unsigned char* p = pixels + 4 * i;
    // Red must lead green and blue by more than 30, so grey or white light on the sphere does not
    // count: (200, 200, 200) fails and (120, 40, 40) passes.
    if (p[0] > 60 && p[0] > p[1] + 30 && p[0] > p[2] + 30) ++redPixels;
  }
  // Undoes PushGamePerspective on both matrix stacks, so that later tests do not inherit its
  // matrices, and ends in modelview mode.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_GT(redPixels, 10) << "a red trail around the lit sphere";
  // Draw has to switch lighting and blending off again, or whatever is drawn next would inherit
  // them.
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}
