// The enemy cube ship of the showdown: sways, detects the player, chases the camera, fires
// green torpedoes on a random beat, and explodes when its energy is used up.
#pragma once

#include <map>

#include <GL/glew.h>

#include "engine/Vector3.h"
#include "shell/Timer.h"
#include "world/WorldObject.h"

class ParticleSystem;

// True until the first hit since the program started plays "BORGVOICE2"; never set again.
extern bool borgHitVoicePending;

class BorgShip : public WorldObject {
 public:
  // scale: edge length of the drawn cube in world units (the World passes 400).
  explicit BorgShip(float scale);
  // Frees the callbacks (taking them out of the Timer while it exists) and the explosion.
  ~BorgShip() override;

  void Init() override;
  // Base update, then chase (while attacking) and the sideways sway; nothing while inactive.
  void Update() override;
  // The cube while active; the particle pass always.
  void Draw() override;
  // Destroys the explosion system and takes it out of particleSystems.
  void Release() override;
  // Starts the attack when a key containing "Enterprise" enters the detection sphere.
  void Collide(const WorldObjectMap& objects) override;

  // A player torpedo hit at `at`: costs 50 energy; at 0 or below the ship dies and the
  // mission is won. Ignored while inactive.
  void Hit(Vector3 at);
  // Timer callback (call kind 0): one enemy torpedo towards the camera, new random period.
  void FireTorpedo();
  // Timer callback (call kind 1): takes the named enemy torpedo out of the world and destroys it.
  void RemoveTorpedo(const char* torpedoName);

  float detectionRange;                       // added to boundRadius for detection (18000)
  float scale;                                // cube edge in world units
  TSpecificFunctor<BorgShip>* fireTimer;      // owned; bound to FireTorpedo
  bool attacking;
  ParticleSystem* explosion;                  // owned; "EXPLOBORGPART" in particleSystems
  GLuint texture;                             // "./textures/cube.jpg", -1 when missing
  int swayStep;                               // +1 or -1 world units per frame
  int hitsLeft;                               // 6; a player torpedo hits only while above 0
  char* lastTorpedoName;                      // name buffer of the latest enemy torpedo
  int torpedoCount;                           // enemy torpedoes fired; never reset
  TSpecificFunctor<BorgShip>* lastRemovalTimer;
  // Removal callback of each enemy torpedo in flight, keyed by its name buffer (owned).
  std::map<const char*, TFunctor*> torpedoTimers;
  // The removal callback that ran last; freed once it can no longer be running.
  TFunctor* retiredRemovalTimer;
};
