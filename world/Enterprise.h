// The player's ship: steers the global camera from the key-held flags, banks its model,
// raises a timed shield on hits and takes damage from asteroids and enemy fire.
#pragma once

#include <map>

#include "world/WorldObject.h"

class TFunctor;

class Enterprise : public WorldObject {
 public:
  Enterprise();
  ~Enterprise() override;  // takes the shield callback out of the Timer and frees it

  void Init() override;
  // Base update, then Steer (whatever `active` says).
  void Update() override;
  // Plain textured model in camera space (no shader, no lighting).
  void Draw() override;
  // Lit model with the cube-map reflection shader; cubeMap is a GL cube-map texture name.
  void DrawWithEnvironmentMap(GLuint cubeMap) override;
  // The model at the camera's world position, inside the portal pass's view.
  void DrawForPortal() override;
  // Drops the model from the cache's table; the model itself is not freed here.
  void Release() override;
  // Damage and shield against asteroids, enemy torpedoes and the active enemy ship.
  void Collide(const WorldObjectMap& objects) override;
  bool UsesEnvironmentMap() override;

  // Turns, pitches and speeds up the camera from the key-held flags; moves the bounding centre.
  void Steer();
  // One roll/tilt step of the model towards (or back from) the held keys' limits.
  void Bank();
  // Makes the shield visible at full fall-off and starts its hide timer.
  void ShieldHit();
  // Timer callback: hides the shield and pauses its timer entry.
  void HideShield();
  // Translucent glow sphere around the ship; lowers shieldFalloff by 0.02 per call.
  void DrawShield();

  float materialAmbient[4];
  float materialDiffuse[4];
  float materialSpecular[4];
  float materialEmission[4];
  float materialShininess;
  float lightPosition[4];
  float lightColor[4];
  float lightModelAmbient[4];
  float baseColor[3];
  int bankD;          // tenths of a degree, 0 down to -200
  float bankA;        // degrees, 0 up to 20
  float tiltW;        // degrees, 0 up to 10
  float tiltS;        // degrees, 0 down to -10
  bool steeringD;
  bool steeringA;
  bool steeringW;
  bool steeringS;
  float currentSpeed;     // the speed Camera::AddSpeed last returned to the ship
  float maxSpeed;         // limit forwards and backwards
  float acceleration;     // per frame while an arrow key is held
  float deceleration;     // per frame towards 0 while neither arrow key is held
  float headingRateA;
  float headingRateD;
  float headingRateLimit;
  float pitchRateW;
  float pitchRateS;
  float pitchRateLimit;
  bool usesEnvironmentMap;
  bool shieldVisible;     // while set, collisions do no damage
  float shieldFalloff;    // edge fall-off of the shield shader
  TFunctor* shieldTimer;  // owned; calls HideShield

 private:
  // Build "ENTERPRISE_SHADER" and "SHIELDSHADER" (EnterpriseDraw.cpp).
  void BuildHullShader();
  void BuildShieldShader();
};

// m (column-major) multiplied on the right by a translation of (x, y, z); m[15] unchanged.
void TranslateMatrix(float* m, float x, float y, float z);
