// Particle emitter: release bursts, motion under gravity and air resistance, collision planes,
// lifetime recycling through a free list, and drawing as point sprites or camera-facing quads.
#include "engine/ParticleSystem.h"

#include <new>

namespace {

// The next pointer is read before the delete, since the node's memory is gone afterwards. A null
// list does nothing.
void FreeParticleList(Particle* p) {
  while (p != nullptr) {
    Particle* next = p->next;
    delete p;
    p = next;
  }
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

ParticleSystem::ParticleSystem()
    : releaseRounds(0),
      oneShot(false),
      visible(true),
      liveParticles(nullptr),
      freeParticles(nullptr),
      planes(nullptr),
      liveCount(0),
      currentTime(0.0f),
      lastReleaseTime(0.0f),
      maxPointSize(0.0f),
      texture(static_cast<GLuint>(-1)),
      maxParticles(1),
      particlesPerRelease(1),
      releaseInterval(1.0f),
      lifetime(1.0f),
      size(1.0f),
      color{1.0f, 1.0f, 1.0f},
      position(0.0f, 0.0f, 0.0f),
      velocity(0.0f, 0.0f, 0.0f),
      gravity(0.0f, 0.0f, 0.0f),
      wind(0.0f, 0.0f, 0.0f),
      airResistance(true),
      velocityVariation(1.0f),
      texturePath(nullptr),
      usePointSprites(true) {}

// The planes are freed with delete, so each linked record must come from new and belong to this
// system alone. A particle sits in either the live or the free list, not both, so freeing the two
// lists deletes each one once.
ParticleSystem::~ParticleSystem() {
  while (planes != nullptr) {
    ParticlePlane* next = planes->next;
    delete planes;
    planes = next;
  }
  FreeParticleList(liveParticles);
  FreeParticleList(freeParticles);
}

int ParticleSystem::Update(float dt) {
  currentTime += dt;

  // The link points at the pointer that leads to the current particle, either the list head or the
  // previous particle's next. Unlinking is then one assignment, with no special case for the head.
  Particle** link = &liveParticles;
  while (*link != nullptr) {
    Particle* p = *link;
    if (currentTime - p->birthTime >= lifetime) {
      *link = p->next;
      p->next = freeParticles;
      freeParticles = p;
      --liveCount;
      // The link stays where it is, because it already leads to the particle after the removed
      // one. Advancing here would skip that one.
      continue;
    }

    p->velocity.x += gravity.x * dt;
    p->velocity.y += gravity.y * dt;
    p->velocity.z += gravity.z * dt;
    // Each step closes the fraction dt of the gap to the wind: at 10 units per second in still
    // air, a dt of 0.1 leaves 9.
    if (airResistance) {
      p->velocity.x += (wind.x - p->velocity.x) * dt;
      p->velocity.y += (wind.y - p->velocity.y) * dt;
      p->velocity.z += (wind.z - p->velocity.z) * dt;
    }
    const Vector3 old = p->position;
    p->position.x += p->velocity.x * dt;
    p->position.y += p->velocity.y * dt;
    p->position.z += p->velocity.z * dt;

    for (ParticlePlane* plane = planes; plane != nullptr; plane = plane->next) {
      const Vector3 toPlane(plane->point.x - p->position.x, plane->point.y - p->position.y,
                            plane->point.z - p->position.z);
      // The product is positive when the particle lies behind the plane, on the side the normal
      // points away from. With normal (0, 1, 0) through the origin, y = -0.5 gives 0.5 and
      // collides, while y = 0.2 gives -0.2 and is passed over.
      if (Dot(plane->normal, toPlane) <= 0.001f) continue;
      switch (plane->collisionResult) {
        case 0: {  // bounce
          p->position = old;
          // Splits off the velocity along the normal, which must have length 1 for this, and
          // reverses it scaled by bounceFactor. Velocity (3, -4, 0) on a floor with factor 0.5
          // becomes (3, 2, 0).
          const float along = Dot(p->velocity, plane->normal);
          const Vector3 vn(along * plane->normal.x, along * plane->normal.y,
                           along * plane->normal.z);
          p->velocity.x = (p->velocity.x - vn.x) - plane->bounceFactor * vn.x;
          p->velocity.y = (p->velocity.y - vn.y) - plane->bounceFactor * vn.y;
          p->velocity.z = (p->velocity.z - vn.z) - plane->bounceFactor * vn.z;
          break;
        }
        case 1:  // stick
          p->position = old;
          // Gravity and wind act again in the next update, so the particle is held by being put
          // back whenever its step crosses the plane.
          p->velocity = Vector3(0.0f, 0.0f, 0.0f);
          break;
        case 2:  // recycle in the next update
          // Ages the particle by a whole lifetime so the expiry test above catches it. Unlinking
          // it here would break the walk, which still uses its next pointer.
          p->birthTime -= lifetime;
          break;
        default:
          break;
      }
    }
    link = &p->next;
  }

  // The burst follows the movement loop, so new particles first move in the next update. A long dt
  // still gives one burst: missed intervals are not made up.
  if (currentTime - lastReleaseTime > releaseInterval) {
    ++releaseRounds;
    if (oneShot && releaseRounds > 1) return 0;
    lastReleaseTime = currentTime;
    for (unsigned int i = 0; i < particlesPerRelease; ++i) {
      if (static_cast<unsigned int>(liveCount) >= maxParticles) break;
      Particle* p = freeParticles;
      if (p != nullptr) {
        freeParticles = p->next;
      } else {
        p = new (std::nothrow) Particle;
        // Particles released earlier in this burst stay live and counted. The rest are not
        // retried, as lastReleaseTime is already set.
        if (p == nullptr) return E_OUTOFMEMORY;
      }
      p->velocity = velocity;
      if (velocityVariation != 0.0f) {
        Vector3 random;
        RandomUnitVector(random);
        p->velocity.x += random.x * velocityVariation;
        p->velocity.y += random.y * velocityVariation;
        p->velocity.z += random.z * velocityVariation;
      }
      p->birthTime = currentTime;
      p->position = position;
      p->next = liveParticles;
      liveParticles = p;
      ++liveCount;
    }
  }
  return 0;
}

void ParticleSystem::Render() {
  if (!visible) return;

  if (usePointSprites) {
    const float attenuation[3] = {1.0f, 0.0f, 0.01f};
    if (glPointParameterfvARB != nullptr) {
      glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
      glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, 60.0f);
      glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, 1.0f);
      // Attenuation divides the size by sqrt(1 + 0.01 d²) at distance d, then this cap applies:
      // size 40 at distance 10 gives about 28, drawn as 10.
      glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, size * 0.25f);
    }
    glTexEnvf(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, GL_TRUE);
    // Saves the current colour, not the point size, texture binding or point parameters, which
    // stay changed after the call.
    glPushAttrib(GL_CURRENT_BIT);
    glEnable(GL_POINT_SPRITE_ARB);
    glPointSize(size);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor3f(color[0], color[1], color[2]);
    glBegin(GL_POINTS);
    for (Particle* p = liveParticles; p != nullptr; p = p->next) {
      glVertex3f(p->position.x, p->position.y, p->position.z);
    }
    glEnd();
    glDisable(GL_POINT_SPRITE_ARB);
    glPopAttrib();
    return;
  }

  glPushAttrib(GL_CURRENT_BIT);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // The first two rows of the modelview rotation are the camera's right and up axes in the
  // particles' own space, so quads built on them face the viewer.
  const Vector3 right(m[0], m[4], m[8]);
  const Vector3 up(m[1], m[5], m[9]);
  const float k = size / 300.0f * 4.0f;
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor3f(color[0], color[1], color[2]);
  glBegin(GL_QUADS);
  for (Particle* p = liveParticles; p != nullptr; p = p->next) {
    const Vector3& c = p->position;
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(c.x + k * (-right.x - up.x), c.y + k * (-right.y - up.y),
               c.z + k * (-right.z - up.z));
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(c.x + k * (right.x - up.x), c.y + k * (right.y - up.y),
               c.z + k * (right.z - up.z));
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(c.x + k * (right.x + up.x), c.y + k * (right.y + up.y),
               c.z + k * (right.z + up.z));
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(c.x + k * (up.x - right.x), c.y + k * (up.y - right.y),
               c.z + k * (up.z - right.z));
  }
  glEnd();
  glPopAttrib();
}

// lastReleaseTime is kept, so the next burst still waits until releaseInterval has passed since
// the last one.
void ParticleSystem::RecycleAll() {
  while (liveParticles != nullptr) {
    Particle* p = liveParticles;
    liveParticles = p->next;
    p->next = freeParticles;
    freeParticles = p;
    --liveCount;
  }
  releaseRounds = 0;
}

void ParticleSystem::Translate(float dx, float dy, float dz) {
  for (Particle* p = liveParticles; p != nullptr; p = p->next) {
    p->position.x += dx;
    p->position.y += dy;
    p->position.z += dz;
  }
}
