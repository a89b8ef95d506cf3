// Rules of the engine's vector, random, matrix and quaternion arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/Quaternion.h"
#include "engine/Vector3.h"

namespace {

// The diagonal sits at indices 0, 5, 10 and 15 whether a matrix is read by rows or by columns, so
// comparing against this array says nothing about storage order. The tests that read out[12] to
// out[14] or multiply a vector settle that.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A tolerance of 0 demands exact equality. EXPECT rather than ASSERT lets the loop go on, so one
// run reports every wrong index.
void ExpectMatrixNear(const float* expected, const float* actual, float tolerance = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "index " << i;
}

}  // namespace

TEST(Random, DrawsCoverTheFifteenBitRange) {
  // Each bound starts at the opposite end of the range, so the first draw can move both.
  int lowest = 32767, highest = 0;
  for (int i = 0; i < 200000; ++i) {
    const int n = RandomDraw();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 32767);
    lowest = std::min(lowest, n);
    highest = std::max(highest, n);
  }
  // With an even spread, about 200000 * 50 / 32768 = 305 draws fall below 50 and as many above
  // 32717, so missing either edge means the range is not covered.
  EXPECT_LT(lowest, 50);
  EXPECT_GT(highest, 32717);
}

TEST(Random, RangeIsOrderFreeHalfOpenAndQuantisedIn32768Steps) {
  struct Case { float a, b, lo, hi; };
  const Case cases[] = {{2, 5, 2, 5}, {5, 2, 2, 5}, {-1, 1, -1, 1}, {0, 32768, 0, 32768}};
  for (const Case& c : cases) {
    for (int i = 0; i < 2000; ++i) {
      const float v = RandomRange(c.a, c.b);
      ASSERT_GE(v, c.lo) << c.a << ".." << c.b;
      ASSERT_LT(v, c.hi) << c.a << ".." << c.b;
    }
  }
  // Over 0..32768 every value is the raw draw itself: a whole number.
  for (int i = 0; i < 2000; ++i) {
    const float v = RandomRange(0.0f, 32768.0f);
    ASSERT_EQ(v, std::floor(v));
  }
  // Equal ends return that value. It stays out of the table because the strict upper check would
  // reject it.
  EXPECT_EQ(RandomRange(3.5f, 3.5f), 3.5f);
}

TEST(Random, UnitVectorHasLengthOneAndReturnsItsArgument) {
  for (int i = 0; i < 5000; ++i) {
    // The starting length is about 12.1, so a call that left the vector untouched would fail the
    // length check.
    Vector3 v(7, 7, 7);
    Vector3& result = RandomUnitVector(v);
    ASSERT_EQ(&result, &v);
    ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0, 1e-5);
    // The bound is strict at +1 only; this check lets z reach -1.
    ASSERT_LT(v.z, 1.0f);
  }
}

TEST(VectorMath, SqrtRoundsTheDoubleResult) {
  EXPECT_EQ(Sqrt(2.0f), static_cast<float>(std::sqrt(2.0)));
  EXPECT_EQ(Sqrt(0.0f), 0.0f);
  EXPECT_EQ(Sqrt(16.0f), 4.0f);
}

TEST(VectorMath, NormalizeScalesToUnitLengthAndLeavesZeroAlone) {
  struct Case { Vector3 in, out; };
  const Case cases[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, 0, -5}, {0, 0, -1}},
      {{1e-3f, 0, 0}, {1, 0, 0}},
      {{-2, 2, 1}, {-2.0f / 3, 2.0f / 3, 1.0f / 3}},
      {{0, 0, 0}, {0, 0, 0}},  // no direction: stays zero, no NaN
  };
  for (const Case& c : cases) {
    // Normalize changes its argument in place, so it gets a copy of the const case.
    Vector3 v = c.in;
    Normalize(v);
    EXPECT_NEAR(v.x, c.out.x, 1e-6f);
    EXPECT_NEAR(v.y, c.out.y, 1e-6f);
    EXPECT_NEAR(v.z, c.out.z, 1e-6f);
  }
}

TEST(MatrixMath, IdentityOnEitherSideCopiesTheOther) {
  // Sixteen different values expose a transposed or misplaced element, and integers this small
  // multiply and add exactly in float, which permits the zero tolerance.
  const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  float out[16];
  MultiplyMatrix(out, kIdentity, m);
  ExpectMatrixNear(m, out, 0);
  MultiplyMatrix(out, m, kIdentity);
  ExpectMatrixNear(m, out, 0);
}

TEST(MatrixMath, FirstArgumentIsAppliedFirst) {
  // a: move by (1, 0, 0); b: quarter turn about z. Applying a first puts the origin at (0, 1, 0).
  float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  Quaternion q;
  q.FromAxisAngle(Vector3(0, 0, 1), 90);
  float b[16], out[16];
  q.ToMatrix(b);
  MultiplyMatrix(out, a, b);
  // Elements 12 to 14 hold where the origin lands: a moves it to (1, 0, 0), then b turns that to
  // (0, 1, 0). In the opposite order the turn would leave the origin in place and the result would
  // be (1, 0, 0).
  EXPECT_NEAR(out[12], 0.0f, 1e-6f);
  EXPECT_NEAR(out[13], 1.0f, 1e-6f);
  EXPECT_NEAR(out[14], 0.0f, 1e-6f);
}

TEST(QuaternionMath, DefaultIsIdentity) {
  Quaternion q;
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  float m[16];
  q.ToMatrix(m);
  ExpectMatrixNear(kIdentity, m, 0);
}

TEST(QuaternionMath, AxisAngleGivesRightHandedRotations) {
  struct Case { Vector3 axis; float degrees; Vector3 in, out; };
  const Case cases[] = {
      {{1, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},
      {{1, 0, 0}, 90, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, 90, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, 180, {1, 0, 0}, {-1, 0, 0}},
      {{0, 1, 0}, -90, {1, 0, 0}, {0, 0, 1}},
      {{1, 0, 0}, 0, {0.3f, 0.4f, 0.5f}, {0.3f, 0.4f, 0.5f}},
  };
  for (const Case& c : cases) {
    Quaternion q;
    q.FromAxisAngle(c.axis, c.degrees);
    float m[16];
    q.ToMatrix(m);
    // Vectors are columns, and each group of four elements is one column: m[0] to m[2] is the
    // image of the x axis. For 90 degrees about y, (0, 0, 1) picks out m[8] to m[10], giving (1,
    // 0, 0).
    const float x = m[0] * c.in.x + m[4] * c.in.y + m[8] * c.in.z;
    const float y = m[1] * c.in.x + m[5] * c.in.y + m[9] * c.in.z;
    const float z = m[2] * c.in.x + m[6] * c.in.y + m[10] * c.in.z;
    EXPECT_NEAR(x, c.out.x, 1e-6f) << c.degrees;
    EXPECT_NEAR(y, c.out.y, 1e-6f) << c.degrees;
    EXPECT_NEAR(z, c.out.z, 1e-6f) << c.degrees;
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

TEST(QuaternionMath, AxisIsTakenAsGiven) {
  Quaternion unit, doubled;
  unit.FromAxisAngle(Vector3(0, 1, 0), 60);
  doubled.FromAxisAngle(Vector3(0, 2, 0), 60);
  // The axis is not normalised: the half angle is 30 degrees, so unit.y is 0.5 and doubled.y is 1,
  // while w stays at about 0.866. Callers must pass a unit axis to get a unit quaternion.
  EXPECT_FLOAT_EQ(doubled.y, 2 * unit.y);
  EXPECT_FLOAT_EQ(doubled.w, unit.w);
}

TEST(QuaternionMath, ProductAppliesTheOperandFirst) {
  Quaternion qx, qy, identity;
  qx.FromAxisAngle(Vector3(1, 0, 0), 30);
  qy.FromAxisAngle(Vector3(0, 1, 0), 75);
  float mx[16], my[16], expected[16], actual[16];
  qx.ToMatrix(mx);
  qy.ToMatrix(my);
  // The two products read in opposite directions: MultiplyMatrix applies its first argument first,
  // Multiply its operand. Turns about different axes do not commute, so a swapped order would show
  // up here.
  MultiplyMatrix(expected, my, mx);  // my applied first
  qx.Multiply(qy).ToMatrix(actual);
  ExpectMatrixNear(expected, actual);

  for (const Quaternion& p : {qx.Multiply(identity), identity.Multiply(qx)}) {
    EXPECT_FLOAT_EQ(p.w, qx.w);
    EXPECT_FLOAT_EQ(p.x, qx.x);
    EXPECT_FLOAT_EQ(p.y, qx.y);
    EXPECT_FLOAT_EQ(p.z, qx.z);
  }
}

// The game's random source is its own: the same sequence on every system, 15 bits a draw.
TEST(RandomDrawTest, GivesTheClassicSequenceFromItsStartAndAfterASeed) {
  // Draws advance a shared state that other tests may already have moved, so the seed must come
  // before exact values are compared.
  SeedRandomDraw(1);
  const int first[] = {41, 18467, 6334, 26500, 19169};
  for (int expected : first) EXPECT_EQ(RandomDraw(), expected);
  SeedRandomDraw(1);
  EXPECT_EQ(RandomDraw(), 41) << "a seed restarts the sequence";
  for (int i = 0; i < 100000; ++i) {
    const int v = RandomDraw();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}
