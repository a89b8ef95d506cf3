// Rules of the bounding sphere: the most distant axis pair, growth over the six extreme points,
// ties, degenerate lists.
#include "world/BoundingSphere.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SphereCase {
  const char* what;
  std::vector<Vector3> points;
  Vector3 center;
  float radius;
};

}  // namespace

// Compute picks the widest of the three axis pairs as a first sphere and then grows it over the
// axis extremes. The result can therefore leave out a point that is extreme on no axis.
TEST(BoundingSphere, ComputeFromTheWidestAxisPairGrownOverTheExtremes) {
  const SphereCase cases[] = {
      {"y pair spans farthest",
       {{-1, 0, 0}, {1, 0, 0}, {0, -3, 0}, {0, 3, 0}}, {0, 0, 0}, 3.0f},
      {"equal spans use the x pair",
       {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}, {0, 0, 0}, 1.0f},
      // (0.7, 0.7, 0.7) is no axis extreme, so it stays outside (about 1.212 from the centre).
      {"a non-extreme point is not taken in",
       {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0.7f, 0.7f, 0.7f}},
       {0, 0, 0}, 1.0f},
      {"a single point", {{2, 3, 4}}, {2, 3, 4}, 0.0f},
      {"copies of one point", {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}}, {2, 3, 4}, 0.0f},
      // x pair (0,0,0)-(4,0,0) gives centre (2,0,0) radius 2; (2,3,0) grows it to radius 2.5.
      {"an extreme point outside the first sphere grows it",
       {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}}, {2, 0.5f, 0}, 2.5f},
  };
  for (const SphereCase& c : cases) {
    // Values that no case expects, so an output that was not written fails the comparison.
    Vector3 center(9, 9, 9);
    float radius = 99.0f;
    BoundingSphere::Compute(center, radius, c.points);
    EXPECT_NEAR(center.x, c.center.x, 1e-5f) << c.what;
    EXPECT_NEAR(center.y, c.center.y, 1e-5f) << c.what;
    EXPECT_NEAR(center.z, c.center.z, 1e-5f) << c.what;
    EXPECT_NEAR(radius, c.radius, 1e-5f) << c.what;
  }
}

TEST(BoundingSphere, EmptyListLeavesTheSphereUnchanged) {
  Vector3 center(1, 2, 3);
  float radius = 0.0f;
  BoundingSphere::Compute(center, radius, {});
  EXPECT_EQ(center.x, 1.0f);
  EXPECT_EQ(center.z, 3.0f);
  EXPECT_EQ(radius, 0.0f);
  BoundingSphere::FromPair(center, radius, {});
  EXPECT_EQ(radius, 0.0f);
  unsigned int a = 7, b = 7;
  // Unlike the sphere functions, this one does write for an empty list: both indices become 0,
  // which is no valid index there, so a caller has to check for emptiness first.
  BoundingSphere::MostDistantPair({}, a, b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
}

TEST(BoundingSphere, ExtremePointsFirstWinsAndEmptyWritesNothing) {
  const std::vector<Vector3> points = {{1, 5, 0}, {-2, 1, 0}, {-2, 7, 0}, {3, 0, 0}, {3, 9, 0}};
  unsigned int lo = 99, hi = 99;
  // Along x the minimum -2 occurs at indices 1 and 2 and the maximum 3 at 3 and 4; the earlier
  // index is reported each time.
  BoundingSphere::ExtremePoints(Vector3(1, 0, 0), points, lo, hi);
  EXPECT_EQ(lo, 1u);
  EXPECT_EQ(hi, 3u);
  BoundingSphere::ExtremePoints(Vector3(0, 1, 0), points, lo, hi);
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 4u);
  // The empty list must leave both at 42.
  lo = hi = 42;
  BoundingSphere::ExtremePoints(Vector3(1, 0, 0), {}, lo, hi);
  EXPECT_EQ(lo, 42u);
  EXPECT_EQ(hi, 42u);
}

TEST(BoundingSphere, MostDistantPairTiesFavourXThenY) {
  struct Case {
    std::vector<Vector3> points;
    unsigned int first, second;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, 0, 1},   // three equal spans: x
      {{{0, -2, 0}, {0, 2, 0}, {0, 0, 2}}, 0, 1},              // y widest
      // y and z tie above x: neither is strictly widest, so the (empty) x pair stays.
      {{{0, -2, 0}, {0, 2, 0}, {0, 0, -2}, {0, 0, 2}}, 0, 0},
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, -3}, {0, 0, 3}}, 2, 3},  // z widest
      {{{5, 0, 0}, {5, 0, 0}, {-5, 0, 0}}, 2, 0},              // the first maximum stays
  };
  for (const Case& c : cases) {
    // Reset for each case to an index no list here has, so a result left over from the previous
    // case cannot pass.
    unsigned int a = 99, b = 99;
    BoundingSphere::MostDistantPair(c.points, a, b);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
}

// An outside point becomes part of the new surface while the opposite side stays put. For (3, 0,
// 0) and the unit sphere the new radius is (1 + 3) / 2 = 2 and the centre moves by 1 towards the
// point, so the far side remains at x = -1.
TEST(BoundingSphere, GrowTakesInAnOutsidePointAndIgnoresOneOnTheSphere) {
  struct Case {
    Vector3 point;
    Vector3 center;
    float radius;
  };
  const Case cases[] = {
      {{3, 0, 0}, {1, 0, 0}, 2.0f},
      {{1, 0, 0}, {0, 0, 0}, 1.0f},
      {{0, 0, -0.5f}, {0, 0, 0}, 1.0f},
      {{0, -5, 0}, {0, -2, 0}, 3.0f},
  };
  for (const Case& c : cases) {
    // Each case starts from the unit sphere again, as Grow changes both values in place.
    Vector3 center(0, 0, 0);
    float radius = 1.0f;
    BoundingSphere::Grow(center, radius, c.point);
    EXPECT_FLOAT_EQ(center.x, c.center.x);
    EXPECT_FLOAT_EQ(center.y, c.center.y);
    EXPECT_FLOAT_EQ(center.z, c.center.z);
    EXPECT_FLOAT_EQ(radius, c.radius);
  }
}
