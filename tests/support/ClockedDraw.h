// Drawing a world object as the game does, with the game clock held at a chosen time.
#pragma once

#include "shell/Clock.h"
#include "world/WorldObject.h"

// Holds the game clock at ms (GLUT elapsed milliseconds), runs the object's own Draw, and lets
// the clock run again.
inline void DrawAt(WorldObject& object, double ms) {
  HoldClock(ms);
  object.Draw();
  ReleaseClock();
}
