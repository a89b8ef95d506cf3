// A torpedo of either side: flies straight inside a glowing particle trail, explodes asteroids,
// wounds the enemy ship when the player fired it, and restocks the player's torpedoes.
#pragma once

#include <map>

#include "engine/Vector3.h"
#include "world/WorldObject.h"

class ParticleSystem;

class Torpedo : public WorldObject {
 public:
  // name is not copied and stays the maker's; direction is used as given (not normalised).
  Torpedo(const char* name, Vector3 position, Vector3 direction, float speed, Vector3 color);
  ~Torpedo() override;  // destroys the trail

  void Init() override;
  void Update() override;
  void Draw() override;
  void Release() override;
  // Once per call: explodes overlapped asteroids, hits "BorgCube1" with a player torpedo.
  void Collide(const WorldObjectMap& objects) override;

  ParticleSystem* trail;  // owned; also registered as "SPARLE_PART"
  bool exploded;          // after the first hit the torpedo collides no more
  float color[3];         // trail colour (r, g, b, 0..1) given to the constructor
};

// Adds one torpedo to the player's stock when more than 5000 ms passed since the last refill.
void TorpedoReload();

// GLUT elapsed milliseconds of the last refill; 0 at program start (a new game keeps it).
extern float lastTorpedoReloadTime;
