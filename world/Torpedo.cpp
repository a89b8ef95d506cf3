// Torpedoes of both sides: straight flight inside a particle trail, collisions with asteroids
// and the enemy ship, and the restocking of the player's torpedoes.
#include "world/Torpedo.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstring>

#include "engine/ParticleSystem.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/Timer.h"
#include "world/Asteroid.h"
#include "world/BorgShip.h"

namespace {

// Particle-system key: the map compares by address, so this one constant is used.
const char kTrailKey[] = "SPARLE_PART";
const char kTrailTexture[] = "./textures/particle.bmp";
const char kExplosionSound[] = "EXPLOSION";

}  // namespace

float lastTorpedoReloadTime = 0.0f;

// Each torpedo's Update calls this, yet the shared timestamp limits the refill to one per interval
// however many are in flight. With the last refill at 6900, a call at 12000 adds one (5100 >
// 5000). A full stock leaves the timestamp alone, so a shot after a long full spell can be
// refilled at the next call.
void TorpedoReload() {
  const int now = ClockMs();
  if (now - lastTorpedoReloadTime > 5000 && torpedoes < maxTorpedoes) {
    torpedoes += 1;
    lastTorpedoReloadTime = static_cast<float>(ClockMs());
  }
}

// Position must be set before Init, which copies it into boundCenter. Init is called here because
// World::OnKey puts torpedoes straight into the map, after the Init walk of CreateObjects.
Torpedo::Torpedo(const char* torpedoName, Vector3 start, Vector3 flightDirection,
                 float flightSpeed, Vector3 trailColor)
    : trail(nullptr), exploded(false), color{trailColor.x, trailColor.y, trailColor.z} {
  speed = flightSpeed;
  direction = flightDirection;
  Translate(start.x, start.y, start.z);
  name = torpedoName;
  Init();
  exploded = false;
}

// The base's particle map still holds this pointer afterwards, but the base destructor does not
// touch that map.
Torpedo::~Torpedo() { delete trail; }

// Meant to run once per torpedo: a second run would replace trail without freeing the first, while
// the map insert would keep the first.
void Torpedo::Init() {
  trail = new ParticleSystem();
  trail->texturePath = kTrailTexture;
  trail->maxParticles = 100;
  trail->particlesPerRelease = 100;
  trail->releaseInterval = 0.05f;
  trail->lifetime = 0.2f;
  trail->size = 90.5f;
  trail->color[0] = color[0];
  trail->color[1] = color[1];
  trail->color[2] = color[2];
  trail->position = Vector3(0.0f, 0.0f, 0.0f);
  trail->velocity = Vector3(0.0f, 0.0f, 0.0f);
  trail->gravity = Vector3(0.0f, 0.0f, 0.0f);
  trail->wind = Vector3(0.0f, 0.0f, 0.0f);
  trail->velocityVariation = 40.0f;
  trail->usePointSprites = false;
  trail->texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(kTrailTexture, -1));

  GLfloat maxPointSize = 1.0f;
  glGetFloatv(GL_POINT_SIZE_MAX_ARB, &maxPointSize);
  trail->maxPointSize = maxPointSize;
  glPointSize(maxPointSize);

  AddParticleSystem(kTrailKey, trail);
  // A zero radius never collides. With 50, an asteroid of radius 30 is hit at a centre distance of
  // 80 or less, far outside the drawn sphere of radius 2.
  boundRadius = 50.0f;
  boundCenter = position;

  // Light and material of the torpedo's sphere, set once into the shared GL state.
  const GLfloat lightAmbient[] = {0.2f, 0.2f, 0.2f, 1.0f};
  const GLfloat lightDiffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The last component, 0, makes the light directional; GL transforms it by the modelview matrix
  // current at the glLightfv call.
  const GLfloat lightPosition[] = {1.0f, 1.0f, 1.0f, 0.0f};
  const GLfloat materialAmbient[] = {0.7f, 0.7f, 0.7f, 1.0f};
  const GLfloat materialDiffuse[] = {0.8f, 0.8f, 0.2f, 1.0f};
  const GLfloat materialSpecular[] = {1.0f, 1.0f, 1.0f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, materialDiffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
  glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
}

void Torpedo::Update() {
  // A player shot at speed 150 with a unit direction moves 45 units in a 0.02 s frame (0.02 * 15 *
  // 150).
  const float scale = static_cast<float>(Timer::Instance()->frameSeconds * 15.0);
  const float dx = (direction.x * speed) * scale;
  const float dy = (direction.y * speed) * scale;
  const float dz = (direction.z * speed) * scale;
  Translate(dx, dy, dz);
  trail->Translate(dx, dy, dz);  // live trail particles travel with the torpedo
  WorldObject::Update();
  TorpedoReload();
}

void Torpedo::Draw() {
  WorldObject::Draw();
  glPushMatrix();
  glTranslatef(boundCenter.x, boundCenter.y, boundCenter.z);
  glMultMatrixf(orientation);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glutSolidSphere(2.0, 16, 16);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHTING);
  glPopMatrix();
}

void Torpedo::Release() { EmptyRelease(); }

// Replaces the base deflection. The exploded flag only ends collisions; Update and Draw do not
// read it.
void Torpedo::Collide(const WorldObjectMap& objects) {
  if (exploded) return;
  // The loop runs to the end even after a hit: one torpedo may blow up several asteroids.
  for (WorldObjectMap::const_iterator it = objects.begin(); it != objects.end(); ++it) {
    const char* key = it->first;
    WorldObject* other = it->second;
    // Skips the torpedo's own entry, whose sphere would overlap itself.
    if (other == nullptr || std::strcmp(key, name) == 0) continue;
    if (!Touches(other)) {
      continue;
    }
    // The emitter's key is spelt "AstroidEmitter", so it does not match here.
    if (std::strstr(key, "Asteroid") != nullptr) {
      if (Asteroid* asteroid = dynamic_cast<Asteroid*>(other)) {
        asteroid->Explode(asteroid->position);
        SoundManager::Instance()->PlayByName(kExplosionSound);
        exploded = true;
      }
    }
    if (std::strstr(key, "BorgCube1") != nullptr &&
        std::strstr(name, "Enterprise-Torpedo") != nullptr) {
      BorgShip* ship = dynamic_cast<BorgShip*>(other);
      // A ship with no hits left does not stop the torpedo, which stays able to hit asteroids.
      if (ship != nullptr && ship->hitsLeft > 0) {
        ship->Hit(position);
        SoundManager::Instance()->PlayByName(kExplosionSound);
        exploded = true;
      }
    }
  }
}
