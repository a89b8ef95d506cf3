// The game's counters and flags (shield, torpedoes, enemy energy, level clock, end-of-game
// flags), shield damage with its warnings, and the resets between games.
#pragma once

extern int shield;         // shield points; below 1 the ship is destroyed
extern int maxShield;      // 200
extern int shieldFloor;    // damage is taken only while shield >= shieldFloor (0)
extern bool invulnerable;  // home key: DamageShield lowers nothing
extern int torpedoes;      // torpedoes ready to fire
extern int maxTorpedoes;   // 3
extern int borgEnergy;     // enemy ship's energy, 300 at start
extern int timeLeft;       // seconds left on the level clock
extern bool levelStartPending;
extern float levelStartTime;  // milliseconds of GLUT elapsed time; 0 = not started
extern bool showdown;         // the portal has been reached
extern bool timeExpired;
extern bool missionWon;
extern bool shieldLowArmed;       // "SHIELD_LOW" may still play this game
extern bool collapseArmed;        // "COLLAPSE" may still play this game
extern bool borgVoicePending;     // "BORGVOICE" still to play this game
extern float borgVoiceStartTime;  // milliseconds of GLUT elapsed time; 0 = not taken

// Lowers the shield by amount (unless invulnerable or already below shieldFloor) and plays
// "SHIELD_LOW" below 100 and "COLLAPSE" below 20, each once per game.
void DamageShield(int amount);
// Puts every counter and flag above back to its start value.
void ResetGame();
// Pauses the showdown music and sets missionWon.
void WinMission();
// Plays "BORGVOICE2".
void PlayBorgVoice2();
