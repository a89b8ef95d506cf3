// Rules of the particle emitter: burst timing, one-shot re-arming, lifetime recycling,
// motion, collision planes, translation, and the size of the camera-facing quads.
#include "engine/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "support/GlContext.h"

namespace {

// Holds particles by address and ignores list order, so two sets are equal only when the very same
// objects are live.
std::set<Particle*> LiveSet(const ParticleSystem& ps) {
  std::set<Particle*> s;
  for (Particle* p = ps.liveParticles; p != nullptr; p = p->next) s.insert(p);
  return s;
}

// Walks the next links rather than trusting the system's own counter, so it checks either list
// independently; a null head gives 0.
int ListLength(const Particle* p) {
  int n = 0;
  for (; p != nullptr; p = p->next) ++n;
  return n;
}

// A system whose particles move only by their own velocity.
void MakeStill(ParticleSystem& ps) {
  // With no variation a particle gets exactly ps.velocity, and with no air resistance the wind has
  // no pull on it. Gravity keeps its default, which the expected numbers below take to be zero.
  ps.velocityVariation = 0.0f;
  ps.airResistance = false;
}

}  // namespace

TEST(ParticleSystemTiming, FirstBurstOnlyAfterMoreThanTheInterval) {
  struct Case {
    // Rows may hold three or four steps. Only as many entries of liveAfterEach are read as there
    // are steps, so the zero that fills up a three-step row is not an expectation.
    std::vector<float> steps;
    int liveAfterEach[4];
  };
  const Case cases[] = {
      {{0.4f, 0.4f, 0.4f}, {0, 0, 1}},         // 1.2 > 1.0 on the third update
      {{0.5f, 0.5f, 0.25f}, {0, 0, 1}},        // exactly 1.0 releases nothing yet
      {{1.0f, 0.0f, 0.0f, 0.25f}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ParticleSystem ps;
    ps.maxParticles = 10;
    // Far longer than the summed steps, so no particle dies and liveCount shows releases alone.
    ps.lifetime = 100.0f;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(ps.Update(c.steps[i]), 0);
      EXPECT_EQ(ps.liveCount, c.liveAfterEach[i]) << "update " << i;
    }
  }
}

TEST(ParticleSystemTiming, AtMostOneBurstPerUpdateHoweverLong) {
  ParticleSystem ps;
  ps.maxParticles = 100;
  ps.particlesPerRelease = 3;
  ps.lifetime = 1000.0f;
  // Ten default intervals pass in one step, yet one round of 3 is released. The last release time
  // becomes 10, not 1, so the skipped rounds are not made up later: the next update adds 3 more,
  // giving 6.
  ps.Update(10.0f);
  EXPECT_EQ(ps.liveCount, 3);
  EXPECT_EQ(ps.releaseRounds, 1);
  EXPECT_FLOAT_EQ(ps.lastReleaseTime, 10.0f);
  ps.Update(10.0f);
  EXPECT_EQ(ps.liveCount, 6);
}

TEST(ParticleSystemTiming, DefaultMaximumKeepsOneParticleAlive) {
  ParticleSystem ps;
  ps.particlesPerRelease = 5;
  ps.lifetime = 1000.0f;
  // Each step of 2.0 exceeds the interval, so every update is due a burst of five, and the default
  // maximum cuts this to one particle. The empty free list checked below shows that no surplus was
  // allocated and set aside.
  for (int i = 0; i < 5; ++i) ps.Update(2.0f);
  EXPECT_EQ(ps.liveCount, 1);
  EXPECT_EQ(ListLength(ps.liveParticles), 1);
  EXPECT_EQ(ps.freeParticles, nullptr);
}

TEST(ParticleSystemOneShot, ReleasesOnceUntilRecycleAllReArmsItFromTheFreeList) {
  ParticleSystem ps;
  ps.oneShot = true;
  ps.maxParticles = 50;
  ps.particlesPerRelease = 50;
  ps.releaseInterval = 0.25f;
  ps.lifetime = 0.75f;
  ps.Update(0.5f);
  ASSERT_EQ(ps.liveCount, 50);
  const std::set<Particle*> first = LiveSet(ps);

  // They die at their lifetime and no second burst comes.
  ps.Update(0.5f);
  // The burst came at 0.5. At 1.0 its age is 0.5, still under 0.75; this update brings the clock
  // to 1.5 and the age to 1.0, so all 50 move to the free list.
  ps.Update(0.5f);
  EXPECT_EQ(ps.liveCount, 0);
  EXPECT_EQ(ListLength(ps.freeParticles), 50);
  // The round counter runs on past the single burst, so for a one-shot system it is not the number
  // of bursts released.
  EXPECT_GT(ps.releaseRounds, 1);

  // Setting the round counter back to 0 is what lets a one-shot system fire again.
  ps.RecycleAll();
  EXPECT_EQ(ps.releaseRounds, 0);
  ps.Update(0.5f);
  EXPECT_EQ(ps.liveCount, 50);
  EXPECT_EQ(LiveSet(ps), first);  // every one reused, none allocated
  EXPECT_EQ(ps.freeParticles, nullptr);
}

TEST(ParticleSystemOneShot, RecycleAllMovesLiveParticlesAndKeepsTheClock) {
  ParticleSystem ps;
  ps.maxParticles = 4;
  ps.particlesPerRelease = 4;
  ps.lifetime = 100.0f;
  ps.Update(1.5f);
  ASSERT_EQ(ps.liveCount, 4);
  ps.RecycleAll();
  EXPECT_EQ(ps.liveCount, 0);
  EXPECT_EQ(ps.liveParticles, nullptr);
  EXPECT_EQ(ListLength(ps.freeParticles), 4);
  // The release time stays at 1.5, so recycling by itself does not make the next burst due at
  // once.
  EXPECT_FLOAT_EQ(ps.lastReleaseTime, 1.5f);
}

TEST(ParticleSystemLifetime, AgeEqualToLifetimeRecycles) {
  ParticleSystem ps;
  ps.oneShot = true;
  ps.releaseInterval = 0.25f;
  // Halves and quarters are exact in binary, so the age reaches precisely 0.5 and the equal case
  // is really tested. One-shot keeps a fresh particle from taking the place of the recycled one
  // and hiding the result.
  ps.lifetime = 0.5f;
  ps.Update(0.5f);  // released at 0.5
  ASSERT_EQ(ps.liveCount, 1);
  ps.Update(0.25f);  // age 0.25
  EXPECT_EQ(ps.liveCount, 1);
  ps.Update(0.25f);  // age exactly 0.5
  EXPECT_EQ(ps.liveCount, 0);
  EXPECT_NE(ps.freeParticles, nullptr);
}

TEST(ParticleSystemRelease, NewParticlesStartAtTheEmitterWithTheVelocity) {
  ParticleSystem ps;
  MakeStill(ps);
  ps.position = Vector3(1.0f, 2.0f, 3.0f);
  ps.velocity = Vector3(4.0f, 5.0f, 6.0f);
  // One step past the default interval releases one particle, and its birth time is the clock
  // after the step, 2.0, not before it.
  ps.Update(2.0f);
  ASSERT_EQ(ps.liveCount, 1);
  const Particle* p = ps.liveParticles;
  // Released particles do not move in the update that releases them.
  EXPECT_FLOAT_EQ(p->position.x, 1.0f);
  EXPECT_FLOAT_EQ(p->position.z, 3.0f);
  EXPECT_FLOAT_EQ(p->velocity.x, 4.0f);
  EXPECT_FLOAT_EQ(p->velocity.y, 5.0f);
  EXPECT_FLOAT_EQ(p->velocity.z, 6.0f);
  EXPECT_FLOAT_EQ(p->birthTime, 2.0f);
}

TEST(ParticleSystemRelease, VariationAddsARandomVectorOfThatLength) {
  ParticleSystem ps;
  ps.maxParticles = 20;
  ps.particlesPerRelease = 20;
  ps.velocity = Vector3(10.0f, 0.0f, 0.0f);
  ps.velocityVariation = 3.0f;
  ps.Update(2.0f);
  ASSERT_EQ(ps.liveCount, 20);
  for (const Particle* p = ps.liveParticles; p != nullptr; p = p->next) {
    // Taking away the emitter's velocity (10, 0, 0) leaves the random part. Its direction differs
    // from particle to particle but its length must be 3, within float rounding.
    const float dx = p->velocity.x - 10.0f, dy = p->velocity.y, dz = p->velocity.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 3.0f, 1e-4f);
  }
}

TEST(ParticleSystemMotion, GravityAndAirResistanceUseTheNewVelocity) {
  struct Case {
    bool airResistance;
    float expectVx, expectVy, expectX, expectY;
  };
  // dt 0.5, gravity (0, -10, 0), wind (4, 0, 0), start velocity 0 at the origin.
  const Case cases[] = {
      {false, 0.0f, -5.0f, 0.0f, -2.5f},
      // v = (0, -5) + ((4, 0) - (0, -5)) * 0.5 = (2, -2.5); position = v * 0.5
      {true, 2.0f, -2.5f, 1.0f, -1.25f},
  };
  // In the first row v = -10 * 0.5 = -5 and y = -5 * 0.5 = -2.5; moving by the old velocity would
  // leave y at 0. Wind is set in both rows and must have no effect without air resistance.
  for (const Case& c : cases) {
    ParticleSystem ps;
    ps.velocityVariation = 0.0f;
    ps.airResistance = c.airResistance;
    ps.gravity = Vector3(0.0f, -10.0f, 0.0f);
    ps.wind = Vector3(4.0f, 0.0f, 0.0f);
    ps.lifetime = 100.0f;
    // This update only releases the particle, so the 0.5 step after it is the whole of its motion.
    ps.Update(1.5f);
    ASSERT_EQ(ps.liveCount, 1);
    ps.Update(0.5f);
    const Particle* p = ps.liveParticles;
    EXPECT_FLOAT_EQ(p->velocity.x, c.expectVx);
    EXPECT_FLOAT_EQ(p->velocity.y, c.expectVy);
    EXPECT_FLOAT_EQ(p->position.x, c.expectX);
    EXPECT_FLOAT_EQ(p->position.y, c.expectY);
  }
}

TEST(ParticleSystemMotion, PlanesBounceStickOrRecycle) {
  struct Case {
    int result;
    float expectY, expectVy;
    int liveAfterNextUpdate;
  };
  const Case cases[] = {
      {0, 0.0f, 5.0f, 1},     // back to the last position, normal velocity reversed x 0.5
      {1, 0.0f, 0.0f, 1},     // back and stopped
      {2, -5.0f, -10.0f, 0},  // moves on, recycled in the next update
      {7, -5.0f, -10.0f, 1},  // unknown result: nothing
  };
  for (const Case& c : cases) {
    ParticleSystem ps;
    MakeStill(ps);
    ps.oneShot = true;
    ps.lifetime = 100.0f;
    ps.velocity = Vector3(3.0f, -10.0f, 0.0f);
    // A new plane is needed for each case because the system that takes it over ends with the loop
    // body. The 0.5 is the bounce factor: a normal speed of -10 comes back as 10 * 0.5 = 5.
    ParticlePlane* floor = new ParticlePlane{Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f),
                                             0.5f, c.result, nullptr};
    ps.planes = floor;  // owned by the system from here on
    ps.Update(1.5f);
    // The particle starts on the plane at y = 0 and this step would take it to -10 * 0.5 = -5,
    // behind the plane, so the plane's result decides what happens.
    ps.Update(0.5f);
    const Particle* p = ps.liveParticles;
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->position.y, c.expectY) << "result " << c.result;
    EXPECT_FLOAT_EQ(p->velocity.y, c.expectVy) << "result " << c.result;
    // Only the part of the velocity along the normal is reversed and scaled; the sideways speed of
    // 3 is kept.
    if (c.result == 0) {
      EXPECT_FLOAT_EQ(p->velocity.x, 3.0f);
    }
    // A tiny step is enough to show the delayed recycling of result 2, whose particle was still
    // live, and already moved, after the hit.
    ps.Update(0.001f);
    EXPECT_EQ(ps.liveCount, c.liveAfterNextUpdate) << "result " << c.result;
  }
}

TEST(ParticleSystemMotion, ParticleOnThePlaneIsNotHeldBack) {
  ParticleSystem ps;
  MakeStill(ps);
  ps.lifetime = 100.0f;
  ps.velocity = Vector3(0.0f, -0.001f, 0.0f);  // ends 0.0005 behind the plane
  ps.planes = new ParticlePlane{Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), 1.0f, 1,
                                nullptr};
  ps.Update(1.5f);
  ps.Update(0.5f);
  // Result 1 would have put the particle back at 0 and stopped it. Ending at -0.001 * 0.5 =
  // -0.0005 shows that so small a depth does not count as a hit.
  EXPECT_FLOAT_EQ(ps.liveParticles->position.y, -0.0005f);
}

TEST(ParticleSystemTranslate, MovesParticlesInFlightButNotTheEmitter) {
  ParticleSystem ps;
  MakeStill(ps);
  ps.maxParticles = 2;
  ps.lifetime = 100.0f;
  ps.Update(1.5f);
  ps.Translate(1.0f, -2.0f, 3.0f);
  EXPECT_FLOAT_EQ(ps.liveParticles->position.x, 1.0f);
  EXPECT_FLOAT_EQ(ps.liveParticles->position.y, -2.0f);
  EXPECT_FLOAT_EQ(ps.liveParticles->position.z, 3.0f);
  EXPECT_FLOAT_EQ(ps.position.x, 0.0f);
  // The first release was at 1.5 and the clock is now 3.0, so a second particle comes out. It goes
  // to the head of the list, and the translated one follows it.
  ps.Update(1.5f);
  EXPECT_FLOAT_EQ(ps.liveParticles->position.x, 0.0f);  // newest first, at the emitter
  EXPECT_FLOAT_EQ(ps.liveParticles->next->position.x, 1.0f);
}

TEST(ParticleSystemTranslate, InvisibleSystemStillAgesAndMoves) {
  ParticleSystem ps;
  MakeStill(ps);
  ps.visible = false;
  ps.velocity = Vector3(2.0f, 0.0f, 0.0f);
  ps.lifetime = 1.0f;
  ps.oneShot = true;
  ps.Update(1.5f);
  // Released at 1.5, the particle moves 2 * 0.5 = 1 by 2.0. The next update makes its age 1.0,
  // equal to the lifetime, and recycles it.
  ps.Update(0.5f);
  EXPECT_FLOAT_EQ(ps.liveParticles->position.x, 1.0f);
  ps.Update(0.5f);
  EXPECT_EQ(ps.liveCount, 0);
}

// Draws the system in feedback mode and returns the window-space vertices of its quads or points.
namespace {

struct Captured {
  int polygons = 0;  // a quad may come back as two triangles
  int points = 0;
  // Three floats for each vertex, polygons and points alike, in the order they were drawn.
  std::vector<float> xyz;
};

Captured CaptureRender(ParticleSystem& ps, float yawDegrees) {
  glViewport(0, 0, 256, 256);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // 256 units across a viewport of 256 pixels makes one window unit equal one world unit, so sizes
  // can be read straight from the captured vertices.
  glOrtho(-128.0, 128.0, -128.0, 128.0, -200.0, 200.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(yawDegrees, 0.0f, 1.0f, 0.0f);
  static GLfloat buffer[4096];
  // OpenGL requires the buffer to be set before feedback mode is entered. GL_3D returns x, y and z
  // for each vertex, without colour or texture values.
  glFeedbackBuffer(4096, GL_3D, buffer);
  glRenderMode(GL_FEEDBACK);
  ps.Render();
  // Leaving feedback mode returns the number of floats written, or a negative number if the buffer
  // overflowed; then the loop below does not run and the capture is empty.
  const GLint n = glRenderMode(GL_RENDER);
  glLoadIdentity();
  Captured c;
  for (GLint i = 0; i < n;) {
    const GLint token = static_cast<GLint>(buffer[i++]);
    if (token == GL_POLYGON_TOKEN) {
      // A polygon token is followed by its vertex count and then the vertices, while a point token
      // is followed directly by one vertex.
      const GLint count = static_cast<GLint>(buffer[i++]);
      ++c.polygons;
      for (GLint v = 0; v < count * 3; ++v) c.xyz.push_back(buffer[i++]);
    } else if (token == GL_POINT_TOKEN) {
      ++c.points;
      for (int v = 0; v < 3; ++v) c.xyz.push_back(buffer[i++]);
    } else {
      // The size of any other record is not known here, so it cannot be stepped over and reading
      // ends.
      break;
    }
  }
  return c;
}

}  // namespace

TEST(ParticleSystemRender, QuadsFaceTheCameraWithHalfWidthSizeOver75) {
  REQUIRE_GL();
  for (float yaw : {0.0f, 90.0f, 30.0f}) {
    ParticleSystem ps;
    MakeStill(ps);
    ps.usePointSprites = false;
    ps.size = 3850.5f;
    ps.texture = 0;
    ps.lifetime = 100.0f;
    ps.Update(1.5f);
    const Captured c = CaptureRender(ps, yaw);
    ASSERT_GE(c.polygons, 1) << "yaw " << yaw;
    // Three vertices of three floats are the least a polygon can have, and c.xyz[2] below serves
    // as the reference depth.
    ASSERT_GE(c.xyz.size(), 9u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (size_t v = 0; v < c.xyz.size() / 3; ++v) {
      minX = std::fmin(minX, c.xyz[3 * v]);
      maxX = std::fmax(maxX, c.xyz[3 * v]);
      minY = std::fmin(minY, c.xyz[3 * v + 1]);
      maxY = std::fmax(maxY, c.xyz[3 * v + 1]);
      EXPECT_NEAR(c.xyz[3 * v + 2], c.xyz[2], 1e-4f) << "the quad lies in the view plane";
    }
    // The half width is 3850.5 / 75 = 51.34, so the full width is 102.68 at each yaw. A quad fixed
    // in the world would look narrower at 30 degrees and have no width at 90.
    EXPECT_NEAR(maxX - minX, 2.0f * 51.34f, 0.01f) << "yaw " << yaw;
    EXPECT_NEAR(maxY - minY, 2.0f * 51.34f, 0.01f) << "yaw " << yaw;
  }
}

TEST(ParticleSystemRender, InvisibleDrawsNothingAndPointSpritesDrawOnePointEach) {
  REQUIRE_GL();
  ParticleSystem ps;
  MakeStill(ps);
  ps.maxParticles = 3;
  ps.particlesPerRelease = 3;
  ps.texture = 0;
  ps.lifetime = 100.0f;
  ps.size = 8.0f;
  ps.Update(1.5f);
  // usePointSprites keeps its default here. The three particles lie at the same spot, but feedback
  // still reports each point.
  EXPECT_EQ(CaptureRender(ps, 0.0f).points, 3);
  ps.visible = false;
  const Captured hidden = CaptureRender(ps, 0.0f);
  EXPECT_EQ(hidden.points + hidden.polygons, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
