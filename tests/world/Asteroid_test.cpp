// Rules of the asteroid field: RandomInt, spawning and nudging through the Timer, flight and
// spin, lifetimes, removal behind the near plane, and an asteroid's explosion.
#include "world/AsteroidEmitter.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/ParticleSystem.h"
#include "support/GlContext.h"
#include "world/Asteroid.h"
#include "world/ShipFixture.h"
#include "world/SpawnedName.h"

namespace {

// An emitter with the World's settings over a world map of its own, which owns the asteroids
// still in it (as the World does).
struct Field {
  AsteroidEmitter emitter;
  WorldObjectMap world;

  // Init is not called here, so a bare Field has no entry in the Timer. Tests of lifetimes and
  // flight drive the emitter by hand, and the spawning tests either call Init or call
  // SpawnAsteroid directly.
  Field() {
    emitter.name = "AsteroidEmitter";
    emitter.worldObjects = &world;
    emitter.position = Vector3(0, 0, -1800);
    emitter.fixedDirection = Vector3(0, 0, 1);
    emitter.useFixedDirection = true;
    // With a jitter of 1 a spawned asteroid's speed lies from 5 up to, but not including, 7.
    emitter.baseSpeed = 6.0f;
    emitter.speedJitter = 1.0f;
    emitter.SetSpawnInterval(1.0f);
    emitter.asteroidLifetime = 30.0f;
    // Axis 2 leaves z alone: a new asteroid is scattered by up to 250 in x and y and starts at
    // exactly z = -1800. A value outside 0 to 2 turns the scatter off, which two spawn tests below
    // use.
    emitter.spreadAxis = 2;
    emitter.spread = 250.0f;
  }
  // The object goes before its name because the asteroid's name points into the same buffer that
  // serves as the map key. Asteroids the emitter has already removed are no longer in the map, so
  // nothing is deleted twice.
  ~Field() {
    for (auto& entry : world) {
      delete entry.second;
      DeleteSpawnedName(entry.first);
    }
  }

  // A hand-made asteroid (no model, no explosion system) as the emitter would hold it.
  Asteroid* Add(const char* text, Vector3 at, float radius, float lifetime) {
    // One buffer is the asteroid's name and its key in the world map, the emitter's list and the
    // lifetimes. Removal has to clear it out of all three before the buffer goes.
    char* buffer = NewSpawnedName("%s", text);
    Asteroid* rock = new Asteroid();
    rock->name = buffer;
    // Both points start equal; a test that needs the sphere away from the position moves
    // boundCenter afterwards.
    rock->position = rock->boundCenter = at;
    rock->boundRadius = radius;
    world[buffer] = rock;
    emitter.asteroids[buffer] = rock;
    emitter.lifetimes[buffer] = lifetime;
    return rock;
  }

  // Compares addresses and does not follow the pointer, so a test may ask about an asteroid the
  // emitter has already deleted. Looking it up by rock->name would read freed memory in that case.
  bool Holds(const Asteroid* rock) const {
    for (const auto& entry : world)
      if (entry.second == rock) return true;
    return false;
  }
};

class AsteroidFieldTest : public ShipScene {
 protected:
  void SetUp() override {
    ShipScene::SetUp();
    // Camera at the origin looking along -z: the near plane's inner side is z < 0.
    const float nearPlane[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    // With the plane (0, 0, -1, 0) the signed distance of a point is -z: z = -500 lies 500 inside,
    // z = 50 lies 50 behind. Tests that are not about the plane put their asteroids at negative z
    // to keep this rule out of play.
    for (int i = 0; i < 4; ++i) camera.frustum.planes[Frustum::kNear][i] = nearPlane[i];
  }
};

// Spawning initialises real asteroids, which load their textures: that needs a GL context.
class AsteroidSpawnTest : public AsteroidFieldTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the possible skip, because GoogleTest still runs TearDown
    // for a test skipped in SetUp.
    AsteroidFieldTest::SetUp();
    if (!EnsureGlContext()) GTEST_SKIP() << "no X display";
  }
};

}  // namespace

TEST(RandomInt, InclusiveRangeInEitherArgumentOrder) {
  struct Case {
    int a, b;
  };
  // Covers both argument orders, a range across zero and ranges of a single value.
  const Case cases[] = {{2, 5}, {5, 2}, {-3, 3}, {7, 7}, {0, 0}};
  for (const Case& c : cases) {
    const int lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
    std::set<int> seen;
    // The fixed seed makes the 3000 draws the same in every run, so the check that every value
    // occurs cannot fail by chance now and then.
    SeedRandomDraw(11);
    for (int i = 0; i < 3000; ++i) {
      const int v = RandomInt(c.a, c.b);
      ASSERT_GE(v, lo) << c.a << ".." << c.b;
      ASSERT_LE(v, hi) << c.a << ".." << c.b;
      seen.insert(v);
    }
    // Both ends count: -3 to 3 must give 3 - (-3) + 1 = 7 different values.
    EXPECT_EQ(static_cast<int>(seen.size()), hi - lo + 1) << "every value occurs";
  }
  for (unsigned seed : {1u, 2u, 3u}) {
    SeedRandomDraw(seed);
    const int r = RandomDraw();
    SeedRandomDraw(seed);
    // Integer division does the truncating. A draw of 8191 gives 32764 / 32768 = 0 and so 2, 8192
    // gives 1 and so 3, and the largest draw, 32767, gives 3 and so 5. The upper end is therefore
    // reached but not passed.
    EXPECT_EQ(RandomInt(5, 2), 2 + r * 4 / 32768) << "one draw, scaled and truncated";
  }
}

TEST_F(AsteroidFieldTest, NudgeWithoutAsteroidsDrawsOneNumberAndChangesNothing) {
  Field field;
  SeedRandomDraw(7);
  field.emitter.PerturbDirection();
  const int next = RandomDraw();
  // Replays the sequence and throws one number away. The draw after that matches only if the nudge
  // used up exactly one number, so an empty field shifts the random sequence just as far as this
  // test expects.
  SeedRandomDraw(7);
  RandomDraw();
  EXPECT_EQ(next, RandomDraw());
}

TEST_F(AsteroidFieldTest, NudgeChangesOneComponentOfOneDirectionByAtMostPointTwo) {
  Field field;
  Asteroid* rock = field.Add("AsteroidEmitter-Asteroid1", Vector3(0, 0, -500), 10, 30);
  rock->direction = Vector3(0, 0, 1);
  for (int i = 0; i < 20; ++i) {
    const Vector3 before = rock->direction;
    field.emitter.PerturbDirection();
    const float d[3] = {rock->direction.x - before.x, rock->direction.y - before.y,
                        rock->direction.z - before.z};
    // Counts the components that moved. The limit is one, not exactly one, because a nudge may
    // also come out as zero.
    int changed = 0;
    for (float v : d) {
      EXPECT_LE(std::fabs(v), 0.2f);
      if (v != 0.0f) ++changed;
    }
    EXPECT_LE(changed, 1);
  }
  const Vector3& v = rock->direction;
  // The direction started with length 1, and the nudges add up over the 20 rounds. Normalising
  // after a nudge would also have changed the other components and broken the count above.
  EXPECT_NE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f) << "not normalised again";
}

TEST_F(AsteroidFieldTest, LifetimesRunOutAndExplodedAsteroidsNeverExpire) {
  struct Case {
    const char* what;
    float lifetime;
    bool exploded;
    int removedInFrame;  // with frames of 10 s; 0 = still there after 12 frames
  };
  // An asteroid is collected when its time is already below zero at the start of a call, and the
  // countdown follows. From 30 the frames leave 20, 10, 0 and -10, so the fifth call removes it;
  // from 0 the first call leaves -10 and the second removes it. Zero itself is not yet expired.
  const Case cases[] = {
      {"30 s: 20, 10, 0, then below 0, collected next frame", 30.0f, false, 5},
      {"cleared lifetime: gone in the second frame", 0.0f, false, 2},
      {"exploded: held at 1.0", 0.0f, true, 0},
      {"exploded with time left: held at 1.0", 30.0f, true, 0},
  };
  timer->frameSeconds = 10.0;
  for (const Case& c : cases) {
    Field field;
    Asteroid* rock = field.Add("AsteroidEmitter-Asteroid9", Vector3(0, 0, -500), 10, c.lifetime);
    rock->exploded = c.exploded;
    int removedIn = 0;
    // Stops at the first removal, since the asteroid no longer exists after it; the frame number
    // found is the result.
    for (int frame = 1; frame <= 12 && removedIn == 0; ++frame) {
      field.emitter.RemoveExpired();
      if (!field.Holds(rock)) removedIn = frame;
    }
    EXPECT_EQ(removedIn, c.removedInFrame) << c.what;
    if (removedIn != 0) {
      // The emitter's own lists must lose the entry too, or they would keep a key and a pointer to
      // something already deleted.
      EXPECT_TRUE(field.emitter.asteroids.empty()) << c.what;
      EXPECT_TRUE(field.emitter.lifetimes.empty()) << c.what;
    }
    // The list of collected names must be empty after the call whether or not something was
    // removed, so that no name is handled again in a later frame.
    EXPECT_TRUE(field.emitter.expiredNames.empty()) << c.what;
  }
}

TEST_F(AsteroidFieldTest, AsteroidsWhollyBehindTheNearPlaneAreRemoved) {
  struct Case {
    const char* what;
    // Sphere centre and position are separate so that the last case can tell which of the two is
    // judged.
    float centreZ, positionZ, radius;
    bool removed;
  };
  // An asteroid goes when -z is at most -radius. With radius 10, a centre at z = 5 has distance -5
  // and stays, while z = 10 has distance -10 and is removed, so touching from behind counts as
  // behind.
  const Case cases[] = {
      {"ahead of the camera", -100, -100, 10, false},
      {"centre behind, sphere reaching the plane", 5, 5, 10, false},
      {"sphere exactly touching from behind", 10, 10, 10, true},
      {"wholly behind", 50, 50, 10, true},
      {"judged by the sphere, not the position", -5, 500, 10, false},
  };
  // A frame this short barely touches the 30 s lifetime, which leaves the near plane as the one
  // possible reason for a removal.
  timer->frameSeconds = 0.02;
  for (const Case& c : cases) {
    Field field;
    Asteroid* rock = field.Add("AsteroidEmitter-Asteroid3", Vector3(0, 0, c.positionZ), c.radius, 30);
    rock->boundCenter = Vector3(0, 0, c.centreZ);
    field.emitter.RemoveExpired();
    EXPECT_EQ(!field.Holds(rock), c.removed) << c.what;
  }
}

TEST_F(AsteroidFieldTest, AnAsteroidListedTwiceIsRemovedOnce) {
  Field field;
  timer->frameSeconds = 0.02;
  // Meets both conditions at once: the lifetime is already below zero and the sphere, from z = 90
  // to 110, is wholly behind the plane. If its name is collected by both rules, the second pass
  // must find nothing left to delete.
  Asteroid* gone = field.Add("AsteroidEmitter-Asteroid5", Vector3(0, 0, 100), 10, -1.0f);
  Asteroid* stays = field.Add("AsteroidEmitter-Asteroid6", Vector3(0, 0, -100), 10, 30);
  field.emitter.RemoveExpired();  // expired and behind the camera in the same frame
  EXPECT_FALSE(field.Holds(gone));
  EXPECT_TRUE(field.Holds(stays));
  // Checks that the second listing did not take a neighbour with it.
  EXPECT_EQ(field.emitter.asteroids.size(), 1u);
}

TEST_F(AsteroidFieldTest, UpdateFliesAndSpinsEveryAsteroidExplodedOrNot) {
  Field field;
  Asteroid* rock = field.Add("AsteroidEmitter-Asteroid1", Vector3(10, 0, -1000), 10, 30);
  Asteroid* wreck = field.Add("AsteroidEmitter-Asteroid2", Vector3(-10, 0, -1000), 10, 30);
  wreck->exploded = true;
  // The same course for both, so that any difference between a whole and an exploded asteroid
  // would show in the checks below.
  for (Asteroid* a : {rock, wreck}) {
    a->direction = Vector3(0, 0, 1);
    a->speed = 6.0f;
  }
  timer->frameSeconds = 0.1;  // step 1.5: 9 units; spin 1.5 degrees about z
  field.emitter.Update();
  for (Asteroid* a : {rock, wreck}) {
    // Speed 6 times step 1.5 is 9 units along +z, from -1000 to -991. The bounding centre has to
    // move by the same amount, since removal is judged by the sphere.
    EXPECT_FLOAT_EQ(a->position.z, -991.0f);
    EXPECT_FLOAT_EQ(a->boundCenter.z, -991.0f);
    // In a column-major matrix for a turn about z, element 1 is the sine of the angle, here about
    // 0.0262.
    EXPECT_NEAR(a->orientation[1], std::sin(1.5 * M_PI / 180.0), 1e-6);
  }
  // The spin also turns a nudged direction's x and y part about z.
  rock->direction = Vector3(1, 0, 0);
  field.emitter.Update();
  EXPECT_NEAR(rock->direction.y, std::sin(1.5 * M_PI / 180.0), 1e-6);
}

TEST_F(AsteroidFieldTest, ClearedLifetimesEmptyTheFieldExceptExplodedAsteroids) {
  Field field;
  // Starting at z = -3000 keeps the near-plane rule out of these few short frames, so lifetimes
  // alone decide.
  Asteroid* rock = field.Add("AsteroidEmitter-Asteroid1", Vector3(0, 0, -3000), 10, 30);
  Asteroid* wreck = field.Add("AsteroidEmitter-Asteroid2", Vector3(0, 0, -3000), 10, 30);
  wreck->exploded = true;
  // Clearing sets the lifetimes to zero and removes nothing itself. The first update takes 0 to
  // -0.02, and the second finds it below zero and collects the asteroid.
  field.emitter.ClearLifetimes();
  timer->frameSeconds = 0.02;
  field.emitter.Update();
  EXPECT_TRUE(field.Holds(rock)) << "counted below zero in the first frame";
  field.emitter.Update();
  EXPECT_FALSE(field.Holds(rock)) << "collected in the second";
  // Twelve updates in all: the wreck's lifetime is held at 1.0 in each frame, so the cleared value
  // has no effect on it.
  for (int i = 0; i < 10; ++i) field.emitter.Update();
  EXPECT_TRUE(field.Holds(wreck));
}

TEST_F(AsteroidFieldTest, SpawnIntervalBeforeInitIsStoredAndLaterOnlyChangesSpawning) {
  Field field;
  // There is no timer entry to change yet, so the value is kept and Init uses it for both the
  // spawn and the nudge timer.
  field.emitter.SetSpawnInterval(3.0f);
  EXPECT_EQ(field.emitter.spawnTimer, nullptr);
  field.emitter.Init();
  // The index is the same for the Timer's parallel arrays. The assertions below keep a negative
  // result from being used to read them.
  const int spawn = EntryOf(field.emitter.spawnTimer);
  const int nudge = EntryOf(field.emitter.perturbTimer);
  ASSERT_GE(spawn, 0);
  ASSERT_GE(nudge, 0);
  EXPECT_EQ(timer->periods[spawn], 3.0);
  EXPECT_EQ(timer->periods[nudge], 3.0);
  EXPECT_TRUE(timer->active[spawn]);
  EXPECT_TRUE(timer->active[nudge]);
  // After Init the call reaches the spawn timer alone; the nudge keeps the 3 s it was given by
  // Init.
  field.emitter.SetSpawnInterval(0.5f);
  EXPECT_EQ(timer->periods[spawn], 0.5);
  EXPECT_EQ(timer->periods[nudge], 3.0);
}

TEST_F(AsteroidFieldTest, NothingIsSpawnedWhileSpawningIsOff) {
  Field field;
  field.emitter.spawning = false;
  field.emitter.Init();
  // Ten seconds in all, enough for several asteroids at an interval of one second. The count must
  // stay 0 as well, so that no number is used up for an asteroid that was not made.
  for (int i = 0; i < 20; ++i) Frame(0.5);
  EXPECT_TRUE(field.world.empty());
  EXPECT_EQ(field.emitter.spawnCount, 0);
}

TEST_F(AsteroidSpawnTest, TheTimerSpawnsAsteroidsWithTheWorldsSettings) {
  Field field;
  field.emitter.Init();
  // The nudge fires in the same frame as the spawn and may bend the new asteroid's course.
  timer->Deactivate(field.emitter.perturbTimer);
  // These four frames add up to exactly 2 s, which is not enough; the fifth brings 2.5 s and the
  // first asteroid.
  for (int i = 0; i < 4; ++i) Frame(0.5);
  EXPECT_TRUE(field.world.empty()) << "the first firing needs more than 1 s + 1 s";
  Frame(0.5);
  ASSERT_EQ(field.world.size(), 1u);

  const char* name = field.world.begin()->first;
  Asteroid* rock = static_cast<Asteroid*>(field.world.begin()->second);
  EXPECT_STREQ(name, "AsteroidEmitter-Asteroid1");
  // Compares addresses, not text: a copy with the same letters would fail here.
  EXPECT_EQ(rock->name, name) << "the buffer is both name and key";
  EXPECT_EQ(field.emitter.lastAsteroidName, name);
  EXPECT_EQ(field.emitter.asteroids.at(name), rock);
  EXPECT_EQ(field.emitter.lifetimes.at(name), 30.0f);
  EXPECT_EQ(rock->direction.x, 0.0f);
  EXPECT_EQ(rock->direction.y, 0.0f);
  EXPECT_EQ(rock->direction.z, 1.0f);
  EXPECT_GE(rock->speed, 5.0f);
  EXPECT_LT(rock->speed, 7.0f);
  EXPECT_GE(rock->position.x, -250.0f);
  EXPECT_LT(rock->position.x, 250.0f);
  EXPECT_GE(rock->position.y, -250.0f);
  EXPECT_LT(rock->position.y, 250.0f);
  EXPECT_EQ(rock->position.z, -1800.0f);
  EXPECT_FALSE(rock->exploded);
  ASSERT_NE(rock->explosion, nullptr);
  // The explosion exists from the start but stays hidden until Explode shows it.
  EXPECT_FALSE(rock->explosion->visible);
  EXPECT_TRUE(rock->explosion->oneShot);
  EXPECT_EQ(rock->explosion->position.z, -1800.0f) << "the explosion's emitter moved along";

  // The timer fires when the time since the last firing is greater than the period. 1.0 s equals
  // it and does nothing; the next 0.01 s passes it.
  Frame(1.0);
  EXPECT_EQ(field.world.size(), 1u) << "exactly the period is not yet over";
  Frame(0.01);
  EXPECT_EQ(field.world.size(), 2u);
  EXPECT_STREQ(field.emitter.lastAsteroidName, "AsteroidEmitter-Asteroid2");
}

TEST_F(AsteroidSpawnTest, WithoutSpreadAnAsteroidStartsExactlyAtTheEmitter) {
  Field field;
  // 3 names no axis, so no scatter is added and the emitter's own position can be compared
  // exactly.
  field.emitter.spreadAxis = 3;
  field.emitter.position = Vector3(12, -34, -1800);
  field.emitter.spawning = true;
  // Called directly, without Init, so no timer takes part.
  field.emitter.SpawnAsteroid();
  ASSERT_EQ(field.world.size(), 1u);
  const Asteroid* rock = static_cast<Asteroid*>(field.world.begin()->second);
  EXPECT_EQ(rock->position.x, 12.0f);
  EXPECT_EQ(rock->position.y, -34.0f);
  EXPECT_EQ(rock->position.z, -1800.0f);
}

TEST_F(AsteroidSpawnTest, AHitAsteroidBurstsOnceAndStopsDrawingItsModel) {
  Field field;
  field.emitter.position = Vector3(0, 0, -120);
  field.emitter.spreadAxis = -1;
  field.emitter.SpawnAsteroid();
  ASSERT_EQ(field.world.size(), 1u);
  Asteroid* rock = static_cast<Asteroid*>(field.world.begin()->second);

  // Draws the asteroid alone on black and counts the pixels that are clearly not black. The
  // buffers are cleared on each call, so the counts before and after the explosion are
  // independent.
  auto litPixels = [&]() {
    glViewport(0, 0, 256, 256);
    PushGamePerspective();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rock->Draw();
    static unsigned char pixels[256 * 256 * 4];
    glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Undoes the matrices pushed for the picture, first the model view and then the projection,
    // and leaves the model view current for the next call.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    int lit = 0;
    for (int i = 0; i < 256 * 256; ++i)
      if (pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2] > 30) ++lit;
    return lit;
  };
  // A radius of zero is taken to mean that no model was loaded. Then just the check for a drawn
  // model is left out; the explosion is tested either way.
  const bool hasModel = rock->boundRadius > 0.0f;
  if (hasModel) {
    EXPECT_GT(litPixels(), 100) << "the model is drawn";
  }

  rock->Explode(Vector3(1, 2, -120));
  EXPECT_TRUE(rock->exploded);
  EXPECT_TRUE(rock->explosion->visible);
  EXPECT_EQ(rock->explosion->position.y, 2.0f);
  EXPECT_EQ(litPixels(), 0) << "no model once exploded, and no particles before the update";

  // One update of 0.06 s releases the whole burst.
  timer->frameSeconds = 0.06;
  rock->Update();
  EXPECT_EQ(rock->explosion->liveCount, 50) << "one burst of 50";
  // Another 1.2 s. The particles die within it, and a one-shot system does not replace them.
  for (int i = 0; i < 20; ++i) rock->Update();
  EXPECT_EQ(rock->explosion->liveCount, 0) << "one-shot: after 1 s nothing is left";

  rock->Explode(rock->position);  // hit again: bursts again from the new point
  rock->Update();
  EXPECT_EQ(rock->explosion->liveCount, 50);
}
