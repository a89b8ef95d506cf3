// The player's ship: construction and set-up, steering of the global camera, banking of the
// model, the timed shield and the collisions with asteroids, enemy torpedoes and the enemy ship.
#include "world/Enterprise.h"

#include <cstring>

#include "engine/Camera.h"
#include "engine/ModelCache.h"
#include "engine/SoundManager.h"
#include "engine/Vector3.h"
#include "shell/Counters.h"
#include "shell/FrameLoop.h"
#include "shell/Timer.h"
#include "world/ModelFiles.h"

namespace {

const char kHitSound[] = "HIT";

void Set4(float* dst, float a, float b, float c, float d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

// One step of a rate or angle by a double constant, stored back as a float.
float Step(float value, double delta) { return static_cast<float>(value + delta); }

}  // namespace

void TranslateMatrix(float* m, float x, float y, float z) {
  m[12] += m[0] * x + m[4] * y + m[8] * z;
  m[13] += m[1] * x + m[5] * y + m[9] * z;
  m[14] += m[2] * x + m[6] * y + m[10] * z;
}

Enterprise::Enterprise()
    : materialShininess(100.0f),
      bankD(0),
      bankA(0.0f),
      tiltW(0.0f),
      tiltS(0.0f),
      steeringD(false),
      steeringA(false),
      steeringW(false),
      steeringS(false),
      currentSpeed(0.0f),
      maxSpeed(50.0f),
      acceleration(0.5f),
      deceleration(0.25f),
      headingRateA(0.0f),
      headingRateD(0.0f),
      headingRateLimit(0.8f),
      pitchRateW(0.0f),
      pitchRateS(0.0f),
      pitchRateLimit(0.5f),
      usesEnvironmentMap(true),
      shieldVisible(false),
      shieldFalloff(0.0f),
      shieldTimer(nullptr) {
  Set4(materialAmbient, 0.7f, 0.7f, 0.7f, 1.0f);
  Set4(materialDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  Set4(materialSpecular, 1.0f, 1.0f, 1.0f, 1.0f);
  Set4(materialEmission, 0.0f, 0.0f, 0.0f, 0.0f);
  Set4(lightPosition, 1.0f, 1.0f, 1.0f, 0.0f);
  Set4(lightColor, 1.0f, 0.0f, 1.0f, 1.0f);
  Set4(lightModelAmbient, 0.1f, 0.1f, 0.1f, 1.0f);
  baseColor[0] = 0.4f;
  baseColor[1] = 0.4f;
  baseColor[2] = 0.0f;
  direction = Vector3(0.0f, 0.0f, -1.0f);

  shieldTimer = new TSpecificFunctor<Enterprise>(this, &Enterprise::HideShield);
  Timer::Instance()->Add(shieldTimer, 1.0, 0);
  shieldFalloff = 4.0f;
}

Enterprise::~Enterprise() {
  // The Timer may already be gone at shut-down; otherwise the entry must not outlive us.
  if (timer != nullptr) timer->Remove(shieldTimer);
  delete static_cast<TSpecificFunctor<Enterprise>*>(shieldTimer);
}

void Enterprise::Init() {
  ModelCache::Create();
  model = modelCache->GetModel(kEnterpriseModelFile, 0.5f);
  ComputeBoundingSphere();
  BuildHullShader();
  Translate(0.0f, -40.0f, -200.0f);
  Rotate(-90.0f, 1.0f, 0.0f, 0.0f);
  Rotate(90.0f, 0.0f, 0.0f, 1.0f);
  SoundManager::Instance()->LoadStream(kHitSound, "./sounds/shieldhit2.wav", false);
  BuildShieldShader();
}

void Enterprise::Update() {
  WorldObject::Update();
  Steer();
}

void Enterprise::Release() {
  ModelCache::Create();
  modelCache->Forget(kEnterpriseModelFile);
}

bool Enterprise::UsesEnvironmentMap() { return usesEnvironmentMap; }

void Enterprise::Steer() {
  // Heading: 'd' turns right, 'a' left; a released key lets its rate run back to 0.
  if (keyHeldD) {
    if (headingRateD < headingRateLimit) headingRateD = Step(headingRateD, 0.02);
    camera.AddHeading(headingRateD);
    steeringD = true;
  } else {
    steeringD = false;
    if (headingRateD > 0.0f) {
      headingRateD = Step(headingRateD, -0.02);
      camera.AddHeading(headingRateD);
    }
  }
  if (keyHeldA) {
    if (headingRateA > -headingRateLimit) headingRateA = Step(headingRateA, -0.02);
    camera.AddHeading(headingRateA);
    steeringA = true;
  } else {
    steeringA = false;
    if (headingRateA < 0.0f) {
      headingRateA = Step(headingRateA, 0.02);
      camera.AddHeading(headingRateA);
    }
  }

  // Speed changes by a fixed amount per frame.
  const bool up = keyHeldUp;
  const bool down = keyHeldDown;
  if (up && maxSpeed > currentSpeed) currentSpeed = camera.AddSpeed(acceleration);
  if (down && currentSpeed > -maxSpeed) currentSpeed = camera.AddSpeed(-acceleration);
  if (!up && !down) {
    if (currentSpeed < 0.0f) currentSpeed = camera.AddSpeed(deceleration);
    if (currentSpeed > 0.0f) currentSpeed = camera.AddSpeed(-deceleration);
  }

  // Pitch: 's' raises the rate towards the limit, 'w' lowers it.
  if (keyHeldS) {
    if (pitchRateS < pitchRateLimit) pitchRateS = Step(pitchRateS, 0.02);
    camera.AddPitch(pitchRateS);
    steeringS = true;
  } else {
    steeringS = false;
    if (pitchRateS > 0.0f) {
      pitchRateS = Step(pitchRateS, -0.02);
      camera.AddPitch(pitchRateS);
    }
  }
  if (keyHeldW) {
    if (pitchRateW > -pitchRateLimit) pitchRateW = Step(pitchRateW, -0.02);
    camera.AddPitch(pitchRateW);
    steeringW = true;
  } else {
    steeringW = false;
    if (pitchRateW < 0.0f) {
      pitchRateW = Step(pitchRateW, 0.02);
      camera.AddPitch(pitchRateW);
    }
  }

  // The collision sphere sits 550 units ahead of the camera (ahead of the drawn ship).
  const float cx = cameraPosition[0] + 550.0f * cameraViewDirection[0];
  const float cy = cameraPosition[1] + 550.0f * cameraViewDirection[1];
  const float cz = cameraPosition[2] + 550.0f * cameraViewDirection[2];
  Vector3 d = direction;
  Normalize(d);
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  TranslateMatrix(m, 0.0f * d.x, -40.0f * d.y, -200.0f * d.z);
  boundCenter = Vector3(m[0] * cx + m[4] * cy + m[8] * cz + m[12],
                        m[1] * cx + m[5] * cy + m[9] * cz + m[13],
                        m[2] * cx + m[6] * cy + m[10] * cz + m[14]);
}

void Enterprise::Bank() {
  // Roll about the model's fore-and-aft axis (x), tilt about its cross axis (y). Each row steps
  // its angle and turns the model by the same step.
  if (steeringD) {
    if (bankD > -200) {
      bankD -= 4;
      Rotate(0.4f, 1.0f, 0.0f, 0.0f);
    }
  } else if (bankD < 0) {
    bankD += 4;
    Rotate(-0.4f, 1.0f, 0.0f, 0.0f);
  }
  if (steeringA) {
    if (bankA < 20.0f) {
      bankA = Step(bankA, 0.4);
      Rotate(-0.4f, 1.0f, 0.0f, 0.0f);
    }
  } else if (bankA > 0.0f) {
    bankA = Step(bankA, -0.4);
    Rotate(0.4f, 1.0f, 0.0f, 0.0f);
  }
  if (steeringS) {
    if (tiltS > -10.0f) {
      tiltS = Step(tiltS, -0.4);
      Rotate(0.4f, 0.0f, 1.0f, 0.0f);
    }
  } else if (tiltS < 0.0f) {
    tiltS = Step(tiltS, 0.4);
    Rotate(-0.4f, 0.0f, 1.0f, 0.0f);
  }
  if (steeringW) {
    if (tiltW < 10.0f) {
      tiltW = Step(tiltW, 0.4);
      Rotate(-0.4f, 0.0f, 1.0f, 0.0f);
    }
  } else if (tiltW > 0.0f) {
    tiltW = Step(tiltW, -0.4);
    Rotate(0.4f, 0.0f, 1.0f, 0.0f);
  }
}

void Enterprise::ShieldHit() {
  shieldVisible = true;
  Timer::Instance()->Activate(shieldTimer);
  shieldFalloff = 4.0f;
}

void Enterprise::HideShield() {
  shieldVisible = false;
  Timer::Instance()->Deactivate(shieldTimer);
}

void Enterprise::Collide(const WorldObjectMap& objects) {
  for (WorldObjectMap::const_iterator it = objects.begin(); it != objects.end(); ++it) {
    const char* key = it->first;
    WorldObject* other = it->second;
    if (other == nullptr || std::strcmp(key, name) == 0) continue;
    if (!Touches(other)) {
      continue;
    }
    if (std::strstr(key, "Asteroid") != nullptr) {
      if (!shieldVisible) {
        SoundManager::Instance()->PlayByName(kHitSound);
        ShieldHit();
        DamageShield(40);
      } else {
        // Bounce off the shield: new random heading, speed scaled by |ship dir + asteroid dir|.
        const float sx = direction.x + other->direction.x;
        const float sy = direction.y + other->direction.y;
        const float sz = direction.z + other->direction.z;
        other->speed *= Sqrt(sx * sx + sy * sy + sz * sz);
        RandomUnitVector(other->direction);
        other->Translate(other->direction.x * other->speed, other->direction.y * other->speed,
                         other->direction.z * other->speed);
      }
    }
    if (std::strstr(key, "Borg-Torpedo") != nullptr && !shieldVisible) {
      SoundManager::Instance()->PlayByName(kHitSound);
      ShieldHit();
      DamageShield(20);
    }
    if (std::strstr(key, "BorgCube1") != nullptr && !shieldVisible && other->active) {
      SoundManager::Instance()->PlayByName(kHitSound);
      ShieldHit();
      DamageShield(20);
    }
  }
}
