// Rules of the enemy ship: detection sphere, chase and its stop distances, the sway's turn
// points, enemy torpedoes and the renewal of the fire period, energy loss and the won mission.
#include "world/BorgShip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/Camera.h"
#include "engine/ParticleSystem.h"
#include "shell/Counters.h"
#include "shell/SoundProbe.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "world/Torpedo.h"

namespace {

// An array with static storage outlives every map that uses it as a key, so the ship's name needs
// no freeing in TearDown.
const char kBorgKey[] = "BorgCube1";

// A bare world object with a name and a sphere, which is what the detection tests vary. Init and
// Release have nothing to do, so it can live on the stack.
class Scenery : public WorldObject {
 public:
  Scenery(const char* objectName, Vector3 center, float radius) {
    name = objectName;
    boundCenter = center;
    boundRadius = radius;
  }
  void Init() override {}
  void Release() override {}
};

// Finds a callback by its address in the Timer's table. The index fits the parallel arrays such as
// periods and active; -1 means the callback is not registered, which the torpedo test uses to
// prove a removal.
int TimerIndex(TFunctor* f) {
  Timer* t = Timer::Instance();
  for (int i = 0; i < t->count; ++i) {
    if (t->functors[i] == f) return i;
  }
  return -1;
}

// An active ship placed as the World places it, with the camera, counters and frame time saved.
class BorgShipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // May end SetUp before anything is saved or created. The ship then stays null, and TearDown
    // relies on that.
    REQUIRE_GL();
    std::memcpy(savedCamera_, cameraPosition, sizeof(savedCamera_));
    savedEnergy_ = borgEnergy;
    savedWon_ = missionWon;
    savedVoice_ = borgHitVoicePending;
    savedFrame_ = Timer::Instance()->frameSeconds;
    // With no frame time, whatever the ship still moves in Update is counted per frame, not per
    // second. This is what makes the exact positions in the chase and sway tests possible.
    Timer::Instance()->frameSeconds = 0.0;

    ship = new BorgShip(400.0f);
    ship->name = kBorgKey;
    // Moved into place before Init, as the start test expects the bounding centre to match this
    // position.
    ship->Translate(-800.0f, 0.0f, -14800.0f);
    ship->Init();
    ship->worldObjects = &objects;
    ship->active = true;
    objects[kBorgKey] = ship;
  }

  // Puts the global camera, counters and frame time back, since later tests in the same process
  // share them.
  void TearDown() override {
    if (ship == nullptr) return;
    std::vector<const char*> names;
    // The names are copied first because RemoveTorpedo takes entries out of torpedoTimers, which
    // must not change while it is being walked.
    for (auto& entry : ship->torpedoTimers) names.push_back(entry.first);
    for (const char* n : names) ship->RemoveTorpedo(n);
    ship->Release();
    delete ship;
    std::memcpy(cameraPosition, savedCamera_, sizeof(savedCamera_));
    borgEnergy = savedEnergy_;
    missionWon = savedWon_;
    borgHitVoicePending = savedVoice_;
    Timer::Instance()->frameSeconds = savedFrame_;
  }

  void PutCamera(float x, float y, float z) {
    cameraPosition[0] = x;
    cameraPosition[1] = y;
    cameraPosition[2] = z;
  }

  BorgShip* ship = nullptr;
  // Holds the ship and its torpedoes but frees neither: TearDown removes the torpedoes through the
  // ship and then deletes the ship itself.
  WorldObjectMap objects;

 private:
  float savedCamera_[3];
  int savedEnergy_ = 0;
  bool savedWon_ = false;
  bool savedVoice_ = true;
  double savedFrame_ = 0.0;
};

}  // namespace

TEST_F(BorgShipTest, StartsWhereTheWorldPutsIt) {
  // The centre lies 400 to the right of, 400 above and 400 beyond the position (-800, 0, -14800).
  EXPECT_FLOAT_EQ(ship->boundCenter.x, -400.0f);
  EXPECT_FLOAT_EQ(ship->boundCenter.y, 400.0f);
  EXPECT_FLOAT_EQ(ship->boundCenter.z, -15200.0f);
  EXPECT_FLOAT_EQ(ship->boundRadius, 600.0f);
  EXPECT_EQ(ship->path.size(), 12u);
  EXPECT_EQ(ship->swayStep, 1);
  EXPECT_TRUE(glIsList(33));
  const int fire = TimerIndex(ship->fireTimer);
  ASSERT_GE(fire, 0);
  EXPECT_FALSE(Timer::Instance()->active[fire]) << "armed only by detection";
  const double first = Timer::Instance()->periods[fire];
  // The period is drawn anew each time, so the test accepts each of the four possible values.
  EXPECT_TRUE(first == 2.0 || first == 3.0 || first == 4.0 || first == 5.0) << first;
}

// Besides the distance, the name and radius decide: the player's ship and its torpedoes alert the
// enemy, another object does not, and a radius of 0 is passed over even well inside the sphere. At
// radius 10 the limit is 18610, which still counts.
TEST_F(BorgShipTest, DetectionSphereIsTheBoundingSphereWidenedBy18000) {
  struct Case {
    const char* key;
    float distance;  // from the ship's bounding centre along +z
    float radius;
    bool attacks;
  };
  // Overlap when distance <= 600 + 18000 + radius.
  const Case cases[] = {
      {"Enterprise", 18610.0f, 10.0f, true},
      {"Enterprise", 18612.0f, 10.0f, false},
      {"Enterprise-Torpedo3", 100.0f, 10.0f, true},
      {"Target", 100.0f, 10.0f, false},
      {"Enterprise", 100.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    // Detection switches the attack on and is not expected to switch it off, so each case has to
    // start from a calm ship with a stopped timer.
    ship->attacking = false;
    Timer::Instance()->Deactivate(ship->fireTimer);
    const Vector3 at(ship->boundCenter.x, ship->boundCenter.y, ship->boundCenter.z + c.distance);
    Scenery other(c.key, at, c.radius);
    // Works on a copy, because the object lives for one round of the loop and must not stay in the
    // fixture's map.
    WorldObjectMap m = objects;
    m[c.key] = &other;
    ship->Collide(m);
    EXPECT_EQ(ship->attacking, c.attacks) << c.key << " at " << c.distance;
    EXPECT_EQ(Timer::Instance()->active[TimerIndex(ship->fireTimer)], c.attacks) << c.key;
  }
}

TEST_F(BorgShipTest, InactiveShipNeitherDetectsNorMovesNorTakesHits) {
  ship->active = false;
  // Placed right at the ship's centre, where an active ship would certainly detect it, so the
  // inactive state is what prevents the attack.
  Scenery player("Enterprise", ship->boundCenter, 10.0f);
  WorldObjectMap m = objects;
  m["Enterprise"] = &player;
  ship->Collide(m);
  EXPECT_FALSE(ship->attacking);
  // An active ship would sway by one unit in this update.
  const float x = ship->position.x;
  ship->Update();
  EXPECT_FLOAT_EQ(ship->position.x, x);
  borgEnergy = 300;
  ship->Hit(Vector3(1, 2, 3));
  EXPECT_EQ(borgEnergy, 300);
}

TEST_F(BorgShipTest, ChasesTheCameraFiveUnitsPerFrameFrom2000AndGivesUpAt4000) {
  struct Case {
    float distance;  // camera straight ahead along +z of the ship's position
    float expectedMove;
    bool stillAttacking;
  };
  const Case cases[] = {
      {1999.0f, 0.0f, true},
      {2000.0f, 5.0f, true},
      {3999.0f, 5.0f, true},
      {4000.0f, 5.0f, false},  // gives up, and still moves in that frame
      {9000.0f, 5.0f, false},
  };
  for (const Case& c : cases) {
    // Set again for each case, because from 4000 units on the ship clears the attack and stops its
    // timer.
    ship->attacking = true;
    Timer::Instance()->Activate(ship->fireTimer);
    // Measured from where the ship is now, since earlier cases have already moved it.
    PutCamera(ship->position.x, ship->position.y, ship->position.z + c.distance);
    const float z = ship->position.z;
    const float centreZ = ship->boundCenter.z;
    ship->Update();
    EXPECT_NEAR(ship->position.z - z, c.expectedMove, 1e-3f) << c.distance;
    // The sphere has to travel with the ship, or hits and detection would be judged at its old
    // place.
    EXPECT_NEAR(ship->boundCenter.z - centreZ, c.expectedMove, 1e-3f) << c.distance;
    EXPECT_EQ(ship->attacking, c.stillAttacking) << c.distance;
    EXPECT_EQ(Timer::Instance()->active[TimerIndex(ship->fireTimer)], c.stillAttacking);
  }
}

TEST_F(BorgShipTest, SwayTurnsAtZeroAndMinus800) {
  PutCamera(0.0f, 0.0f, 0.0f);
  struct Stage {
    int frames;
    float x;
    int stepAfter;
  };
  const Stage stages[] = {
      {799, -1.0f, 1},
      {1, 0.0f, -1},   // reaching 0 turns
      {1, -1.0f, -1},
      {799, -800.0f, 1},  // reaching -800 turns back
      {1, -799.0f, 1},
  };
  // The stages continue from one another. From x = -800 with step 1, 799 frames reach -1, and the
  // next reaches 0 and turns the step to -1; the way back works the same at -800.
  for (const Stage& s : stages) {
    for (int i = 0; i < s.frames; ++i) ship->Update();
    EXPECT_FLOAT_EQ(ship->position.x, s.x);
    EXPECT_FLOAT_EQ(ship->boundCenter.x, s.x + 400.0f);
    EXPECT_EQ(ship->swayStep, s.stepAfter);
  }
  // Pushed outside the range, the step flips every frame: the ship jitters by one unit.
  ship->Translate(900.0f, 0.0f, 0.0f);  // x = 101
  // From 101 the ship goes to 102, and being above 0 flips the step; then to 101, flipped again;
  // then to 102. Three updates therefore end one unit above the start.
  const float base = ship->position.x;
  ship->Update();
  ship->Update();
  ship->Update();
  EXPECT_FLOAT_EQ(ship->position.x, base + 1.0f);
}

TEST_F(BorgShipTest, FiresANamedTorpedoAtTheCameraAndRenewsThePeriod) {
  // The camera is straight above, so the torpedo's direction must come out as (0, 1, 0).
  PutCamera(ship->position.x, ship->position.y + 3000.0f, ship->position.z);
  Timer* clock = Timer::Instance();
  // 100 is far outside the 2 to 5 s a shot can set, so a period that was not renewed would show.
  clock->SetPeriod(ship->fireTimer, 100.0);
  const int firstNumber = ship->torpedoCount;

  ship->FireTorpedo();

  ASSERT_NE(ship->lastTorpedoName, nullptr);
  char expectedName[50];
  std::snprintf(expectedName, sizeof(expectedName), "Borg-Torpedo%d", firstNumber);
  EXPECT_STREQ(ship->lastTorpedoName, expectedName);
  EXPECT_EQ(ship->torpedoCount, firstNumber + 1);
  const char* key = ship->lastTorpedoName;
  ASSERT_EQ(objects.count(key), 1u);
  Torpedo* torpedo = dynamic_cast<Torpedo*>(objects[key]);
  ASSERT_NE(torpedo, nullptr);
  EXPECT_EQ(torpedo->name, key);
  EXPECT_FLOAT_EQ(torpedo->speed, 60.0f);
  EXPECT_NEAR(torpedo->direction.y, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(torpedo->position.x, ship->position.x);
  EXPECT_FLOAT_EQ(torpedo->position.z, ship->position.z);

  const int removal = TimerIndex(ship->lastRemovalTimer);
  ASSERT_GE(removal, 0);
  EXPECT_DOUBLE_EQ(clock->periods[removal], 4.0);
  EXPECT_EQ(clock->callKinds[removal], 1);
  // The removal callback gets the very pointer used as the map key, so the name must stay alive
  // until the callback has run or been removed.
  EXPECT_EQ(clock->arguments[removal], key);
  EXPECT_TRUE(clock->active[removal]);

  const double period = clock->periods[TimerIndex(ship->fireTimer)];
  EXPECT_TRUE(period == 2.0 || period == 3.0 || period == 4.0 || period == 5.0) << period;

  // The removal takes the torpedo out of the world and its callback out of the Timer.
  TFunctor* removalTimer = ship->lastRemovalTimer;
  ship->RemoveTorpedo(key);
  EXPECT_EQ(objects.count(key), 0u);
  EXPECT_TRUE(ship->torpedoTimers.empty());
  EXPECT_EQ(TimerIndex(removalTimer), -1);
  EXPECT_EQ(objects.size(), 1u);
}

TEST_F(BorgShipTest, InactiveShipDoesNotFireAndKeepsItsPeriod) {
  ship->active = false;
  // Again a value no renewal could produce, so finding it afterwards proves that the period was
  // left alone.
  Timer::Instance()->SetPeriod(ship->fireTimer, 100.0);
  const int count = ship->torpedoCount;
  ship->FireTorpedo();
  EXPECT_EQ(ship->torpedoCount, count);
  EXPECT_EQ(objects.size(), 1u);
  EXPECT_DOUBLE_EQ(Timer::Instance()->periods[TimerIndex(ship->fireTimer)], 100.0);
}

// With the Timer's table full the removal could never be scheduled: the shot is taken back whole,
// and the next shot with room in the table is the one that gets the number.
TEST_F(BorgShipTest, AShotTheFullTimerCannotTakeIsNotFiredAtAll) {
  SoundProbe probe({"TORPEDO_BORG"});
  PutCamera(ship->position.x, ship->position.y + 3000.0f, ship->position.z);
  Timer* clock = Timer::Instance();
  const int firstNumber = ship->torpedoCount;
  struct Idle {
    void Nothing() {}
  } idle;
  const int full = Timer::kMaxEntries;
  // Created at full size up front: the Timer keeps pointers to these callbacks, and a growing
  // vector would move them.
  std::vector<TSpecificFunctor<Idle>> fillers(full, TSpecificFunctor<Idle>(&idle, &Idle::Nothing));
  // Fewer than the table's size, because the fixture's own entries already take up room.
  int added = 0;
  while (clock->count < full) ASSERT_TRUE(clock->Add(&fillers[added++], 1.0, 0));
  // Forgets sounds from before the shot, so the list holds what FireTorpedo itself played.
  probe.Clear();

  ship->FireTorpedo();

  EXPECT_EQ(probe.PlayedNames(), "") << "no torpedo sound for a shot not fired";
  EXPECT_EQ(ship->torpedoCount, firstNumber) << "not counted";
  EXPECT_EQ(objects.size(), 1u) << "no torpedo in the world";
  EXPECT_TRUE(ship->torpedoTimers.empty());
  EXPECT_EQ(ship->lastTorpedoName, nullptr);
  EXPECT_EQ(ship->lastRemovalTimer, nullptr);
  EXPECT_EQ(clock->count, full);

  // Frees the places for the second shot and also takes the local callbacks out of the Timer
  // before they go out of scope.
  for (int i = 0; i < added; ++i) clock->Remove(&fillers[i]);
  ship->FireTorpedo();
  // Without working sound there is nothing to record; the other checks hold regardless.
  if (probe.Ready()) {
    EXPECT_EQ(probe.PlayedNames(), "TORPEDO_BORG");
  }
  EXPECT_EQ(ship->torpedoCount, firstNumber + 1);
  char expectedName[50];
  std::snprintf(expectedName, sizeof(expectedName), "Borg-Torpedo%d", firstNumber);
  ASSERT_NE(ship->lastTorpedoName, nullptr);
  EXPECT_STREQ(ship->lastTorpedoName, expectedName);
  EXPECT_EQ(objects.size(), 2u);
}

TEST_F(BorgShipTest, SixHitsUseUpTheEnergyAndWinTheMission) {
  // Each hit costs 50, so 300 lasts for exactly six.
  borgEnergy = 300;
  missionWon = false;
  borgHitVoicePending = true;
  for (int hit = 1; hit <= 5; ++hit) {
    ship->Hit(Vector3(float(hit), 0, 0));
    EXPECT_FALSE(borgHitVoicePending) << "the voice comes with the first hit only";
    EXPECT_EQ(borgEnergy, 300 - 50 * hit);
    EXPECT_TRUE(ship->active);
    EXPECT_FALSE(missionWon);
    EXPECT_TRUE(ship->explosion->visible);
    EXPECT_TRUE(ship->explosion->oneShot);
    EXPECT_FLOAT_EQ(ship->explosion->position.x, float(hit));
  }
  // Every hit re-arms a full burst.
  ship->explosion->Update(0.1f);
  // 100 after five hits, not 500: a new hit restarts the burst and does not add to the earlier
  // ones.
  EXPECT_EQ(ship->explosion->liveCount, 100);

  ship->Hit(Vector3(6, 0, 0));
  EXPECT_EQ(borgEnergy, 0);
  EXPECT_FALSE(ship->active);
  EXPECT_TRUE(missionWon);
  // The last hit clears the burst and turns the one-shot explosion into a lasting one with
  // particles of 0.5 s.
  EXPECT_EQ(ship->explosion->liveCount, 0);
  EXPECT_FALSE(ship->explosion->oneShot);
  EXPECT_FLOAT_EQ(ship->explosion->lifetime, 0.5f);

  // The ship is inactive by now, so a further hit neither takes the energy below zero nor moves
  // the explosion away from x = 6.
  ship->Hit(Vector3(7, 0, 0));
  EXPECT_EQ(borgEnergy, 0);
  EXPECT_FLOAT_EQ(ship->explosion->position.x, 6.0f);
}
