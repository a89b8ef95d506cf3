// The asteroid field's emitter: Timer-driven spawning and nudging of asteroids, their flight
// and spin, lifetimes, and removal once expired or wholly behind the camera's near plane.
#include "world/AsteroidEmitter.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/Camera.h"
#include "shell/Timer.h"
#include "world/Asteroid.h"
#include "world/SpawnedName.h"

// Both ends are inclusive and the arguments may come in either order. With a = 5, b = 2 and a draw
// of 16384, the span is 4, 16384 * 4 / 32768 is 2, and the result is 4. The result stays within hi
// as long as the draw is below 32768.
int RandomInt(int a, int b) {
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  // The product is formed in 64 bits, so wide ranges cannot overflow.
  const int64_t product = static_cast<int64_t>(RandomDraw()) * (static_cast<int64_t>(hi) - lo + 1);
  return lo + static_cast<int>(static_cast<double>(product) / 32768.0);
}

AsteroidEmitter::AsteroidEmitter()
    : spawnTimer(nullptr),
      perturbTimer(nullptr),
      spawnCount(0),
      lastAsteroidName(nullptr),
      baseSpeed(1.0f),
      speedJitter(0.0f),
      useFixedDirection(false),
      spawnInterval(5.0f),
      asteroidLifetime(5.0f),
      spreadAxis(-1),
      spread(0.0f),
      spawning(true) {}

AsteroidEmitter::~AsteroidEmitter() {
  // The asteroids belong to the World; only the callbacks are ours.
  if (timer != nullptr) {
    // Both callbacks are taken out of the timer before they are deleted, so it is not left holding
    // freed pointers.
    timer->Remove(spawnTimer);
    timer->Remove(perturbTimer);
  }
  delete spawnTimer;
  delete perturbTimer;
}

// Both callbacks start with the same period. A later SetSpawnInterval changes only the spawning
// one; a call made before Init just stores the value that is used here.
void AsteroidEmitter::Init() {
  Timer* t = Timer::Instance();
  spawnTimer = new TSpecificFunctor<AsteroidEmitter>(this, &AsteroidEmitter::SpawnAsteroid);
  t->Add(spawnTimer, static_cast<double>(spawnInterval), 0);
  t->Activate(spawnTimer);
  perturbTimer = new TSpecificFunctor<AsteroidEmitter>(this, &AsteroidEmitter::PerturbDirection);
  t->Add(perturbTimer, static_cast<double>(spawnInterval), 0);
  t->Activate(perturbTimer);
}

void AsteroidEmitter::Draw() { WorldObject::Draw(); }

void AsteroidEmitter::Release() { EmptyRelease(); }

void AsteroidEmitter::SetSpawnInterval(float seconds) {
  spawnInterval = seconds;
  if (spawnTimer != nullptr) Timer::Instance()->SetPeriod(spawnTimer, seconds);
}

// Nothing is removed here. A lifetime of 0 still passes the >= 0 test in RemoveExpired, drops
// below zero there, and is collected on the following pass.
void AsteroidEmitter::ClearLifetimes() {
  for (lifetimeCursor = lifetimes.begin(); lifetimeCursor != lifetimes.end(); ++lifetimeCursor) {
    lifetimeCursor->second = 0.0f;
  }
}

void AsteroidEmitter::SpawnAsteroid() {
  // Without the World's map there is nowhere to put an asteroid (and no owner for it).
  if (!spawning || worldObjects == nullptr) return;

  spawnCount += 1;
  // This one pointer is the key in worldObjects, asteroids and lifetimes and also the asteroid's
  // name, so it must outlive all of them. RemoveExpired frees it last.
  char* buffer = NewSpawnedName("%s-Asteroid%d", name, spawnCount);
  lastAsteroidName = buffer;

  Asteroid* asteroid = new Asteroid();
  (*worldObjects)[buffer] = asteroid;
  asteroid->Init();
  asteroid->Translate(position.x, position.y, position.z);

  // The chosen axis is the one that gets no random offset: with spreadAxis 2 and spread 10, x and
  // y each shift by between -10 and 10. The value -1 turns scattering off.
  if (spreadAxis != -1) {
    Vector3 offset;
    switch (spreadAxis) {
      case 0:
        offset.y = RandomRange(-spread, spread);
        offset.z = RandomRange(-spread, spread);
        break;
      case 1:
        offset.x = RandomRange(-spread, spread);
        offset.z = RandomRange(-spread, spread);
        break;
      case 2:
        offset.x = RandomRange(-spread, spread);
        offset.y = RandomRange(-spread, spread);
        break;
      default:
        break;
    }
    asteroid->Translate(offset.x, offset.y, offset.z);
  }

  asteroid->name = buffer;
  asteroids[buffer] = asteroid;
  // A jitter larger than baseSpeed can make the speed negative, which flies the asteroid against
  // its direction.
  const float newSpeed = RandomRange(-speedJitter, speedJitter) + baseSpeed;
  if (useFixedDirection) {
    asteroid->direction = fixedDirection;
  } else {
    RandomUnitVector(asteroid->direction);
  }
  asteroid->speed = newSpeed;
  lifetimes[buffer] = asteroidLifetime;
}

void AsteroidEmitter::PerturbDirection() {
  // The index is drawn even when there is no asteroid.
  const int n = static_cast<int>(asteroids.size());
  // Scales the draw to a position in the map: with 8 asteroids, a draw of 16384 gives 131072 /
  // 32768 = 4.
  const int index = static_cast<int>(static_cast<double>(RandomDraw() * n) / 32768.0);
  if (n == 0) return;
  asteroidCursor = asteroids.begin();
  std::advance(asteroidCursor, index);
  Asteroid* asteroid = asteroidCursor->second;
  // Splits the draw into three nearly equal ranges; 20000 gives 60000 / 32768, truncated to 1, the
  // y axis.
  const int axis = static_cast<int>(static_cast<double>(RandomDraw() * 3) / 32768.0);
  const float nudge = RandomRange(-0.2f, 0.2f);
  if (axis == 0) {
    asteroid->direction.x += nudge;
  } else if (axis == 1) {
    asteroid->direction.y += nudge;
  } else {
    asteroid->direction.z += nudge;
  }
}

void AsteroidEmitter::Update() {
  WorldObject::Update();
  // Runs before the movement loop, so that loop only visits asteroids that remain.
  RemoveExpired();
  const double frameSeconds = Timer::Instance()->frameSeconds;
  // Scales motion by elapsed time: a frame of 0.02 gives a step of 0.3, whatever the frame rate.
  const float step = static_cast<float>(frameSeconds * 15.0);
  const float spin = static_cast<float>(frameSeconds * 15.0);
  for (asteroidCursor = asteroids.begin(); asteroidCursor != asteroids.end(); ++asteroidCursor) {
    Asteroid* asteroid = asteroidCursor->second;
    // Exploded asteroids keep flying and spinning.
    asteroid->Translate(asteroid->direction.x * asteroid->speed * step,
                        asteroid->direction.y * asteroid->speed * step,
                        asteroid->direction.z * asteroid->speed * step);
    asteroid->Rotate(spin, 0.0f, 0.0f, 1.0f);
  }
}

// Names are gathered first and removed afterwards, because erasing inside the scanning loops would
// invalidate their cursors.
void AsteroidEmitter::RemoveExpired() {
  const double frameSeconds = Timer::Instance()->frameSeconds;
  for (lifetimeCursor = lifetimes.begin(); lifetimeCursor != lifetimes.end(); ++lifetimeCursor) {
    // Expiry is noticed one pass after the value turns negative: 0.01 less a frame of 0.02 becomes
    // -0.01 now and is listed on the next call.
    if (lifetimeCursor->second >= 0.0f) {
      lifetimeCursor->second = static_cast<float>(lifetimeCursor->second - frameSeconds);
    } else {
      expiredNames.push_back(lifetimeCursor->first);
    }
  }

  const float* nearPlane = camera.frustum.planes[Frustum::kNear];
  for (asteroidCursor = asteroids.begin(); asteroidCursor != asteroids.end(); ++asteroidCursor) {
    Asteroid* asteroid = asteroidCursor->second;
    // An exploded asteroid never expires by time, only by passing the camera.
    if (asteroid->exploded) lifetimes[asteroidCursor->first] = 1.0f;
    const Vector3& c = asteroid->boundCenter;
    const float distance =
        nearPlane[0] * c.x + nearPlane[1] * c.y + nearPlane[2] * c.z + nearPlane[3];
    // The sphere must lie entirely on the negative side: with radius 5, a distance of -4 keeps the
    // asteroid and -5 removes it.
    if (distance <= -asteroid->boundRadius) expiredNames.push_back(asteroidCursor->first);
  }

  // A name listed twice (expired and passed) is removed and destroyed once.
  std::sort(expiredNames.begin(), expiredNames.end(), std::less<const char*>());
  // unique drops only adjacent repeats, hence the sort by address before it.
  expiredNames.erase(std::unique(expiredNames.begin(), expiredNames.end()), expiredNames.end());
  for (expiredCursor = expiredNames.begin(); expiredCursor != expiredNames.end();
       ++expiredCursor) {
    const char* expired = *expiredCursor;
    lifetimes.erase(expired);
    asteroidCursor = asteroids.find(expired);
    if (asteroidCursor == asteroids.end()) continue;
    Asteroid* asteroid = asteroidCursor->second;
    asteroids.erase(asteroidCursor);
    if (worldObjects != nullptr) worldObjects->erase(expired);
    if (lastAsteroidName == expired) lastAsteroidName = nullptr;
    delete asteroid;  // with its explosion system
    // Freed only after the map entries and the asteroid that refer to it are gone.
    DeleteSpawnedName(expired);
  }
  // The list now holds freed names, so it must be empty before the next pass.
  expiredNames.clear();
}
