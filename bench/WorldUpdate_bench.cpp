// CPU time of one World::Update (move and collide every object) with a steady number of
// asteroids in the field, on the real World with the default asset pack and a hidden GL context.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "engine/Camera.h"
#include "untrusted/HelperRoles.h"
#include "untrusted/HelperProcess.h"
#include "shell/Counters.h"
#include "shell/Startup.h"
#include "shell/Timer.h"
#include "support/GlContext.h"
#include "world/Asteroid.h"
#include "world/AsteroidEmitter.h"
#include "world/World.h"

namespace {

const double kFrameSeconds = 1.0 / 60.0;

AsteroidEmitter* Emitter() {
  return static_cast<AsteroidEmitter*>(world->objects[KEY_ASTROIDEMITTER]);
}

// Takes every asteroid out of the world (the emitter's own removal path).
void ClearField() {
  AsteroidEmitter* emitter = Emitter();
  for (auto& entry : emitter->lifetimes) entry.second = -1.0f;
  emitter->RemoveExpired();
}

// Spawns asteroids at the emitter until the field holds `count`; with `spreadAlongZ` the new
// ones are strung out between the emitter and the camera, like a field that has been flowing.
void FillField(int count, bool spreadAlongZ) {
  AsteroidEmitter* emitter = Emitter();
  emitter->spawning = true;
  const int missing = count - static_cast<int>(emitter->asteroids.size());
  for (int i = 0; i < missing; ++i) {
    emitter->SpawnAsteroid();
    if (spreadAlongZ) {
      Asteroid* asteroid = emitter->asteroids[emitter->lastAsteroidName];
      asteroid->Translate(0.0f, 0.0f, 2700.0f * static_cast<float>(i) / missing);
    }
  }
  emitter->spawning = false;
}

void BM_WorldUpdate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Timer::Instance()->frameSeconds = kFrameSeconds;
  ClearField();
  FillField(count, true);
  for (auto _ : state) {
    world->Update();
    // Asteroids that passed the camera are replaced outside the measured time.
    if (static_cast<int>(Emitter()->asteroids.size()) < count) {
      state.PauseTiming();
      FillField(count, false);
      state.ResumeTiming();
    }
  }
  state.counters["objects"] = static_cast<double>(world->objects.size());
  ClearField();
}
BENCHMARK(BM_WorldUpdate)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The World as the game builds it, at the camera's start, with a fixed frame time.
bool MakeWorld() {
  if (chdir(BENCH_RUN_DIR) != 0) {
    std::fprintf(stderr, "cannot enter the run directory %s\n", BENCH_RUN_DIR);
    return false;
  }
  if (!EnsureGlContext(1280, 720)) {
    std::fprintf(stderr, "no GL context: set DISPLAY to an X server\n");
    return false;
  }
  windowWidth = 1280;
  windowHeight = 720;
  Reshape(windowWidth, windowHeight);
  camera.maxPitchRate = 5.0f;
  camera.maxHeadingRate = 5.0f;
  camera.maxSpeedChange = 5.0f;
  Timer::Instance()->frameSeconds = kFrameSeconds;
  invulnerable = true;  // the ship survives the field however long the run
  world = new World();
  world->CreateObjects();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  camera.ApplyView();  // the frustum that the emitter's removal test reads
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RunChildRoleIfAsked(argc, argv, kGameChildRoles, kGameChildRoleCount);  // the model importer and the shader check run as children
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!MakeWorld()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
