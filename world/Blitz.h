// Blitz: lightning below the course: a flat textured quad at a fixed height near the start
// whose size, angle, position and four-image timing are drawn at random for each flash.
#pragma once

#include <GL/glew.h>

#include "world/WorldObject.h"

class Blitz : public WorldObject {
 public:
  // height: world height of the flash plane (the game uses -520 and -530).
  explicit Blitz(float height);

  // Loads the four lightning images; moves the object up by 10.
  void Init() override;
  // Nothing in the showdown; otherwise the current flash, one flash after the other.
  void Draw() override;
  void Release() override { EmptyRelease(); }

  // Index (0..3) of the image shown elapsedMs into the current flash.
  int ImageAt(double elapsedMs) const;
  // Draws the random values of a new flash (angle, offset, size and the four phase ends).
  void NewFlash();

  float height;           // world height of the flash plane
  int offset;             // the plane lies at z = -4000 - offset (-1000..999)
  int extraSize;          // added to the plane's size (0..299)
  int angle;              // turn about the vertical axis, degrees (0..359)
  double flashStartTime;  // ms; 0 = not taken
  double flashElapsedMs;  // ms since flashStartTime
  bool flashKept;         // the current flash's values are in use; false = draw new ones
  int phase1End;          // ms: second image from here (100..199)
  int phase2End;          // ms: third image from here (200..299)
  int phase3End;          // ms: fourth image from here (300..399)
  int flashEnd;           // ms: the flash ends here (400..549)
  GLuint textures[4];     // "./textures/blitz1.png" .. "blitz4.png"; -1 when a load failed
};
