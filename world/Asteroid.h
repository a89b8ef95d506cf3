// One asteroid: draws the shared asteroid model, or, once hit, a one-shot particle explosion.
#pragma once

#include "engine/Vector3.h"
#include "world/WorldObject.h"

class ParticleSystem;

class Asteroid : public WorldObject {
 public:
  Asteroid();
  ~Asteroid() override;  // destroys the explosion system if Release has not

  void Init() override;
  void Update() override;
  void Draw() override;
  // Forgets the model in the cache, destroys the explosion system.
  void Release() override;

  // Hides the model and starts a fresh burst of the explosion at `at`.
  void Explode(Vector3 at);

  ParticleSystem* explosion;  // owned; also under "EXPLOPART" in particleSystems
  bool exploded;
};
