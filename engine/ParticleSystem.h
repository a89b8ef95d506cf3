// Particle emitter: bursts of textured particles moved under gravity and air resistance,
// recycled at their lifetime, drawn as point sprites or camera-facing quads.
#pragma once

#include <GL/glew.h>

#include "engine/Vector3.h"

// One particle in flight or waiting in the free list.
struct Particle {
  Vector3 position;
  Vector3 velocity;    // units per second
  float birthTime;     // the system's currentTime when released
  Particle* next;      // next particle of the same list
};

// A collision plane; the system offers no setter, a user links records into `planes`.
struct ParticlePlane {
  Vector3 normal;
  Vector3 point;          // a point of the plane
  float bounceFactor;     // share of the normal velocity kept (reversed) on a bounce
  int collisionResult;    // 0 = bounce, 1 = stick, 2 = recycle
  ParticlePlane* next;
};

// The out-of-memory result code of ParticleSystem::Update.
constexpr int E_OUTOFMEMORY = static_cast<int>(0x8007000Eu);

// The user sets the public fields after construction; the system owns its particles and planes.
class ParticleSystem {
 public:
  ParticleSystem();
  ~ParticleSystem();
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // Advances by dt seconds and releases at most one burst. Returns 0, or E_OUTOFMEMORY
  // when a particle cannot be allocated (the particles already in the lists stay valid).
  int Update(float dt);
  // Draws the live particles; the caller sets up texturing, blending and depth writes.
  void Render();
  // Moves every live particle to the free list and re-arms a one-shot system.
  void RecycleAll();
  // Moves every live particle by the offset; `position` (where new ones start) is unchanged.
  void Translate(float dx, float dy, float dz);

  int releaseRounds;           // bursts since construction or the last RecycleAll
  bool oneShot;                // only the first burst releases particles
  bool visible;                // Render draws only when set
  Particle* liveParticles;     // in flight, newest first
  Particle* freeParticles;     // recycled, kept for reuse
  ParticlePlane* planes;       // collision planes (owned)
  int liveCount;               // length of liveParticles, at most maxParticles
  float currentTime;           // seconds: sum of every dt given to Update
  float lastReleaseTime;       // currentTime of the last burst
  float maxPointSize;          // informational; not read by the system
  GLuint texture;              // sprite texture, (GLuint)-1 when none
  unsigned int maxParticles;   // upper bound of liveCount
  unsigned int particlesPerRelease;
  float releaseInterval;       // seconds between bursts
  float lifetime;              // seconds a particle lives
  float size;                  // point size, or scale of the quads (half width size / 75)
  float color[3];              // r, g, b of every particle
  Vector3 position;            // where new particles start
  Vector3 velocity;            // base velocity of new particles
  Vector3 gravity;             // units per second squared
  Vector3 wind;                // velocity that air resistance pulls towards
  bool airResistance;
  float velocityVariation;     // length of the random vector added to each new velocity
  const char* texturePath;     // image the user loads into texture (not owned)
  bool usePointSprites;        // point sprites when set, camera-facing quads otherwise
};
