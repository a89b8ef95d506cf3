// The enemy cube ship: display list 33, sway, detection and chase, enemy torpedoes with their
// removal callbacks, hits, the explosion and the won mission.
#include "world/BorgShip.h"

#include <cstring>

#include "engine/Camera.h"
#include "engine/ParticleSystem.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/Counters.h"
#include "world/AsteroidEmitter.h"
#include "world/SpawnedName.h"
#include "world/Torpedo.h"

// Runs an enemy cube that drifts, hunts the camera, shoots and dies. Init has to come first, with
// a current OpenGL context, as it registers the fire callback, creates the explosion and compiles
// the cube. Collide switches the attack on, and Update switches it off again at 4000 units. Each
// shot from FireTorpedo gets its own removal callback, which later hands RemoveTorpedo the same
// name buffer that keys both worldObjects and torpedoTimers. Hit drains the shared borgEnergy;
// once that is used up, the cleared active flag stops movement, detection, firing and the cube's
// drawing.
bool borgHitVoicePending = true;

namespace {

const char kExplosionSystem[] = "EXPLOBORGPART";
const char kCubeTexture[] = "./textures/cube.jpg";
const char kExplosionTexture[] = "./textures/explosion.jpg";
const char kTorpedoSound[] = "TORPEDO_BORG";
const char kTorpedoSoundFile[] = "./sounds/torpedo_borg.wav";
// A fixed number, not one from glGenLists, so compiling another list under 33 would replace the
// cube.
const GLuint kCubeList = 33;

// One face of the unit cube from (0, 0, 0) to (1, 1, -1).
struct CubeFace {
  float normal[3];
  float corners[4][3];
};

// Corners run counter-clockwise seen from outside, OpenGL's default front side; a reordered row
// would vanish under back-face culling.
const CubeFace kCubeFaces[6] = {
    {{0, 0, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
    {{1, 0, 0}, {{1, 0, 0}, {1, 0, -1}, {1, 1, -1}, {1, 1, 0}}},
    {{0, 0, -1}, {{1, 0, -1}, {0, 0, -1}, {0, 1, -1}, {1, 1, -1}}},
    {{-1, 0, 0}, {{0, 0, -1}, {0, 0, 0}, {0, 1, 0}, {0, 1, -1}}},
    {{0, 1, 0}, {{0, 1, 0}, {1, 1, 0}, {1, 1, -1}, {0, 1, -1}}},
    {{0, -1, 0}, {{0, 0, -1}, {1, 0, -1}, {1, 0, 0}, {0, 0, 0}}},
};
const float kFaceTexCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

void CompileCube() {
  glNewList(kCubeList, GL_COMPILE);
  for (const CubeFace& face : kCubeFaces) {
    glBegin(GL_QUADS);
    for (int v = 0; v < 4; ++v) {
      glNormal3fv(face.normal);
      glTexCoord2fv(kFaceTexCoords[v]);
      glVertex3fv(face.corners[v]);
    }
    glEnd();
  }
  glEndList();
}

// The result keeps its full length, because Update measures the distance from it before
// normalizing.
Vector3 TowardsCamera(const Vector3& from) {
  return Vector3(cameraPosition[0] - from.x, cameraPosition[1] - from.y,
                 cameraPosition[2] - from.z);
}

}  // namespace

BorgShip::BorgShip(float cubeScale)
    : detectionRange(18000.0f),
      scale(cubeScale),
      fireTimer(nullptr),
      attacking(false),
      explosion(nullptr),
      texture(static_cast<GLuint>(-1)),
      swayStep(0),
      hitsLeft(6),
      lastTorpedoName(nullptr),
      torpedoCount(0),
      lastRemovalTimer(nullptr),
      retiredRemovalTimer(nullptr) {
  boundCenter = Vector3(400.0f, 400.0f, -400.0f);
  boundRadius = 600.0f;
}

BorgShip::~BorgShip() {
  // The Timer may already be gone at shut-down; it never frees callbacks itself.
  if (fireTimer != nullptr) {
    if (timer != nullptr) timer->Remove(fireTimer);
    delete fireTimer;
  }
  for (auto& entry : torpedoTimers) {
    if (timer != nullptr) timer->Remove(entry.second);
    delete entry.second;
  }
  // RemoveTorpedo has already taken this one out of the Timer, so only its memory is left to free.
  delete retiredRemovalTimer;
  // Release leaves a null pointer behind, so the system is not freed a second time here.
  if (explosion != nullptr) {
    particleSystems.erase(kExplosionSystem);
    delete explosion;
  }
}

void BorgShip::Init() {
  texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(kCubeTexture, -1));

  explosion = new ParticleSystem;
  explosion->texturePath = kExplosionTexture;
  explosion->maxParticles = 100;
  explosion->particlesPerRelease = 100;
  explosion->releaseInterval = 0.05f;
  explosion->lifetime = 1.0f;
  explosion->size = 3850.5f;
  explosion->color[0] = 0.3f;
  explosion->color[1] = 1.0f;
  explosion->color[2] = 0.3f;
  explosion->position = position;
  explosion->velocity = Vector3(0.0f, 0.0f, 0.0f);
  explosion->gravity = Vector3(0.0f, 0.0f, 0.0f);
  explosion->wind = Vector3(0.0f, 0.0f, 0.0f);
  explosion->velocityVariation = 140.0f;
  explosion->usePointSprites = false;
  explosion->visible = false;
  explosion->oneShot = true;
  explosion->texture =
      static_cast<GLuint>(TextureManager::Instance()->LoadTexture(explosion->texturePath, -1));
  glGetFloatv(GL_POINT_SIZE_MAX_ARB, &explosion->maxPointSize);
  glPointSize(explosion->maxPointSize);
  particleSystems.insert(ParticleSystemMap::value_type(kExplosionSystem, explosion));

  SoundManager::Instance()->LoadSample(kTorpedoSound, kTorpedoSoundFile);

  fireTimer = new TSpecificFunctor<BorgShip>(this, &BorgShip::FireTorpedo);
  // Added but not activated: firing waits until Collide finds the player.
  Timer::Instance()->Add(fireTimer, RandomInt(2, 5), 0);

  SetPath({Vector3(0, 0, 0), Vector3(-120, 0, -200), Vector3(-120, 0, -400), Vector3(0, 0, -600),
           Vector3(0, 0, -600), Vector3(120, 0, -400), Vector3(400, 0, -200), Vector3(600, 0, 0),
           Vector3(600, 0, 0), Vector3(120, 0, 200), Vector3(400, 0, 400), Vector3(0, 0, 0)});

  CompileCube();
  swayStep = 1;
}

void BorgShip::Update() {
  WorldObject::Update();
  if (!active) return;

  // The two limits work independently. At 3000 units the ship closes in by 5 per update; at 1500
  // it holds its distance but keeps attacking; at 4500 the attack ends, yet this update still
  // makes its step.
  if (attacking) {
    Vector3 d = TowardsCamera(position);
    const float distance = Sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance >= 4000.0f) {
      attacking = false;
      if (fireTimer != nullptr) Timer::Instance()->Deactivate(fireTimer);
    }
    if (distance >= 2000.0f) {
      Normalize(d);
      Translate(5.0f * d.x, 5.0f * d.y, 5.0f * d.z);
    }
  }

  // Sideways sway; the emitters stay where they are.
  const float step = static_cast<float>(swayStep);
  // Position is changed directly here, so boundCenter must get the same step or the bounding
  // sphere would drift off the ship. From x = -1 a step of +1 reaches 0 and flips swayStep, so the
  // next update goes back to -1.
  position.x += step;
  boundCenter.x += step;
  if (position.x >= 0.0f || position.x <= -800.0f) swayStep = -swayStep;
}

void BorgShip::Collide(const WorldObjectMap& objects) {
  if (!active) return;
  for (WorldObjectMap::const_iterator it = objects.begin(); it != objects.end(); ++it) {
    const char* key = it->first;
    const WorldObject* other = it->second;
    if (std::strcmp(key, name) == 0) continue;
    if (Touches(other, detectionRange) &&
        std::strstr(key, "Enterprise") != nullptr) {
      if (fireTimer != nullptr) Timer::Instance()->Activate(fireTimer);
      // Set again on each call that finds the player in range, so an attack that Update ended
      // beyond 4000 units resumes while detection still holds.
      attacking = true;
    }
  }
}

void BorgShip::FireTorpedo() {
  // Without the World's map a torpedo would have nowhere to fly.
  if (!active || worldObjects == nullptr) return;

  Timer* clock = Timer::Instance();
  TSpecificFunctor<BorgShip>* removal =
      new TSpecificFunctor<BorgShip>(this, &BorgShip::RemoveTorpedo);
  // The removal callback is secured before anything else is created, so no torpedo flies without a
  // way to be taken out. Its argument is set before it is activated, because RemoveTorpedo depends
  // on the name.
  if (clock->Add(removal, 4.0, 1)) {
    char* buffer = NewSpawnedName("Borg-Torpedo%d", torpedoCount);
    clock->SetArgument(removal, buffer);
    clock->Activate(removal);

    SoundManager::Instance()->PlayByName(kTorpedoSound);
    Vector3 d = TowardsCamera(position);
    Normalize(d);
    (*worldObjects)[buffer] =
        new Torpedo(buffer, position, d, 60.0f, Vector3(0.0f, 0.9f, 0.0f));
    // This map compares addresses, not text: only this very buffer finds the entry again, not an
    // equal string.
    torpedoTimers[buffer] = removal;
    lastTorpedoName = buffer;
    lastRemovalTimer = removal;
    ++torpedoCount;
  } else {
    // A full table could never take the torpedo out again: the shot is not fired at all (no
    // sound, no torpedo, not counted); the beat goes on.
    delete removal;
  }

  // A new period from 2 to 5 is drawn after a refused shot as well.
  if (fireTimer != nullptr) clock->SetPeriod(fireTimer, RandomInt(5, 2));
}

// Normally reached from the removal callback itself, so the functor calling it must outlive the
// call. The timer entry and the torpedo are looked up separately, and either may already be gone.
void BorgShip::RemoveTorpedo(const char* torpedoName) {
  auto timerEntry = torpedoTimers.find(torpedoName);
  if (timerEntry != torpedoTimers.end()) {
    TFunctor* removal = timerEntry->second;
    Timer::Instance()->Remove(removal);
    torpedoTimers.erase(timerEntry);
    // This callback may be the one running now: free it on the next removal instead.
    delete retiredRemovalTimer;
    // With torpedoes 0 and 1, the first removal parks callback 0 here; the second deletes callback
    // 0 and parks callback 1. At most one waits, and the destructor frees the last.
    retiredRemovalTimer = removal;
    if (lastRemovalTimer == removal) lastRemovalTimer = nullptr;
  }

  if (worldObjects == nullptr) return;
  auto objectEntry = worldObjects->find(torpedoName);
  if (objectEntry == worldObjects->end()) return;
  WorldObject* torpedo = objectEntry->second;
  // The entry goes before the torpedo is deleted, so the map never holds a dangling pointer.
  worldObjects->erase(objectEntry);
  delete torpedo;
  if (lastTorpedoName == torpedoName) lastTorpedoName = nullptr;
  // Last on purpose: the buffer was the key in both maps and is still compared with
  // lastTorpedoName just above.
  DeleteSpawnedName(torpedoName);
}

void BorgShip::Hit(Vector3 at) {
  if (!active) return;

  if (borgHitVoicePending) {
    PlayBorgVoice2();
    borgHitVoicePending = false;
  }
  // With 100 energy left, the first hit leaves 50 and the second reaches 0 and wins the mission.
  // Clearing active makes later hits return early, so WinMission runs once per ship life.
  borgEnergy -= 50;
  if (borgEnergy <= 0) {
    active = false;
    if (explosion != nullptr) {
      explosion->lifetime = 0.5f;
      explosion->oneShot = false;
    }
    WinMission();
  }
  if (explosion != nullptr) {
    // Every counted hit restarts the burst at the point of impact, not only the fatal one.
    explosion->position = at;
    explosion->RecycleAll();
    explosion->visible = true;
  }
}

void BorgShip::Draw() {
  if (active) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushMatrix();
    // Vertices are scaled first, then turned, then moved, so the unit cube gets an edge of scale
    // and turns about its corner at position.
    glTranslatef(position.x, position.y, position.z);
    glMultMatrixf(orientation);
    glScalef(scale, scale, scale);
    const GLfloat ambient[4] = {0.6f, 0.8f, 0.6f, 1.0f};
    const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat lightPosition[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    // OpenGL transforms a light position by the current matrix. Set here with w = 0, it is a
    // direction along the cube's own +z axis and turns with the ship.
    glLightfv(GL_LIGHT1, GL_POSITION, lightPosition);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT1);
    const GLfloat material[4] = {0.5f, 0.8f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    glCallList(kCubeList);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT1);
    glPopMatrix();
  }

  // The particle pass runs also while inactive.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  // Additive blending only brightens what is already there, so the particles need no sorting.
  glBlendFunc(GL_DST_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  // Renders each system in the shared map, not just this ship's explosion.
  for (particleCursor = particleSystems.begin(); particleCursor != particleSystems.end();
       ++particleCursor) {
    particleCursor->second->Render();
  }
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // Must be restored, since a depth buffer clear also obeys this mask.
  glDepthMask(GL_TRUE);
}

void BorgShip::Release() {
  particleSystems.erase(kExplosionSystem);
  delete explosion;
  // Hit and the destructor test for null, so both stay valid after Release.
  explosion = nullptr;
}
