// The asteroid field: spawns asteroids through the Timer ahead of the camera, nudges them,
// moves and spins them, and removes them when their life is over or they passed the near plane.
#pragma once

#include <map>
#include <vector>

#include "engine/Vector3.h"
#include "world/WorldObject.h"

class Asteroid;
template <class T> class TSpecificFunctor;

class AsteroidEmitter : public WorldObject {
 public:
  AsteroidEmitter();
  ~AsteroidEmitter() override;  // frees the two timer callbacks (after removing them from the Timer)

  // Registers and activates the spawn and nudge callbacks with spawnInterval.
  void Init() override;
  // Base update, RemoveExpired, then moves and spins every asteroid.
  void Update() override;
  void Draw() override;
  void Release() override;

  // Stores the interval (seconds); also the spawn callback's period once it is registered.
  void SetSpawnInterval(float seconds);
  // Every lifetime becomes 0: unexploded asteroids leave within two frames.
  void ClearLifetimes();
  // Timer callback: one new asteroid at the emitter's position (only while spawning, and only
  // once worldObjects is set). It is entered in the World's map under a `new char[50]` name
  // buffer; the World owns both until RemoveExpired takes them out and deletes them.
  void SpawnAsteroid();
  // Timer callback: adds a small random amount to one component of one asteroid's direction.
  void PerturbDirection();
  // Ages the asteroids and destroys those expired or wholly behind the camera's near plane.
  void RemoveExpired();

  std::map<const char*, Asteroid*> asteroids;
  std::map<const char*, Asteroid*>::iterator asteroidCursor;
  std::map<const char*, float> lifetimes;  // seconds of life left
  std::map<const char*, float>::iterator lifetimeCursor;
  std::vector<const char*> expiredNames;
  std::vector<const char*>::iterator expiredCursor;
  TSpecificFunctor<AsteroidEmitter>* spawnTimer;
  TSpecificFunctor<AsteroidEmitter>* perturbTimer;
  int spawnCount;
  char* lastAsteroidName;
  Vector3 fixedDirection;
  float baseSpeed;
  float speedJitter;
  bool useFixedDirection;
  float spawnInterval;     // seconds
  float asteroidLifetime;  // seconds
  int spreadAxis;          // -1 none, 0/1/2 = x/y/z: the offset goes along the two other axes
  float spread;            // half-width of the random offset
  bool spawning;
};

// A random integer between a and b, both included; the order of the arguments does not matter.
int RandomInt(int a, int b);
