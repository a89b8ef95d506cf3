// The keys and the game states: menus, pause, play, the end screens and the new game,
// steering keys held, render toggles, and the way out through Quit.
#include "shell/Keyboard.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/Camera.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/FrameLoop.h"
#include "shell/SoundProbe.h"
#include "shell/Startup.h"
#include "world/Enterprise.h"
#include "world/World.h"

namespace {

const unsigned char kEsc = 27, kEnter = 13, kSpace = ' ';

// The tests call the GLUT callbacks directly and read the shell's global state. SetUp leaves the
// program as it starts, with the main menu shown, play selected and full counters, so each test
// can count its key presses from there.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameLoopState();
    ResetGame();
    invulnerable = false;
    levelStartTime = 0.0f;
    // A bare world (no objects): keys reach it, but no torpedo can be fired.
    HoldClock(0);
    lastShotTime = 0.0f;
    world = new World();
  }
  void TearDown() override {
    delete world;
    // The pointer is global, and the frame loop tests require it to be null before they draw a
    // frame.
    world = nullptr;
    ReleaseClock();
    ResetFrameLoopState();
    ResetGame();
    invulnerable = false;
  }
  static void Special(int key) { SpecialKeys(key, 0, 0); }
  static void Key(unsigned char key) { Keyboard(key, 0, 0); }
  // One digit per main-menu button, top first: 0100 means that only button 1 is lit.
  static std::string Highlight() {
    std::string s;
    for (bool b : buttonHighlighted) s += b ? '1' : '0';
    return s;
  }
  // Works from the state SetUp leaves, with play selected on the main menu. A failing ASSERT_TRUE
  // returns from this helper, not from the test that called it.
  void StartPlaying() {
    Key(kEnter);
    ASSERT_TRUE(playing);
  }
};

TEST_F(Keys, MainMenuSelectionMovesWithinTheFourButtons) {
  SoundProbe probe({"BEEP1"});
  struct Step {
    int key;
    int selection;
    const char* highlight;
    bool beep;
  };
  // The steps run on from one another: 0, 1, 2, 3, held at 3, then 2. A press that cannot move the
  // selection makes no beep, unlike in the pause menu.
  const Step steps[] = {
      {GLUT_KEY_UP, 0, "1000", false},  // already at the top: nothing at all
      {GLUT_KEY_DOWN, 1, "0100", true}, {GLUT_KEY_DOWN, 2, "0010", true},
      {GLUT_KEY_DOWN, 3, "0001", true}, {GLUT_KEY_DOWN, 3, "0001", false},  // already at the bottom
      {GLUT_KEY_UP, 2, "0010", true},
  };
  for (const Step& s : steps) {
    probe.Clear();
    Special(s.key);
    EXPECT_EQ(mainSelection, s.selection);
    EXPECT_EQ(Highlight(), s.highlight);
    EXPECT_EQ(probe.Played("BEEP1"), s.beep) << "selection " << s.selection;
    // In a menu the arrows move the selection and must not count as held, or they would still act
    // as steering once play starts.
    EXPECT_FALSE(keyHeldUp || keyHeldDown);
  }
}

TEST_F(Keys, EnterOnOptionsOrHelpDoesNothingAndPlayStartsTheGame) {
  SoundProbe probe({"SHIELD_UP", "BRIDGE", "BACKGROUND_MUSIC"});
  for (int selection : {1, 2}) {
    ResetFrameLoopState();
    for (int i = 0; i < selection; ++i) Special(GLUT_KEY_DOWN);
    Key(kEnter);
    EXPECT_TRUE(mainMenuShown);
    EXPECT_FALSE(playing);
  }
  ResetFrameLoopState();
  probe.Clear();
  Key(kEnter);
  EXPECT_FALSE(mainMenuShown);
  EXPECT_TRUE(playing);
  EXPECT_EQ(probe.PlayedNames(), "SHIELD_UP BACKGROUND_MUSIC");
}

TEST_F(Keys, EscPausesOnlyFromPlayOrTheFinishedScreen) {
  struct Case {
    const char* state;
    bool mainMenu, pause, destroyed, finished, play;
    bool pausesAfter;
  };
  const Case cases[] = {
      {"playing", false, false, false, false, true, true},
      {"main menu", true, false, false, false, false, false},
      {"destroyed screen", false, false, true, false, false, false},
      {"finished screen", false, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    mainMenuShown = c.mainMenu;
    pauseMenuShown = c.pause;
    destroyedScreenShown = c.destroyed;
    finishedScreenShown = c.finished;
    playing = c.play;
    Key(kEsc);
    EXPECT_EQ(pauseMenuShown, c.pausesAfter);
    // Play stops exactly when the pause menu opens; from the finished screen it was already off
    // and stays off.
    EXPECT_EQ(playing, c.play && !c.pausesAfter);
    EXPECT_EQ(mainMenuShown, c.mainMenu);
  }
}

TEST_F(Keys, PauseMenuEntriesAndItsBounds) {
  SoundProbe probe({"BEEP1", "BEEP2"});
  StartPlaying();
  probe.Clear();
  Key(kEsc);
  ASSERT_TRUE(pauseMenuShown);
  EXPECT_EQ(probe.PlayedNames(), "BEEP2");
  Key(kEsc);  // no further effect
  EXPECT_TRUE(pauseMenuShown);

  probe.Clear();
  Special(GLUT_KEY_UP);  // at entry 0: stays, but beeps
  EXPECT_EQ(pauseSelection, 0);
  EXPECT_TRUE(probe.Played("BEEP1"));
  // Four presses against three entries: 1, 2, then held at 2. mainSelection stays put because the
  // main menu is not shown.
  for (int i = 0; i < 4; ++i) Special(GLUT_KEY_DOWN);
  EXPECT_EQ(pauseSelection, 2);
  EXPECT_EQ(mainSelection, 0);
  EXPECT_FALSE(keyHeldUp || keyHeldDown);

  Special(GLUT_KEY_UP);
  Key(kEnter);  // entry 1: no action
  EXPECT_TRUE(pauseMenuShown);
  EXPECT_FALSE(playing);

  Special(GLUT_KEY_UP);
  probe.Clear();
  Key(kEnter);  // entry 0: resume
  EXPECT_FALSE(pauseMenuShown);
  EXPECT_TRUE(playing);
  EXPECT_EQ(probe.PlayedNames(), "BEEP2");
}

TEST_F(Keys, SteeringKeysAreHeldOnlyOutsideTheMenus) {
  struct Case {
    const char* state;
    bool mainMenu, pause;
    bool held;
  };
  const Case cases[] = {
      {"main menu", true, false, false},
      {"pause menu", false, true, false},
      {"playing", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    mainMenuShown = c.mainMenu;
    pauseMenuShown = c.pause;
    // Since W comes after w, the playing row also shows that upper case does not clear the flag w
    // has set.
    for (unsigned char k : {'w', 'a', 's', 'd', 'W'}) Key(k);
    Special(GLUT_KEY_UP);
    Special(GLUT_KEY_DOWN);
    EXPECT_EQ(keyHeldW && keyHeldA && keyHeldS && keyHeldD, c.held);
    EXPECT_EQ(keyHeldUp && keyHeldDown, c.held);
    // Releasing clears the flags in every state.
    mainMenuShown = true;
    // A key pressed in play may be let go after a menu has opened. Were the release ignored there,
    // its flag would stay set and the steering would go on after resuming.
    for (unsigned char k : {'w', 'a', 's', 'd'}) KeyboardUp(k, 0, 0);
    SpecialKeysUp(GLUT_KEY_UP, 0, 0);
    SpecialKeysUp(GLUT_KEY_DOWN, 0, 0);
    EXPECT_FALSE(keyHeldW || keyHeldA || keyHeldS || keyHeldD || keyHeldUp || keyHeldDown);
  }
  // Upper-case W is not a steering key.
  mainMenuShown = pauseMenuShown = false;
  Key('W');
  EXPECT_FALSE(keyHeldW);
}

TEST_F(Keys, BlurPassesStayWithin0To21) {
  // From 0, 30 presses overshoot the limit of 21, and 30 more below overshoot 0 on the way down.
  for (int i = 0; i < 30; ++i) Key('+');
  EXPECT_EQ(radialBlurSetting, 21);
  EXPECT_EQ(world->blurPasses, 21);
  Key('-');
  EXPECT_EQ(world->blurPasses, 20);
  for (int i = 0; i < 30; ++i) Key('-');
  EXPECT_EQ(radialBlurSetting, 0);
  // This puts the World out of step with the setting, so a key that skipped the write at the limit
  // would leave the 7 in place.
  world->blurPasses = 7;
  Key('-');  // at 0 still writes the World's value
  EXPECT_EQ(world->blurPasses, 0);
}

TEST_F(Keys, RenderTogglesActInEveryStateAndCopyIntoTheWorld) {
  for (bool onMenu : {true, false}) {
    SCOPED_TRACE(onMenu ? "main menu" : "playing");
    mainMenuShown = onMenu;
    // Results are compared with the values before the press, because the second round starts from
    // what the first left. The two rounds together switch each option both ways.
    const bool vbo = vboToggle, culling = cullingToggle, env = environmentMapToggle;
    Special(GLUT_KEY_F6);
    EXPECT_EQ(vboToggle, !vbo);
    EXPECT_EQ(world->useVBO, vboToggle);
    EXPECT_EQ(cullingToggle, culling);  // F6 leaves culling alone
    Special(GLUT_KEY_F8);
    EXPECT_EQ(cullingToggle, !culling);
    EXPECT_EQ(world->cullingEnabled, cullingToggle);
    Special(GLUT_KEY_F10);
    EXPECT_EQ(environmentMapToggle, !env);
    EXPECT_EQ(world->dynamicEnvironmentMap, environmentMapToggle);
    const bool fps = showFps;
    Special(GLUT_KEY_F2);
    EXPECT_EQ(showFps, !fps);
    const bool invul = invulnerable;
    Special(GLUT_KEY_HOME);
    EXPECT_EQ(invulnerable, !invul);
  }
}

TEST_F(Keys, F10SwitchesTheShipsEnvironmentMapWithTheToggle) {
  Enterprise* ship = new Enterprise();
  world->objects[KEY_ENTERPRISE] = ship;  // the World destroys it
  // The toggle is on after SetUp, so the first press switches it off. Each press must reach the
  // toggle, the ship and the World alike.
  for (bool expected : {false, true, false}) {
    Special(GLUT_KEY_F10);
    EXPECT_EQ(environmentMapToggle, expected);
    EXPECT_EQ(ship->usesEnvironmentMap, expected);
    EXPECT_EQ(world->dynamicEnvironmentMap, expected);
  }
}

TEST_F(Keys, F11WritesTheToggleEvenWhenThePortalClearedTheBlur) {
  world->radialBlurEnabled = false;  // the portal switched it off; the toggle is still on
  // F11 flips the toggle and copies it to the World. Had it flipped the World's own flag, this
  // first press would turn the blur on.
  Special(GLUT_KEY_F11);
  EXPECT_FALSE(radialBlurToggle);
  EXPECT_FALSE(world->radialBlurEnabled);
  Special(GLUT_KEY_F11);
  EXPECT_TRUE(world->radialBlurEnabled);
}

TEST_F(Keys, SpaceOnTheMainMenuStartsNoNewGame) {
  // Differs from the starting 200, so a reset would show.
  shield = 50;
  Key(kSpace);
  EXPECT_EQ(shield, 50);
  EXPECT_TRUE(mainMenuShown);
}

TEST_F(Keys, SpaceOnAnEndScreenResetsAndReturnsToTheMainMenu) {
  struct Case {
    const char* screen;
    bool destroyed, finished;
    const char* played;
  };
  const Case cases[] = {
      {"destroyed", true, false, "BRIDGE"},
      {"finished", false, true, "BRIDGE"},
      {"both", true, true, "BRIDGE"},
  };
  // With both music tracks watched, the exact comparison also shows that Space starts neither of
  // them.
  SoundProbe probe({"BRIDGE", "BACKGROUND_MUSIC", "BACKGROUND_MUSIC2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    mainMenuShown = false;
    playing = false;
    destroyedScreenShown = c.destroyed;
    finishedScreenShown = c.finished;
    shield = -5;
    torpedoes = 0;
    timeExpired = true;
    showdown = true;
    missionWon = c.finished;
    levelStartTime = 4321.0f;
    camera.heading = 33.0f;
    cameraTranslation[0] = 10.0f;
    cameraTranslation[1] = 20.0f;
    cameraTranslation[2] = 30.0f;
    probe.Clear();
    Key(kSpace);
    EXPECT_TRUE(mainMenuShown);
    EXPECT_FALSE(playing || destroyedScreenShown || finishedScreenShown);
    EXPECT_EQ(shield, 200);
    EXPECT_EQ(torpedoes, 3);
    EXPECT_FALSE(timeExpired || showdown || missionWon);
    EXPECT_EQ(levelStartTime, 0.0f);
    EXPECT_EQ(cameraTranslation[0] + cameraTranslation[1] + cameraTranslation[2], 0.0f);
    EXPECT_EQ(camera.heading, 33.0f);  // heading, pitch and speed are kept
    EXPECT_EQ(probe.PlayedNames(), c.played);
  }
  // The camera is global and Space keeps the heading, so the test takes back its own 33 here.
  camera.heading = 0.0f;
}

// Esc on the finished screen opens the pause menu; Space then returns to the main menu with the
// pause menu still flagged. Enter applies the pause entry first and then the main-menu button.
TEST_F(Keys, EnterWithBothMenusShownAppliesThePauseEntryThenTheMainButton) {
  SoundProbe probe({"BEEP2", "SHIELD_UP", "BRIDGE", "BACKGROUND_MUSIC"});
  struct Case {
    const char* what;
    int downsInPause;  // Down presses while only the pause menu is shown
    const char* movesInBoth;  // D(own)/U(p) once both are shown: they move both selections
    bool pauseAfter, mainAfter, playingAfter;
    const char* played;
  };
  // Both selections start at 0. In the second row one Down puts the pause menu on entry 1, which
  // does nothing, so play starts with the pause menu still flagged. In the third, DDDUU takes the
  // pause selection through 1, 2, 2, 1, 0 and the main one through 1, 2, 3, 2, 1: their different
  // lower bounds leave them on resume and options. Resume then sets playing although the main menu
  // stays shown.
  const Case cases[] = {
      {"resume and play", 0, "", false, false, true, "BEEP2 SHIELD_UP BACKGROUND_MUSIC"},
      {"pause entry 1 and play", 1, "", true, false, true, "SHIELD_UP BACKGROUND_MUSIC"},
      {"resume and options", 0, "DDDUU", false, true, true, "BEEP2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFrameLoopState();
    mainMenuShown = false;
    finishedScreenShown = true;  // as the frame loop leaves it when the mission is won
    missionWon = true;
    Key(kEsc);
    ASSERT_TRUE(pauseMenuShown);
    for (int i = 0; i < c.downsInPause; ++i) Special(GLUT_KEY_DOWN);
    // The finished screen is still flagged under the pause menu, so Space acts on it: it starts a
    // new game and shows the main menu, but leaves pauseMenuShown set.
    Key(kSpace);
    ASSERT_TRUE(mainMenuShown && pauseMenuShown);
    for (const char* m = c.movesInBoth; *m != '\0'; ++m) Special(*m == 'D' ? GLUT_KEY_DOWN : GLUT_KEY_UP);
    probe.Clear();
    Key(kEnter);
    EXPECT_EQ(pauseMenuShown, c.pauseAfter);
    EXPECT_EQ(mainMenuShown, c.mainAfter);
    EXPECT_EQ(playing, c.playingAfter);
    if (probe.Ready()) {
      EXPECT_EQ(probe.PlayedNames(), c.played);
    }
  }
}

TEST_F(Keys, ExitEntriesQuitWithCodeZero) {
  // In the threadsafe style the child process starts the test binary anew and runs this test up to
  // the exit statement, rather than carrying on from a bare fork, which is unreliable when other
  // threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) Special(GLUT_KEY_DOWN);
        Key(kEnter);
      },
      ::testing::ExitedWithCode(0), "");
  // The first exit took place in a child process, so this one starts from the main menu again:
  // Enter plays, Esc pauses, and two Downs reach entry 2, the pause menu's exit.
  EXPECT_EXIT(
      {
        Key(kEnter);
        Key(kEsc);
        Special(GLUT_KEY_DOWN);
        Special(GLUT_KEY_DOWN);
        Key(kEnter);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(mainMenuShown);  // the parent process is untouched
}

}  // namespace
