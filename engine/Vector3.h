// Small numeric toolkit shared by the camera, the particles and the world objects:
// the Vector3 value type, square root, random numbers and the 4x4 matrix product.
#pragma once

// Three floats, copied by value; not necessarily of unit length.
struct Vector3 {
  float x, y, z;
  Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

// Square root taken in double precision and rounded to float.
float Sqrt(float x);

// One draw of the game's pseudo-random source: uniform over 0 to 32767, never seeded by the game.
int RandomDraw();

// Restarts the source at `seed` (tests use it to repeat a sequence; the game never calls it).
void SeedRandomDraw(unsigned int seed);

// Uniform value in [lo, hi) where lo/hi are the smaller/larger argument; RandomRange(a, a) == a.
float RandomRange(float a, float b);

// Fills out with a random direction of length 1 (two draws: z first, then the angle); returns out.
Vector3& RandomUnitVector(Vector3& out);

// Divides v in place by its length. A zero vector stays (0, 0, 0) instead of turning into NaNs.
void Normalize(Vector3& v);

// out = b x a for column-major OpenGL matrices (a is applied first). out must not alias a or b.
void MultiplyMatrix(float out[16], const float a[16], const float b[16]);
