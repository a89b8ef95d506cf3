// Shield damage and its once-per-game warnings, the new-game reset, and winning the mission.
#include "shell/Counters.h"

#include <gtest/gtest.h>

#include "shell/SoundProbe.h"

namespace {

// The counters are globals that outlive a test, so both ends of each test put them back. ResetGame
// leaves invulnerable as it is, which is why it is cleared by hand.
class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGame();
    invulnerable = false;
  }
  void TearDown() override {
    ResetGame();
    invulnerable = false;
  }
};

// One call of DamageShield: the state before it, the amount, and what must hold after. The armed
// flags expected afterwards are not listed, since they follow from played: a warning that sounds
// is disarmed.
struct DamageCase {
  const char* what;
  int shieldBefore;
  bool lowArmed, collapseArmed, invulnerable;
  int amount;
  int shieldAfter;
  const char* played;  // sounds played in this call
};

TEST_F(CountersTest, DamageShieldLowersTheShieldAndWarnsOncePerGame) {
  SoundProbe probe({"SHIELD_LOW", "COLLAPSE"});
  // A warning needs its flag armed and the shield, after the hit, under its limit: 105 - 10 = 95
  // is below 100 and sounds the first, 30 - 40 = -10 sounds both. Without invulnerability, damage
  // is refused once the shield is below the floor of 0, so 0 - 5 gives -5 while -10 stays.
  const DamageCase cases[] = {
      {"full shield, small hit", 200, true, true, false, 10, 190, ""},
      {"drops below 100", 105, true, true, false, 10, 95, "SHIELD_LOW"},
      {"below 100 again, already warned", 95, false, true, false, 10, 85, ""},
      {"one hit takes it below 0, both warnings", 30, true, true, false, 40, -10,
       "SHIELD_LOW COLLAPSE"},
      {"below 0 takes no more damage", -10, false, false, false, 40, -10, ""},
      {"at exactly the floor still takes damage", 0, false, false, false, 5, -5, ""},
      {"invulnerable: no damage, but the armed warning plays", 50, true, true, true, 30, 50,
       "SHIELD_LOW"},
      {"invulnerable above 100: nothing", 150, true, true, true, 100, 150, ""},
      {"collapse alone", 25, false, true, false, 10, 15, "COLLAPSE"},
      {"no damage still checks the warnings", 10, true, true, false, 0, 10, "SHIELD_LOW COLLAPSE"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    shield = c.shieldBefore;
    shieldLowArmed = c.lowArmed;
    collapseArmed = c.collapseArmed;
    invulnerable = c.invulnerable;
    probe.Clear();
    DamageShield(c.amount);
    EXPECT_EQ(shield, c.shieldAfter);
    const bool wantLow = std::string(c.played).find("SHIELD_LOW") != std::string::npos;
    const bool wantCollapse = std::string(c.played).find("COLLAPSE") != std::string::npos;
    // A flag that started disarmed must still be disarmed; taking damage never rearms it.
    EXPECT_EQ(shieldLowArmed, c.lowArmed && !wantLow);
    EXPECT_EQ(collapseArmed, c.collapseArmed && !wantCollapse);
    EXPECT_EQ(probe.PlayedNames(), c.played);
  }
}

TEST_F(CountersTest, ResetGameRestoresTheStartOfAGameAndRearmsTheWarnings) {
  // Each counter gets a value other than its starting one, so a counter that ResetGame forgets
  // shows up below.
  shield = -40;
  maxShield = 1;
  shieldFloor = 9;
  torpedoes = 0;
  maxTorpedoes = 7;
  borgEnergy = 50;
  timeLeft = 3;
  levelStartPending = false;
  showdown = true;
  timeExpired = true;
  missionWon = true;
  shieldLowArmed = collapseArmed = borgVoicePending = false;
  borgVoiceStartTime = 1234.0f;
  invulnerable = true;
  levelStartTime = 99.0f;

  ResetGame();

  EXPECT_EQ(shield, 200);
  EXPECT_EQ(maxShield, 200);
  EXPECT_EQ(shieldFloor, 0);
  EXPECT_EQ(torpedoes, 3);
  EXPECT_EQ(maxTorpedoes, 3);
  EXPECT_EQ(borgEnergy, 300);
  EXPECT_EQ(timeLeft, 300);
  EXPECT_TRUE(levelStartPending);
  EXPECT_FALSE(showdown);
  EXPECT_FALSE(timeExpired);
  EXPECT_FALSE(missionWon);
  EXPECT_TRUE(shieldLowArmed);
  EXPECT_TRUE(collapseArmed);
  EXPECT_TRUE(borgVoicePending);
  EXPECT_EQ(borgVoiceStartTime, 0.0f);
  // Not part of the counters' reset: the home key's toggle and the level clock's start.
  EXPECT_TRUE(invulnerable);
  EXPECT_EQ(levelStartTime, 99.0f);

  // A shield of 50 is already under 100, so a hit of 0 is enough to set off the rearmed warning.
  shield = 50;
  DamageShield(0);
  EXPECT_FALSE(shieldLowArmed);  // the warning plays again in the new game
}

TEST_F(CountersTest, WinMissionAndTheSecondBorgVoice) {
  // Listing the music as well makes the exact comparison below fail if either call starts it.
  SoundProbe probe({"BORGVOICE2", "BACKGROUND_MUSIC2"});
  WinMission();  // the music was never played: nothing to pause, no failure
  EXPECT_TRUE(missionWon);
  PlayBorgVoice2();
  EXPECT_EQ(probe.PlayedNames(), "BORGVOICE2");
}

}  // namespace
