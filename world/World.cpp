// The World: creation of the fixed objects, the per-frame update and collision walk, player
// torpedoes with their removal callbacks, the display toggles and their messages, shut-down.
#include "world/World.h"

#include <cstring>

#include "engine/Camera.h"
#include "engine/Skybox.h"
#include "engine/SoundManager.h"
#include "engine/TextureManager.h"
#include "world/ImageFiles.h"
#include "engine/Vector3.h"
#include "shell/Clock.h"
#include "shell/Counters.h"
#include "shell/FrameLoop.h"
#include "shell/Startup.h"
#include "shell/Timer.h"
#include "world/AsteroidEmitter.h"
#include "world/Blitz.h"
#include "world/BorgShip.h"
#include "world/Buzz.h"
#include "world/Display.h"
#include "world/Earth.h"
#include "world/Enterprise.h"
#include "world/Nebel.h"
#include "world/SpawnedName.h"
#include "world/Target.h"
#include "world/Torpedo.h"

float lastShotTime = 0.0f;

bool DescendingText::operator()(const char* a, const char* b) const {
  return std::strcmp(a, b) > 0;
}

World::World()
    : objectCursor(objects.end()),
      visibleCursor(visible.end()),
      lastTorpedoTimer(nullptr),
      lastTorpedoName(nullptr),
      torpedoCount(0),
      skyboxSize{0.0f, 0.0f, 0.0f},
      cubeMap(0),
      cubeFaceTargets{},
      cubeFaceViews{},
      skybox(nullptr),
      cullingEnabled(true),
      dynamicEnvironmentMap(true),
      showCullingMessage(false),
      useVBO(true),
      showVboMessage(false),
      vboMessageTimer(nullptr),
      cullingMessageTimer(nullptr),
      showEnvironmentMapMessage(false),
      environmentMapMessageTimer(nullptr),
      radialBlurEnabled(true),
      blurTexture(0),
      blurExtraPasses(0),
      blurStep(0.009f),
      blurPasses(0) {}

World::~World() {
  delete skybox;
  skybox = nullptr;
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    delete objectCursor->second;
    // A spawned object is keyed by its own name buffer, which the World owns with it; every
    // other key (the fixed ones) is static text and stays.
    DeleteSpawnedName(objectCursor->first);
  }
  objects.clear();
  visible.clear();
  // The Timer may outlive the World (tests) or be gone already (Quit); unregister only if alive.
  TFunctor* messageTimers[3] = {cullingMessageTimer, environmentMapMessageTimer, vboMessageTimer};
  for (TFunctor* functor : messageTimers) {
    if (timer != nullptr && functor != nullptr) timer->Remove(functor);
    delete static_cast<TSpecificFunctor<World>*>(functor);
  }
  for (auto& entry : torpedoTimers) {
    if (timer != nullptr) timer->Remove(entry.second);
    delete static_cast<TSpecificFunctor<World>*>(entry.second);
  }
  torpedoTimers.clear();
  FreeRetiredTimers();
}

void World::CreateObjects() {
  const float width = static_cast<float>(windowWidth);
  const float height = static_cast<float>(windowHeight);

  // 1. The fixed objects, in this order.
  Enterprise* enterprise = new Enterprise();
  objects[KEY_ENTERPRISE] = enterprise;
  enterprise->name = KEY_ENTERPRISE;

  AsteroidEmitter* emitter = new AsteroidEmitter();
  objects[KEY_ASTROIDEMITTER] = emitter;
  emitter->name = NAME_ASTEROIDEMITTER;
  emitter->position = Vector3(0.0f, 0.0f, -1800.0f);
  emitter->fixedDirection = Vector3(0.0f, 0.0f, 1.0f);
  emitter->useFixedDirection = true;
  emitter->baseSpeed = 6.0f;
  emitter->speedJitter = 1.0f;
  emitter->SetSpawnInterval(1.0f);
  emitter->asteroidLifetime = 30.0f;
  emitter->spreadAxis = 2;
  emitter->spread = 250.0f;
  emitter->spawning = false;
  emitter->ClearLifetimes();

  Blitz* blitz1 = new Blitz(-520.0f);
  objects[KEY_ZBLITZ1] = blitz1;
  blitz1->name = KEY_ZBLITZ1;
  Blitz* blitz2 = new Blitz(-530.0f);
  objects[KEY_BLITZ2] = blitz2;
  blitz2->name = KEY_BLITZ2;

  Target* target = new Target(width, height, camera, 64000.0f, 120);
  objects[KEY_TARGET] = target;
  target->name = KEY_TARGET;

  Earth* earth = new Earth();
  objects[KEY_EARTH] = earth;
  earth->name = KEY_EARTH;

  Nebel* nebel = new Nebel(width, height, camera, 50000.0f);
  objects[KEY_DANEBEL1] = nebel;
  nebel->name = KEY_DANEBEL1;
  nebel->lowerLayer = Vector3(-15000.0f, -500.0f, 20000.0f);
  Nebel::lowerScaleX = 30000.0f;
  Nebel::lowerScaleZ = 40000.0f;
  nebel->upperLayer = Vector3(-6000.0f, 500.0f, 5000.0f);
  Nebel::upperScaleX = 12000.0f;
  Nebel::upperScaleZ = 10000.0f;

  Display* display = new Display();
  objects[KEY_FDISPLAY] = display;
  display->name = KEY_FDISPLAY;

  Buzz* buzz = new Buzz(2000.0f, 1000.0f, camera, 62000.0f);
  objects[KEY_BUZZ1] = buzz;
  buzz->name = KEY_BUZZ1;

  BorgShip* borg = new BorgShip(400.0f);
  objects[KEY_BORGCUBE1] = borg;
  borg->name = KEY_BORGCUBE1;
  borg->Translate(-800.0f, 0.0f, -14800.0f);
  borg->speed = 0.02f;
  borg->active = false;

  // 2. Init in map order; the back pointers follow each Init.
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    objectCursor->second->Init();
    objectCursor->second->worldObjects = &objects;
    objectCursor->second->world = this;
  }

  // 3. The cube map, once, for the first object that draws with it.
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    if (objectCursor->second->UsesEnvironmentMap()) {
      InitEnvironmentMap();
      break;
    }
  }

  // 4. The sky box.
  skyboxSize[0] = skyboxSize[1] = skyboxSize[2] = 190.0f;
  skybox = new Skybox(skyboxSize[0], skyboxSize[1], skyboxSize[2]);

  // 5. The torpedo sound (the start-up code registered it too; this entry only takes a slot).
  SoundManager::Instance()->LoadSample("TORPEDO", "./sounds/torpedo.wav");

  // 6. The message callbacks, registered but not active.
  Timer* t = Timer::Instance();
  cullingMessageTimer = new TSpecificFunctor<World>(this, &World::HideCullingMessage);
  t->Add(cullingMessageTimer, 3.0, 0);
  environmentMapMessageTimer =
      new TSpecificFunctor<World>(this, &World::HideEnvironmentMapMessage);
  t->Add(environmentMapMessageTimer, 3.0, 0);
  vboMessageTimer = new TSpecificFunctor<World>(this, &World::HideVboMessage);
  t->Add(vboMessageTimer, 3.0, 0);

  // 7. The radial blur's source texture.
  blurTexture = static_cast<GLuint>(TextureManager::Instance()->CreateEmptyTexture(kBlurTargetSide, kBlurTargetSide));
  InitRadialBlur();
}

void World::Update() {
  // The asteroid field always lies 2800 units ahead of the camera.
  WorldObjectMap::iterator emitter = objects.find(KEY_ASTROIDEMITTER);
  if (emitter != objects.end()) {
    Vector3 view(cameraViewDirection[0], cameraViewDirection[1], cameraViewDirection[2]);
    Normalize(view);
    emitter->second->position = Vector3(cameraPosition[0] + 2800.0f * view.x,
                                        cameraPosition[1] + 2800.0f * view.y,
                                        cameraPosition[2] + 2800.0f * view.z);
  }
  // The emitter's Update may erase asteroids, never the entry being visited: the cursor stays
  // valid across those erasures.
  // The broad phase follows the asteroids through the walk (they move in the emitter's Update
  // and in Collide); objects are only added between walks.
  collisionGrid.Build(objects);
  CollisionGrid* const outerGrid = CollisionGrid::current;
  CollisionGrid::current = &collisionGrid;
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    objectCursor->second->Update();
    objectCursor->second->Collide(objects);
  }
  CollisionGrid::current = outerGrid;
  collisionGrid.Clear();
}

void World::OnKey(unsigned char key) {
  if (key != ' ') return;
  // The removal callbacks that ran since the last key have long returned: free them now.
  FreeRetiredTimers();

  const float now = static_cast<float>(ClockMs());
  if (now - lastShotTime <= 200.0f) return;
  if (torpedoes <= 0) return;

  // The removal entry comes first: a shot that the full Timer could never take out again is not
  // fired at all (no torpedo taken, no sound, not counted).
  TFunctor* removal = new TSpecificFunctor<World>(this, &World::RemoveTorpedo);
  Timer* t = Timer::Instance();
  if (!t->Add(removal, 2.0, 1)) {
    delete removal;
    return;
  }

  torpedoes -= 1;
  SoundManager::Instance()->PlayByName("TORPEDO");

  lastTorpedoName = NewSpawnedName("Enterprise-Torpedo%d", torpedoCount);

  Vector3 start(cameraPosition[0] + 100.0f * cameraViewDirection[0],
                cameraPosition[1] + 100.0f * cameraViewDirection[1],
                cameraPosition[2] + 100.0f * cameraViewDirection[2]);
  Vector3 direction(cameraViewDirection[0], cameraViewDirection[1], cameraViewDirection[2]);
  Torpedo* torpedo =
      new Torpedo(lastTorpedoName, start, direction, 150.0f, Vector3(1.0f, 0.0f, 0.0f));
  objects[lastTorpedoName] = torpedo;
  torpedo->worldObjects = &objects;

  lastTorpedoTimer = removal;
  t->SetArgument(removal, lastTorpedoName);
  t->Activate(removal);
  torpedoTimers[lastTorpedoName] = removal;

  torpedoCount += 1;
  lastShotTime = static_cast<float>(ClockMs());
}

void World::RemoveTorpedo(const char* name) {
  std::map<const char*, TFunctor*>::iterator entry = torpedoTimers.find(name);
  if (entry == torpedoTimers.end()) return;  // not one of ours: nothing to take out
  TFunctor* callback = entry->second;
  Timer::Instance()->Remove(callback);
  torpedoTimers.erase(entry);

  WorldObjectMap::iterator object = objects.find(name);
  WorldObject* torpedo = nullptr;
  if (object != objects.end()) {
    torpedo = object->second;
    objects.erase(object);
  }
  if (lastTorpedoName == name) lastTorpedoName = nullptr;
  if (lastTorpedoTimer == callback) lastTorpedoTimer = nullptr;
  delete torpedo;
  DeleteSpawnedName(name);
  // This very callback is still running: keep it until its call has returned.
  retiredTorpedoTimers.push_back(callback);
}

void World::FreeRetiredTimers() {
  for (TFunctor* functor : retiredTorpedoTimers) {
    delete static_cast<TSpecificFunctor<World>*>(functor);
  }
  retiredTorpedoTimers.clear();
}

WorldObject* World::GetEnterprise() {
  WorldObjectMap::iterator entry = objects.find(KEY_ENTERPRISE);
  return entry == objects.end() ? nullptr : entry->second;
}

float World::ShipSpeed() {
  // Checked: whatever stands under the ship's key, only a real ship has a speed to read.
  Enterprise* ship = dynamic_cast<Enterprise*>(GetEnterprise());
  return ship == nullptr ? 0.0f : ship->currentSpeed;
}

bool World::BlurRuns(float speed) const { return radialBlurEnabled && speed > 40.0f; }

int World::NextBlurPassCount(float speed) {
  if (speed <= 50.0f) blurExtraPasses = static_cast<int>(speed - 40.0f);
  return blurPasses + blurExtraPasses;
}

void World::SetCulling() {
  cullingEnabled = cullingToggle;
  showCullingMessage = true;
  Timer::Instance()->Activate(cullingMessageTimer);
}

void World::SetDynamicEnvironmentMap() {
  dynamicEnvironmentMap = environmentMapToggle;
  Timer::Instance()->Activate(environmentMapMessageTimer);
  showEnvironmentMapMessage = true;
}

void World::SetUseVBO() {
  useVBO = vboToggle;
  Timer::Instance()->Activate(vboMessageTimer);
  showVboMessage = true;
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    objectCursor->second->useVBO = vboToggle;
  }
}

void World::HideCullingMessage() {
  Timer::Instance()->Deactivate(cullingMessageTimer);
  showCullingMessage = false;
}

void World::HideEnvironmentMapMessage() {
  showEnvironmentMapMessage = false;
  Timer::Instance()->Deactivate(environmentMapMessageTimer);
}

void World::HideVboMessage() {
  showVboMessage = false;
  Timer::Instance()->Deactivate(vboMessageTimer);
}

void World::ReleaseAll() {
  for (objectCursor = objects.begin(); objectCursor != objects.end(); ++objectCursor) {
    objectCursor->second->Release();
  }
}
