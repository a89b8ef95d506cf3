// Rules of the WorldObject base: sphere overlap, rotation order, moving with particle emitters,
// the asteroid deflection of the base collision, path progress, the path strip, bounding spheres.
#include "world/WorldObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/Model.h"
#include "engine/ParticleSystem.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "world/ModelFixture.h"

namespace {

// Exercises the rules WorldObject gives its subclasses, using bare subclasses that set little more
// than a name and a bounding radius. The tests call Rotate, Translate, Collide, Update and the
// path and sphere methods directly, with no World: each map handed to Collide is built by hand
// from pointers to local objects. Update takes its time step from the Timer singleton and reads
// the current modelview matrix, so its tests need a GL context and set the frame time before the
// first call. Many tests are tables whose rows each pin one boundary or one condition.
class Plain : public WorldObject {
 public:
  explicit Plain(const char* objectName, float radius = 0.0f) {
    // The name is held as a character pointer, so the text passed in has to outlive the object.
    name = objectName;
    boundRadius = radius;
  }
  void Init() override {}
  void Release() override { EmptyRelease(); }
};

// Counts calls of Draw, to see that DrawForPortal dispatches to the class's own Draw.
class CountingDraw : public Plain {
 public:
  CountingDraw() : Plain("Counting") {}
  void Draw() override { ++draws; }
  int draws = 0;
};

// Sets the frame time that Update reads and puts it back afterwards.
class FrameTime {
 public:
  // The initialiser list saves the old value before the body overwrites it. The Timer is shared by
  // the whole process, so a changed frame time would otherwise reach later tests.
  explicit FrameTime(double seconds) : saved_(Timer::Instance()->frameSeconds) {
    Timer::Instance()->frameSeconds = seconds;
  }
  ~FrameTime() { Timer::Instance()->frameSeconds = saved_; }

 private:
  double saved_;
};

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TEST(SpheresIntersect, TouchingOverlapsAndRadiusZeroNeverDoes) {
  struct Case {
    float x1, y1, z1, r1, x2, y2, z2, r2;
    bool expected;
  };
  // Touching counts as overlap: distance 3 against 1 + 2 is true, 3.001 is false. The boundary
  // rows use whole numbers, so rounding cannot tip them: 9 + 16 = 25 = (2 + 3) squared. The radius
  // 0 rows have equal centres, where a bare distance test (0 <= 2) would report an overlap.
  const Case cases[] = {
      {0, 0, 0, 1, 3, 0, 0, 2, true},      // centres exactly r1 + r2 apart
      {0, 0, 0, 1, 0, 3.001f, 0, 2, false},
      {1, 2, 3, 2, 1, 2, 3, 0, false},     // same centre, radius 0
      {1, 2, 3, 0, 1, 2, 3, 5, false},
      {0, 0, 0, 5, 1, 1, 1, 0.1f, true},   // one inside the other
      {0, 0, 0, 1, 1, 1, 1, 1, true},      // distance sqrt 3 < 2
      {-3, 0, 4, 2, 0, 0, 0, 3, true},     // distance 5 = 2 + 3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpheresIntersect(c.x1, c.y1, c.z1, c.r1, c.x2, c.y2, c.z2, c.r2), c.expected)
        << c.x1 << "," << c.y1 << "," << c.z1 << " r" << c.r1 << " / " << c.x2 << "," << c.y2
        << "," << c.z2 << " r" << c.r2;
  }
}

TEST(WorldObjectRotate, QuarterTurnAboutYTurnsForwardToTheLeft) {
  Plain o("o");
  o.direction = Vector3(0, 0, -1);
  // A positive angle turns counter-clockwise seen from +y, so forward (0, 0, -1) goes to (-1, 0,
  // 0). Rotate has to turn the direction vector as well as the orientation matrix.
  o.Rotate(90.0f, 0.0f, 1.0f, 0.0f);
  EXPECT_NEAR(o.direction.x, -1.0f, 1e-6f);
  EXPECT_NEAR(o.direction.y, 0.0f, 1e-6f);
  EXPECT_NEAR(o.direction.z, 0.0f, 1e-6f);
}

TEST(WorldObjectRotate, NewRotationActsInTheObjectFrame) {
  // After a quarter turn about y, a quarter turn about x acts about the object's own x axis:
  // orientation = Ry x Rx (column-major), which maps (0, 1, 0) to (1, 0, 0).
  Plain o("o");
  o.Rotate(90.0f, 0.0f, 1.0f, 0.0f);
  o.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  const float* m = o.orientation;
  // Multiplying by (0, 1, 0) picks out the second column, elements 4 to 6. Rx takes (0, 1, 0) to
  // (0, 0, 1) and Ry takes that on to (1, 0, 0). In the opposite order Ry would leave (0, 1, 0)
  // alone and Rx would give (0, 0, 1), so this vector tells the two orders apart.
  const float image[3] = {m[4], m[5], m[6]};  // orientation x (0, 1, 0)
  EXPECT_NEAR(image[0], 1.0f, 1e-6f);
  EXPECT_NEAR(image[1], 0.0f, 1e-6f);
  EXPECT_NEAR(image[2], 0.0f, 1e-6f);
  // The matrix must stay a pure rotation: the corner element remains 1 and no translation creeps
  // in.
  EXPECT_NEAR(m[15], 1.0f, 1e-6f);
  EXPECT_NEAR(m[12], 0.0f, 1e-6f);
}

TEST(WorldObjectTranslate, CarriesSphereAndPlacesEmittersAtTheNewPosition) {
  Plain o("o", 1.0f);
  o.position = Vector3(1, 1, 1);
  o.boundCenter = Vector3(2, 2, 2);
  ParticleSystem trail;
  trail.velocityVariation = 0.0f;
  trail.position = Vector3(100, 100, 100);  // not shifted by the delta but replaced
  trail.lifetime = 100.0f;
  // A particle has to be in flight before the move, since the last check reads the head of the
  // live list. The long lifetime keeps it alive.
  trail.Update(1.5f);
  o.AddParticleSystem("TRAIL", &trail);
  o.Translate(1, -2, 3);
  EXPECT_FLOAT_EQ(o.position.x, 2);
  EXPECT_FLOAT_EQ(o.position.y, -1);
  EXPECT_FLOAT_EQ(o.position.z, 4);
  EXPECT_FLOAT_EQ(o.boundCenter.x, 3);
  EXPECT_FLOAT_EQ(o.boundCenter.y, 0);
  EXPECT_FLOAT_EQ(o.boundCenter.z, 5);
  EXPECT_FLOAT_EQ(trail.position.x, 2);
  EXPECT_FLOAT_EQ(trail.position.y, -1);
  EXPECT_FLOAT_EQ(trail.position.z, 4);
  EXPECT_FLOAT_EQ(trail.liveParticles->position.x, 100);  // already in flight: stays
}

TEST(WorldObjectParticles, AddKeepsTheFirstSystemUnderANamePointer) {
  static const char* const kName = "EXPLOPART";
  Plain o("o");
  ParticleSystem first, second;
  o.AddParticleSystem(kName, &first);
  o.AddParticleSystem(kName, &second);
  // The size is asserted first because the map's operator[] below would itself insert a missing
  // key.
  ASSERT_EQ(o.particleSystems.size(), 1u);
  EXPECT_EQ(o.particleSystems[kName], &first);
}

namespace {

// Two asteroids overlapping at the origin, entered under their own names.
struct AsteroidPair {
  // The buffers are declared ahead of a and b because members are initialised in declaration order
  // and both constructors take these addresses. A copied pair would still point at the names of
  // the original.
  char nameA[50] = "AsteroidEmitter-Asteroid1";
  char nameB[50] = "AsteroidEmitter-Asteroid2";
  Plain a{nameA, 10.0f};
  Plain b{nameB, 10.0f};
  // Like the World's own map, this one includes the object whose Collide is called, so Collide has
  // to skip it. The keys point into this pair, which must outlive the map.
  WorldObjectMap Map() {
    WorldObjectMap m;
    m[nameA] = &a;
    m[nameB] = &b;
    return m;
  }
};

}  // namespace

TEST(WorldObjectCollide, OverlappingAsteroidsAreDeflected) {
  struct Case {
    Vector3 dirA, dirB;
    float speed;
    float expectedSpeed;
  };
  // The new speed is the old one times the length of the sum of both directions. For the third row
  // that is 1 x |(1, 1, 0)| = sqrt 2.
  const Case cases[] = {
      {{1, 0, 0}, {1, 0, 0}, 2.0f, 4.0f},     // speed x |(2, 0, 0)|
      {{1, 0, 0}, {-1, 0, 0}, 2.0f, 0.0f},    // exactly opposite: stops
      {{1, 0, 0}, {0, 1, 0}, 1.0f, std::sqrt(2.0f)},
  };
  for (const Case& c : cases) {
    AsteroidPair pair;
    pair.a.direction = c.dirA;
    pair.a.speed = c.speed;
    pair.b.direction = c.dirB;
    pair.a.Collide(pair.Map());
    EXPECT_NEAR(pair.a.speed, c.expectedSpeed, 1e-5f);
    // The direction is random, so only its length and its relation to the displacement can be
    // checked. Both spheres start at the origin, which makes the new position equal to the
    // displacement.
    EXPECT_NEAR(Length(pair.a.direction), 1.0f, 1e-5f) << "a new random unit direction";
    // Moved by the new direction times the new speed, sphere with it.
    EXPECT_NEAR(pair.a.position.x, pair.a.direction.x * pair.a.speed, 1e-5f);
    EXPECT_NEAR(pair.a.position.z, pair.a.direction.z * pair.a.speed, 1e-5f);
    EXPECT_NEAR(pair.a.boundCenter.y, pair.a.direction.y * pair.a.speed, 1e-5f);
    // The other asteroid changes only in its own Collide.
    EXPECT_FLOAT_EQ(pair.b.position.x, 0.0f);
    EXPECT_FLOAT_EQ(pair.b.speed, 0.0f);
  }
}

TEST(WorldObjectCollide, OnlyAsteroidPairsOverlappingAnActiveObjectReact) {
  struct Case {
    const char* what;
    const char* otherName;
    float otherRadius;
    bool selfActive;
  };
  // Each row breaks just one condition for a deflection and keeps the others, so a failure names
  // the rule that was lost.
  const Case cases[] = {
      {"not an asteroid", "Enterprise", 10.0f, true},
      {"radius 0", "AsteroidEmitter-Asteroid9", 0.0f, true},
      {"inactive", "AsteroidEmitter-Asteroid9", 10.0f, false},
  };
  for (const Case& c : cases) {
    char selfName[] = "AsteroidEmitter-Asteroid1";
    Plain self(selfName, 10.0f);
    self.active = c.selfActive;
    self.direction = Vector3(0, 0, 1);
    self.speed = 3.0f;
    Plain other(c.otherName, c.otherRadius);
    WorldObjectMap m;
    m[selfName] = &self;
    m[c.otherName] = &other;
    self.Collide(m);
    EXPECT_FLOAT_EQ(self.speed, 3.0f) << c.what;
    EXPECT_FLOAT_EQ(self.direction.z, 1.0f) << c.what;
    EXPECT_FLOAT_EQ(self.position.z, 0.0f) << c.what;
  }
}

TEST(WorldObjectCollide, EntryWithTheOwnNameAsTextIsSkipped) {
  // A different buffer with the same text is still the object itself.
  char key[] = "AsteroidEmitter-Asteroid1";
  Plain self("AsteroidEmitter-Asteroid1", 10.0f);
  Plain twin("AsteroidEmitter-Asteroid1", 10.0f);
  self.direction = Vector3(1, 0, 0);
  self.speed = 1.0f;
  WorldObjectMap m;
  m[key] = &twin;
  self.Collide(m);
  EXPECT_FLOAT_EQ(self.speed, 1.0f);
  EXPECT_FLOAT_EQ(self.direction.x, 1.0f);
}

TEST(WorldObjectDraw, DrawForPortalUsesTheClassDrawOnlyWhenActive) {
  CountingDraw o;
  o.DrawForPortal();
  EXPECT_EQ(o.draws, 1);
  o.active = false;
  o.DrawForPortal();
  EXPECT_EQ(o.draws, 1);
}

TEST(WorldObjectUpdate, ParticlesAdvanceByTheFrameTimeOnlyWhileActive) {
  REQUIRE_GL();
  FrameTime frame(1.5);
  Plain o("o");
  ParticleSystem ps;
  o.AddParticleSystem("P", &ps);
  o.Update();
  EXPECT_FLOAT_EQ(ps.currentTime, 1.5f);
  EXPECT_EQ(ps.liveCount, 1);
  o.active = false;
  o.Update();
  // A second advance would have brought the time to 3.0.
  EXPECT_FLOAT_EQ(ps.currentTime, 1.5f);
}

TEST(WorldObjectUpdate, ProgressWalksTheSegmentsAndStartsAgain) {
  REQUIRE_GL();
  FrameTime frame(0.125);  // step 0.125 x 15 x 0.5 = 0.9375 per update
  Plain o("o");
  o.speed = 0.5f;
  o.SetPath(std::vector<Vector3>(12));
  struct Step {
    int segmentIndex;
    float segmentParameter;
    float progress;
  };
  // Each segment takes four points, so the index moves by 4 and progress is segmentIndex / 12 +
  // segmentParameter / 3. A parameter past 1 stays for that update, and the next one starts the
  // following segment from 0. The excess is dropped: after 1.875 comes 0.9375, not 1.8125.
  const Step steps[] = {
      {0, 0.9375f, 0.3125f},
      {0, 1.875f, 0.625f},
      {4, 0.9375f, 1.0f / 3 + 0.3125f},
      {4, 1.875f, 1.0f / 3 + 0.625f},
      {8, 0.9375f, 2.0f / 3 + 0.3125f},
      {8, 1.875f, 2.0f / 3 + 0.625f},  // past 1: the next update starts again
      {0, 0.9375f, 0.3125f},
  };
  for (const Step& s : steps) {
    o.Update();
    EXPECT_EQ(o.segmentIndex, s.segmentIndex);
    EXPECT_FLOAT_EQ(o.segmentParameter, s.segmentParameter);
    EXPECT_NEAR(o.pathProgress, s.progress, 1e-5f);
  }
}

TEST(WorldObjectUpdate, ShortOrEmptyPathsDoNotBreakProgress) {
  REQUIRE_GL();
  FrameTime frame(0.1);
  // Fewer than four points make no whole segment, so dividing by the segment count would give
  // infinity or NaN. The second Update starts from whatever the first one left behind.
  for (size_t count : {0u, 1u, 3u}) {
    Plain o("o");
    o.speed = 1.0f;
    o.SetPath(std::vector<Vector3>(count));
    o.Update();
    o.Update();
    EXPECT_TRUE(std::isfinite(o.pathProgress)) << count << " points";
    EXPECT_FLOAT_EQ(o.pathProgress, 0.0f) << count << " points";
    if (count == 0) {
      EXPECT_FLOAT_EQ(o.segmentParameter, 0.0f);
    }
  }
}

TEST(WorldObjectUpdate, CapturesTheModelviewMatrix) {
  REQUIRE_GL();
  FrameTime frame(0.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1.0f, 2.0f, 3.0f);
  Plain o("o");
  o.Update();
  // Resetting the matrix before the checks shows that Update stored a copy. Elements 12 to 14 hold
  // the translation in column-major order.
  glLoadIdentity();
  EXPECT_FLOAT_EQ(o.viewMatrix[12], 1.0f);
  EXPECT_FLOAT_EQ(o.viewMatrix[13], 2.0f);
  EXPECT_FLOAT_EQ(o.viewMatrix[14], 3.0f);
}

TEST(WorldObjectPath, BezierHitsTheEndsAndWeighsTheControlPoints) {
  const Vector3 p0(0, 0, 0), p1(0, 4, 0), p2(4, 4, 0), p3(4, 0, 8);
  struct Case {
    float t;
    Vector3 expected;
  };
  // At t = 0.5 the weights are 1, 3, 3, 1 over 8: x = (12 + 4) / 8 = 2, y = (12 + 12) / 8 = 3, z =
  // 8 / 8 = 1.
  const Case cases[] = {
      {0.0f, {0, 0, 0}},
      {1.0f, {4, 0, 8}},
      {0.5f, {2, 3, 1}},  // (p0 + 3 p1 + 3 p2 + p3) / 8
  };
  for (const Case& c : cases) {
    const Vector3 r = Bezier(p0, p1, p2, p3, c.t);
    EXPECT_FLOAT_EQ(r.x, c.expected.x);
    EXPECT_FLOAT_EQ(r.y, c.expected.y);
    EXPECT_FLOAT_EQ(r.z, c.expected.z);
  }
}

TEST(WorldObjectPath, StripHasTwentySixVerticesPerWholeSegment) {
  REQUIRE_GL();
  struct Case {
    size_t points;
    int vertices;
  };
  // Points beyond the last whole group of four add nothing: 13 and 15 points still give 3 x 26 =
  // 78.
  const Case cases[] = {{12, 78}, {13, 78}, {15, 78}, {4, 26}, {3, 0}, {0, 0}};
  for (const Case& c : cases) {
    Plain o("o");
    std::vector<Vector3> points;
    for (size_t i = 0; i < c.points; ++i) points.push_back(Vector3(float(i), float(i % 2), 0));
    o.SetPath(points);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The box is far larger than the path, because clipped lines would be missing from the
    // feedback count.
    glOrtho(-100, 100, -100, 100, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    static GLfloat buffer[8192];
    // GL requires the buffer to be set before feedback mode is entered, and it keeps the pointer
    // until the mode is left. The longest path needs 77 x 5 = 385 values.
    glFeedbackBuffer(8192, GL_2D, buffer);
    glRenderMode(GL_FEEDBACK);
    o.DrawPath();
    const GLint n = glRenderMode(GL_RENDER);
    int segments = 0;
    for (GLint i = 0; i < n; i += 5) {  // token + two 2D vertices per line segment
      const GLint token = static_cast<GLint>(buffer[i]);
      if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) ++segments;
    }
    // A single strip of n vertices draws n - 1 lines, so 77 lines mean 78 vertices. Three separate
    // strips would give only 75 lines and fail.
    const int vertices = segments == 0 ? 0 : segments + 1;
    EXPECT_EQ(vertices, c.vertices) << c.points << " points";
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

TEST(WorldObjectBoundingSphere, FromTheModelVerticesOrUnchangedWithout) {
  Plain o("o");
  o.boundCenter = Vector3(5, 5, 5);
  // Without a model, or with one that has no vertices, the sphere must keep its earlier values.
  o.ComputeBoundingSphere();  // no model
  EXPECT_FLOAT_EQ(o.boundCenter.x, 5.0f);
  EXPECT_FLOAT_EQ(o.boundRadius, 0.0f);

  Model empty;  // a model whose file failed to import
  o.model = &empty;
  o.ComputeBoundingSphere();
  EXPECT_FLOAT_EQ(o.boundCenter.x, 5.0f);
  EXPECT_FLOAT_EQ(o.boundRadius, 0.0f);

  Model* noVertices = ModelWithVertices({});
  o.model = noVertices;
  o.ComputeBoundingSphere();
  EXPECT_FLOAT_EQ(o.boundRadius, 0.0f);
  delete noVertices;

  // The sphere comes from the extremes on each axis: x spans -1 to 1 and y spans -3 to 3, so the
  // centre is the origin and the radius is the largest half extent, 3. The old centre (5, 5, 5) is
  // replaced.
  Model* model = ModelWithVertices({{-1, 0, 0}, {1, 0, 0}, {0, -3, 0}, {0, 3, 0}});
  o.model = model;
  o.ComputeBoundingSphere();
  EXPECT_FLOAT_EQ(o.boundCenter.x, 0.0f);
  EXPECT_FLOAT_EQ(o.boundCenter.y, 0.0f);
  EXPECT_FLOAT_EQ(o.boundCenter.z, 0.0f);
  EXPECT_FLOAT_EQ(o.boundRadius, 3.0f);
  delete model;
}
