// Rules of the view frustum: plane extraction from GL's matrices and the sphere test.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

#include "engine/Frustum.h"
#include "support/GlContext.h"

namespace {

// A box of half side 10 around the origin, planes facing inwards.
Frustum BoxFrustum() {
  const float planes[6][4] = {
      {-1, 0, 0, 10}, {1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, 1, 10}, {0, 0, -1, 10}};
  Frustum f;
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 4; ++i) f.planes[k][i] = planes[k][i];
  return f;
}

}  // namespace

TEST(Frustum, FreshFrustumLetsEverySphereOfPositiveRadiusThrough) {
  Frustum f;
  EXPECT_TRUE(f.SphereInFrustum(0, 0, 0, 1));
  EXPECT_TRUE(f.SphereInFrustum(1e6f, -1e6f, 1e6f, 0.01f));
  EXPECT_FALSE(f.SphereInFrustum(0, 0, 0, 0));  // 0 <= -0
}

TEST(Frustum, SphereTouchingAPlaneFromOutsideIsOutside) {
  const Frustum f = BoxFrustum();
  struct Case { float x, y, z, radius; bool inside; };
  const Case cases[] = {
      // Distance exactly -radius from one plane: outside; a hair closer: inside.
      {12, 0, 0, 2, false},  {11.99f, 0, 0, 2, true},    // right
      {-12, 0, 0, 2, false}, {-11.99f, 0, 0, 2, true},   // left
      {0, -12, 0, 2, false}, {0, -11.99f, 0, 2, true},   // bottom
      {0, 12, 0, 2, false},  {0, 11.99f, 0, 2, true},    // top
      {0, 0, -12, 2, false}, {0, 0, -11.99f, 2, true},   // far
      {0, 0, 12, 2, false},  {0, 0, 11.99f, 2, true},    // near
      {10, 0, 0, 0, false},  {9.99f, 0, 0, 0, true},     // a point on a plane is outside
      {0, 0, 0, 1, true},    {30, 30, 30, 1, false},
      {11.8f, 11.8f, 0, 2, true},  // near a corner but outside: the test is conservative
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.SphereInFrustum(c.x, c.y, c.z, c.radius), c.inside)
        << "(" << c.x << ", " << c.y << ", " << c.z << ") r " << c.radius;
  }
}

TEST(Frustum, NormalizePlaneMakesTheNormalUnitLength) {
  Frustum f;
  f.planes[3][0] = 0;
  f.planes[3][1] = 3;
  f.planes[3][2] = -4;
  f.planes[3][3] = 10;
  f.NormalizePlane(3);
  EXPECT_FLOAT_EQ(f.planes[3][1], 0.6f);
  EXPECT_FLOAT_EQ(f.planes[3][2], -0.8f);
  EXPECT_FLOAT_EQ(f.planes[3][3], 2.0f);
}

TEST(Frustum, GamePerspectiveFromTheOriginLookingDownNegativeZ) {
  REQUIRE_GL();
  PushGamePerspective();

  Frustum f;
  f.Update();

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();

  for (int k = 0; k < 6; ++k) {
    const float* p = f.planes[k];
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-5) << k;
  }
  // Each plane faces into the view volume, in the order right, left, bottom, top, far, near.
  EXPECT_LT(f.planes[Frustum::kRight][0], 0);
  EXPECT_GT(f.planes[Frustum::kLeft][0], 0);
  EXPECT_GT(f.planes[Frustum::kBottom][1], 0);
  EXPECT_LT(f.planes[Frustum::kTop][1], 0);
  EXPECT_GT(f.planes[Frustum::kFar][2], 0);
  EXPECT_LT(f.planes[Frustum::kNear][2], 0);

  struct Case { float x, y, z, radius; bool inside; };
  const Case cases[] = {
      {0, 0, -100, 1, true},    {0, 0, 100, 1, false},  {0, 0, -80000, 1, false},
      {0, 0, 5, 10, true},      {100, 0, -100, 1, false}, {-100, 0, -100, 1, false},
      {0, 100, -100, 1, false}, {0, -100, -100, 1, false}, {30, 30, -100, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.SphereInFrustum(c.x, c.y, c.z, c.radius), c.inside)
        << "(" << c.x << ", " << c.y << ", " << c.z << ") r " << c.radius;
  }
}
