// One asteroid of the field: the shared asteroid model, and a one-shot particle explosion
// that replaces the model once a torpedo has hit it.
#include "world/Asteroid.h"

#include <GL/glew.h>

#include "engine/Model.h"
#include "engine/ModelCache.h"
#include "engine/ParticleSystem.h"
#include "engine/TextureManager.h"
#include "world/ModelFiles.h"

namespace {

// Cache and map keys compare by address: Init, Release and the map use these constants.
const char kExplosionKey[] = "EXPLOPART";
const char kExplosionTexture[] = "./textures/explosion.jpg";

}  // namespace

Asteroid::Asteroid() : explosion(nullptr), exploded(false) {}

Asteroid::~Asteroid() { delete explosion; }

void Asteroid::Init() {
  ModelCache::Create();
  model = modelCache->GetModel(kAsteroidModelFile, 4.0f);
  ComputeBoundingSphere();

  explosion = new ParticleSystem();
  explosion->texturePath = kExplosionTexture;
  explosion->maxParticles = 50;
  explosion->particlesPerRelease = 50;
  explosion->releaseInterval = 0.05f;
  explosion->lifetime = 1.0f;
  explosion->size = 3850.5f;
  explosion->color[0] = 1.0f;
  explosion->color[1] = 1.0f;
  explosion->color[2] = 1.0f;
  explosion->position = position;
  explosion->velocity = Vector3(0.0f, 0.0f, 0.0f);
  explosion->gravity = Vector3(0.0f, 0.0f, 0.0f);
  explosion->wind = Vector3(0.0f, 0.0f, 0.0f);
  explosion->velocityVariation = 140.0f;
  explosion->usePointSprites = false;
  explosion->visible = false;
  explosion->oneShot = true;
  explosion->texture =
      static_cast<GLuint>(TextureManager::Instance()->LoadTexture(kExplosionTexture, -1));

  GLfloat maxPointSize = 1.0f;
  glGetFloatv(GL_POINT_SIZE_MAX_ARB, &maxPointSize);
  explosion->maxPointSize = maxPointSize;
  glPointSize(maxPointSize);

  particleSystems.insert(ParticleSystemMap::value_type(kExplosionKey, explosion));
}

void Asteroid::Update() { ForwardUpdate(); }

void Asteroid::Draw() {
  WorldObject::Draw();
  // An exploded asteroid shows only its explosion.
  if (explosion != nullptr && explosion->visible) return;
  glPushMatrix();
  glTranslatef(position.x, position.y, position.z);
  glMultMatrixf(orientation);
  DrawModelMeshes(model, useVBO);
  glPopMatrix();
}

void Asteroid::Release() {
  ModelCache::Create();
  modelCache->Forget(kAsteroidModelFile);
  particleSystems.erase(kExplosionKey);
  delete explosion;
  explosion = nullptr;
}

void Asteroid::Explode(Vector3 at) {
  exploded = true;
  if (explosion == nullptr) return;
  explosion->position = at;
  explosion->RecycleAll();  // re-arms the one-shot burst
  explosion->visible = true;
}
