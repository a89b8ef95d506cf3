// Rotation quaternions for the camera and the world objects' orientation.
#include "engine/Quaternion.h"

#include <cmath>

Quaternion::Quaternion() : w(1.0f), z(0.0f), y(0.0f), x(0.0f) {}

Quaternion::~Quaternion() {}

// Half the angle is used because the rotation applies the quaternion twice, as q v q⁻¹. For 90
// degrees about (0, 0, 1), w and z are both about 0.707.
void Quaternion::FromAxisAngle(Vector3 axis, float degrees) {
  const float radians = static_cast<float>(degrees / 180.0 * 3.141592653589793);
  const float half = static_cast<float>(radians * 0.5);
  const float s = static_cast<float>(std::sin(static_cast<double>(half)));
  w = static_cast<float>(std::cos(static_cast<double>(half)));
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
}

// Holds only for a quaternion of length 1; other lengths skew or scale the result. With w = z =
// 0.707, the first column becomes (0, 1, 0), so x turns into y.
void Quaternion::ToMatrix(float m[16]) const {
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y + z * w);
  m[2] = 2.0f * (x * z - y * w);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y - z * w);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z + x * w);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z + y * w);
  m[9] = 2.0f * (y * z - x * w);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
  m[11] = 0.0f;
  m[12] = 0.0f;
  m[13] = 0.0f;
  m[14] = 0.0f;
  m[15] = 1.0f;
}

// The result is not renormalised: lengths multiply, so rounding errors build up over long chains
// of products.
Quaternion Quaternion::Multiply(Quaternion other) const {
  Quaternion r;
  r.w = w * other.w - x * other.x - y * other.y - z * other.z;
  r.x = w * other.x + x * other.w + y * other.z - z * other.y;
  r.y = w * other.y - x * other.z + y * other.w + z * other.x;
  r.z = w * other.z + x * other.y - y * other.x + z * other.w;
  return r;
}
