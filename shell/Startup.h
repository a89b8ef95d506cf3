// Start-up, settings, window reshape and shut-down of the game.
#pragma once

#include <string>

class World;

extern char gameModeString[256];  // first line of ./settings.ini, GLUT's game-mode string
extern int windowWidth;           // drawing area in pixels
extern int windowHeight;          // never 0 after a reshape
extern World* world;              // the single game world; null until InitGame

// Reads the first line of the file at path into out (size bytes, at least 1): at most
// min(size, 254) - 1 characters and a terminating zero, up to the first line feed (not stored;
// a carriage return before it is dropped). Only a regular file is opened. Out is empty when the
// file cannot be opened, and false is returned then, with the cause in `reason` when given.
bool ReadSettingsFrom(const char* path, char* out, int size, std::string* reason = nullptr);
// Fills gameModeString from "./settings.ini"; names a settings file that exists but cannot be
// read, and says first when the game's asset folders are not in the working directory.
void ReadSettings();
// One-time initialisation: sounds, GL state, camera limits, timer, menus, HUD, world.
void InitGame();
// GLUT reshape callback: viewport and a 45-degree perspective projection.
void Reshape(int width, int height);
// ShutDown(0): the way out from the menus.
[[noreturn]] void Quit();
// Shut-down with any exit code (128 + the number for a signal): the desktop's video mode back,
// the sounds, textures, timer, models and world released, the keyboard focus handed back; then
// the process ends at once (_exit), leaving GLUT's window and display connection to the X server
// instead of closing them. Safe at any point of start-up.
[[noreturn]] void ShutDown(int exitCode);
