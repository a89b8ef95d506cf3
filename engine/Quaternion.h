// Rotation quaternion: built from an axis and an angle in degrees, turned into a column-major
// OpenGL matrix, and multiplied (Hamilton product).
#pragma once

#include "engine/Vector3.h"

class Quaternion {
 public:
  Quaternion();  // the identity (w = 1)
  virtual ~Quaternion();

  // Overwrites all four fields with the rotation by degrees about axis. The axis is not
  // normalised: an axis of length k yields a vector part k times too long.
  void FromAxisAngle(Vector3 axis, float degrees);
  // Writes the rotation matrix (column-major, translation zero) into m.
  void ToMatrix(float m[16]) const;
  // this x other: the matrix of the result applies other first, then this.
  Quaternion Multiply(Quaternion other) const;

  float w;  // scalar part
  float z;  // vector part, stored from the last component down
  float y;
  float x;
};
