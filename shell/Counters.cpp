// The game's counters and flags, shield damage with its warnings, and the new-game reset.
#include "shell/Counters.h"

#include "engine/SoundManager.h"

int maxShield = 200;
int shield = maxShield;  // takes maxShield during static initialisation, before main
int shieldFloor = 0;
bool invulnerable = false;
int torpedoes = 3;
int maxTorpedoes = 3;
int borgEnergy = 300;
int timeLeft = 300;
bool levelStartPending = true;
float levelStartTime = 0.0f;
bool showdown = false;
bool timeExpired = false;
bool missionWon = false;
bool shieldLowArmed = true;
bool collapseArmed = true;
bool borgVoicePending = true;
float borgVoiceStartTime = 0.0f;

// A shield already below the floor takes no more damage, but one hit may take it below 0.
// The warnings are checked on every call, also when no damage was taken.
void DamageShield(int amount) {
  if (shield >= shieldFloor && !invulnerable) shield -= amount;
  if (shield < 100 && shieldLowArmed) {
    shieldLowArmed = false;
    SoundManager::Instance()->PlayByName("SHIELD_LOW");
  }
  if (shield < 20 && collapseArmed) {
    collapseArmed = false;
    SoundManager::Instance()->PlayByName("COLLAPSE");
  }
}

void ResetGame() {
  shieldLowArmed = true;
  collapseArmed = true;
  borgVoicePending = true;
  levelStartPending = true;
  borgVoiceStartTime = 0.0f;
  borgEnergy = 300;
  timeLeft = 300;
  maxShield = 200;
  shield = 200;
  showdown = false;
  timeExpired = false;
  missionWon = false;
  shieldFloor = 0;
  torpedoes = 3;
  maxTorpedoes = 3;
}

void WinMission() {
  SoundManager::Instance()->Pause("BACKGROUND_MUSIC2");
  missionWon = true;
}

void PlayBorgVoice2() { SoundManager::Instance()->PlayByName("BORGVOICE2"); }
