// The view frustum: six planes extracted from the projection x modelview matrix.
#include "engine/Frustum.h"

#include <GL/glew.h>

#include <cstring>

#include "engine/Vector3.h"

Frustum::Frustum() { std::memset(planes, 0, sizeof(planes)); }

void Frustum::Update() {
  float p[16], m[16], c[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      c[4 * i + j] = m[4 * i + 0] * p[j] + m[4 * i + 1] * p[4 + j] + m[4 * i + 2] * p[8 + j] +
                     m[4 * i + 3] * p[12 + j];
    }
  }
  // Each plane is row 3 of the clip matrix plus or minus row 0 (x), 1 (y) or 2 (z).
  static const int kRow[6] = {0, 0, 1, 1, 2, 2};
  static const float kSign[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
  for (int k = 0; k < 6; ++k) {
    for (int col = 0; col < 4; ++col) {
      planes[k][col] = c[4 * col + 3] + kSign[k] * c[4 * col + kRow[k]];
    }
    NormalizePlane(k);
  }
}

void Frustum::NormalizePlane(int index) {
  float* plane = planes[index];
  const float length = Sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
  plane[0] /= length;
  plane[1] /= length;
  plane[2] /= length;
  plane[3] /= length;
}

bool Frustum::SphereInFrustum(float x, float y, float z, float radius) const {
  for (int k = 0; k < 6; ++k) {
    if (planes[k][0] * x + planes[k][1] * y + planes[k][2] * z + planes[k][3] <= -radius) {
      return false;
    }
  }
  return true;
}
