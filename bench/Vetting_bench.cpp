// What guarding the importer and the shader compiler with child processes costs: the ship's
// model imported in a child (cold, and with a spare started ahead) against the import in this
// process, and the game's five shader pairs checked side by side as the game draws them.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "untrusted/ModelImport.h"
#include "untrusted/SafeFile.h"
#include "engine/ShaderRegistry.h"
#include "untrusted/ShaderVetting.h"
#include "world/ShaderFiles.h"

namespace {

std::vector<unsigned char> ShipBytes() {
  std::vector<unsigned char> bytes;
  ReadRegularFile("./models/enterprise/enterprise.fbx", 64u << 20, &bytes);
  return bytes;
}

void BM_ModelImportInProcess(benchmark::State& state) {
  const std::vector<unsigned char> bytes = ShipBytes();
  for (auto _ : state) {
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    benchmark::DoNotOptimize(importer.ReadFileFromMemory(bytes.data(), bytes.size(),
                                                         aiProcess_JoinIdenticalVertices, "fbx"));
  }
}
BENCHMARK(BM_ModelImportInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): 1 when the import was started ahead (as the game does at start-up, where it
// overlaps the game's own work): only collecting its result is counted.
void BM_ModelImportInChild(benchmark::State& state) {
  const std::vector<unsigned char> bytes = ShipBytes();
  const char* const ship[] = {"./models/enterprise/enterprise.fbx"};
  for (auto _ : state) {
    if (state.range(0) == 1) {
      state.PauseTiming();
      StartModelImports(ship, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the import is done
      state.ResumeTiming();
    }
    std::vector<ImportedMesh> meshes;
    std::string reason;
    if (!ImportModelInChild(bytes, &meshes, &reason)) state.SkipWithError(reason.c_str());
  }
}
BENCHMARK(BM_ModelImportInChild)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count: each round waits half a second, untimed, for the import started ahead.
BENCHMARK(BM_ModelImportInChild)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The five pairs of the shipped shaders checked as the game draws them, one fresh child each,
// side by side (their GL start-up included), as the start-up does.
void BM_ShaderVettingOfTheGame(benchmark::State& state) {
  struct Pair {
    char* vertex;
    char* fragment;
    const ShaderDrawSpec* drawn;
  };
  std::vector<Pair> sources;
  for (const ShaderFileNames& files : kGameShaderFiles) {
    sources.push_back({ReadTextFile(files.vertex), ReadTextFile(files.fragment), files.drawn});
  }
  for (auto _ : state) {
    StopShaderVetting();
    StartShaderVetting(kGameShaderFiles, sizeof kGameShaderFiles / sizeof kGameShaderFiles[0]);
    for (const Pair& pair : sources) {
      std::string reason;
      if (!VetShaderSources(pair.vertex, pair.fragment, pair.drawn, &reason)) {
        state.SkipWithError(reason.c_str());
      }
    }
  }
  StopShaderVetting();
  for (const Pair& pair : sources) {
    std::free(pair.vertex);
    std::free(pair.fragment);
  }
}
BENCHMARK(BM_ShaderVettingOfTheGame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
