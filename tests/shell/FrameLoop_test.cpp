// The frame loop's choice of screen: the main menu ends the frame, the end screens follow the
// counters the world writes, and the timer runs in every state.
#include "shell/FrameLoop.h"

#include <gtest/gtest.h>

#include "shell/Counters.h"
#include "shell/Startup.h"
#include "shell/Timer.h"
#include "support/GlContext.h"

namespace {

struct Ticker {
  int calls = 0;
  void Tick() { ++calls; }
};

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameLoopState();
    ResetGame();
  }
  void TearDown() override {
    ResetFrameLoopState();
    ResetGame();
  }
};

TEST_F(FrameLoopTest, EndScreensFollowTheCounters) {
  REQUIRE_GL();
  ASSERT_EQ(world, nullptr);  // none of these frames may reach the world
  struct Case {
    const char* what;
    bool mainMenu, pause, play;
    int shieldPoints;
    bool expired, won;
    bool destroyedAfter, finishedAfter, playingAfter;
  };
  const Case cases[] = {
      {"shield gone in play", false, false, true, 0, false, false, true, false, false},
      {"shield below 0", false, false, true, -10, false, false, true, false, false},
      {"time expired", false, false, true, 150, true, false, true, false, false},
      {"mission won", false, false, true, 150, false, true, false, true, false},
      {"lost and won together", false, false, true, 0, false, true, true, true, false},
      {"paused with no shield", false, true, false, 0, false, false, true, false, false},
      {"main menu shows nothing else", true, false, false, 0, true, true, false, false, false},
      {"pause menu alone", false, true, false, 120, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFrameLoopState();
    mainMenuShown = c.mainMenu;
    pauseMenuShown = c.pause;
    playing = c.play;
    shield = c.shieldPoints;
    timeExpired = c.expired;
    missionWon = c.won;
    DrawFrame();  // no case reaches a game frame, which would need the world
    EXPECT_EQ(destroyedScreenShown, c.destroyedAfter);
    EXPECT_EQ(finishedScreenShown, c.finishedAfter);
    EXPECT_EQ(playing, c.playingAfter);
    EXPECT_EQ(mainMenuShown, c.mainMenu);
    EXPECT_EQ(pauseMenuShown, c.pause);
  }
}

// The program starts on the main menu with play highlighted, nothing held and every render
// option on but the frame rate and wire frame; the tests' reset gives that start back.
TEST_F(FrameLoopTest, TheGameStartsOnTheMainMenuWithPlayHighlighted) {
  mainMenuShown = false;
  pauseMenuShown = playing = destroyedScreenShown = finishedScreenShown = true;
  pauseSelection = 2;
  mainSelection = 3;
  for (bool& b : buttonHighlighted) b = !b;
  keyHeldW = keyHeldA = keyHeldS = keyHeldD = keyHeldUp = keyHeldDown = true;
  showFps = wireframe = true;
  vboToggle = cullingToggle = environmentMapToggle = radialBlurToggle = false;
  radialBlurSetting = 21;
  ResetFrameLoopState();
  EXPECT_TRUE(mainMenuShown);
  EXPECT_FALSE(pauseMenuShown || playing || destroyedScreenShown || finishedScreenShown);
  EXPECT_EQ(pauseSelection, 0);
  EXPECT_EQ(mainSelection, 0);
  EXPECT_TRUE(buttonHighlighted[0]);
  EXPECT_FALSE(buttonHighlighted[1] || buttonHighlighted[2] || buttonHighlighted[3]);
  EXPECT_FALSE(keyHeldW || keyHeldA || keyHeldS || keyHeldD || keyHeldUp || keyHeldDown);
  EXPECT_FALSE(showFps || wireframe);
  EXPECT_TRUE(vboToggle && cullingToggle && environmentMapToggle && radialBlurToggle);
  EXPECT_EQ(radialBlurSetting, 0);
}

TEST_F(FrameLoopTest, TimerCallbacksFireOnTheMainMenu) {
  REQUIRE_GL();
  Ticker ticker;
  TSpecificFunctor<Ticker> tick(&ticker, &Ticker::Tick);
  Timer* t = Timer::Instance();
  ASSERT_TRUE(t->Add(&tick, 0.5, 0));
  t->Activate(&tick);
  t->elapsed[t->count - 1] = 0.5;  // due with any frame time
  ASSERT_TRUE(mainMenuShown);
  DrawFrame();
  EXPECT_EQ(ticker.calls, 1);
  t->Remove(&tick);
}

}  // namespace
