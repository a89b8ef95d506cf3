// Vector arithmetic, random numbers and the matrix product of the engine.
#include "engine/Vector3.h"

#include <cmath>

float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// The game's own generator: the classic linear congruential rand() with 15-bit draws, so every
// system gives the same sequences and the same 0..32767 range. Starts as an unseeded rand() does.
static unsigned int randomState = 1;

void SeedRandomDraw(unsigned int seed) { randomState = seed; }

int RandomDraw() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

float RandomRange(float a, float b) {
  const float r = static_cast<float>(RandomDraw()) * (1.0f / 32768.0f);
  float lo = a, hi = b;
  if (b < a) {
    lo = b;
    hi = a;
  }
  return lo + (hi - lo) * r;
}

Vector3& RandomUnitVector(Vector3& out) {
  const float z = RandomRange(-1.0f, 1.0f);
  const float r = Sqrt(1.0f - z * z);
  const float t = RandomRange(-3.1415927f, 3.1415927f);
  out.x = r * std::cos(t);
  out.y = r * std::sin(t);
  out.z = z;
  return out;
}

void Normalize(Vector3& v) {
  const float length = Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector has no direction; dividing would fill it with NaNs that spread through every
  // position computed from it, so it is left as it is.
  if (length == 0.0f) return;
  v.x /= length;
  v.y /= length;
  v.z /= length;
}

void MultiplyMatrix(float out[16], const float a[16], const float b[16]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      out[4 * i + j] = a[4 * i + 0] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                       a[4 * i + 3] * b[12 + j];
    }
  }
}
