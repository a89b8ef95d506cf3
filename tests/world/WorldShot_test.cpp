// A player shot is all or nothing: when the Timer's table is full the torpedo could never be
// taken out again, so Space fires nothing, and the next Space with room fires as usual.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Camera.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/SoundProbe.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "world/World.h"

// Fills the Timer to its limit, presses Space, then frees the entries and presses it again at the
// same held time. With the clock at 5000 and the last shot at 0, the 200 ms spacing cannot be the
// cause of the first refusal. Camera, stock and clock are globals, so they are set first and put
// back at the end.
TEST(WorldShot, ASpaceTheFullTimerCannotTakeIsNotAShot) {
  REQUIRE_GL();  // a fired torpedo loads its trail texture
  SoundProbe probe({"TORPEDO"});
  HoldClock(5000.0);
  lastShotTime = 0.0f;
  torpedoes = 3;
  const float savedCamera[3] = {cameraPosition[0], cameraPosition[1], cameraPosition[2]};
  const float savedView[3] = {cameraViewDirection[0], cameraViewDirection[1],
                              cameraViewDirection[2]};
  for (int i = 0; i < 3; ++i) cameraPosition[i] = cameraViewDirection[i] = 0.0f;
  cameraViewDirection[2] = -1.0f;
  {
    World world;
    Timer* clock = Timer::Instance();
    struct Idle {
      void Nothing() {}
    } idle;
    const int full = Timer::kMaxEntries;
    // Sized once, because the Timer holds the elements' addresses and a growing vector would move
    // them.
    std::vector<TSpecificFunctor<Idle>> fillers(full,
                                                TSpecificFunctor<Idle>(&idle, &Idle::Nothing));
    int added = 0;
    while (clock->count < full) ASSERT_TRUE(clock->Add(&fillers[added++], 1.0, 0));
    probe.Clear();

    world.OnKey(' ');
    EXPECT_EQ(torpedoes, 3) << "no torpedo taken from the stock";
    EXPECT_EQ(probe.PlayedNames(), "");
    EXPECT_TRUE(world.objects.empty());
    EXPECT_TRUE(world.torpedoTimers.empty());
    EXPECT_EQ(world.torpedoCount, 0);
    EXPECT_EQ(lastShotTime, 0.0f) << "the 200 ms spacing counts from real shots only";
    EXPECT_EQ(clock->count, full);

    // Only the entries added here are removed, and this must happen before fillers and idle go out
    // of scope.
    for (int i = 0; i < added; ++i) clock->Remove(&fillers[i]);
    // The clock still reads 5000, so a refusal that had recorded its time would block this shot
    // too.
    world.OnKey(' ');
    EXPECT_EQ(torpedoes, 2);
    if (probe.Ready()) {
      EXPECT_EQ(probe.PlayedNames(), "TORPEDO");
    }
    ASSERT_NE(world.lastTorpedoName, nullptr);
    EXPECT_STREQ(world.lastTorpedoName, "Enterprise-Torpedo0");
    EXPECT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(lastShotTime, 5000.0f);
  }
  for (int i = 0; i < 3; ++i) {
    cameraPosition[i] = savedCamera[i];
    cameraViewDirection[i] = savedView[i];
  }
  lastShotTime = 0.0f;
  ReleaseClock();
  ResetGame();
}
