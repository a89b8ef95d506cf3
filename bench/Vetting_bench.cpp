// What guarding the importer and the shader compiler with child processes costs: the ship's
// model imported in a child (cold, and with a spare started ahead) against the import in this
// process, and the game's five shader pairs checked by a fresh child.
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

#include "engine/ModelImport.h"
#include "engine/SafeFile.h"
#include "engine/ShaderRegistry.h"
#include "engine/ShaderVetting.h"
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

// A fresh child (its GL start-up included) checks the five pairs of the shipped shaders.
void BM_ShaderVettingOfTheGame(benchmark::State& state) {
  std::vector<std::pair<char*, char*>> sources;
  for (const ShaderFileNames& files : kGameShaderFiles) {
    sources.emplace_back(ReadTextFile(files.vertex), ReadTextFile(files.fragment));
  }
  for (auto _ : state) {
    StopShaderVetting();
    for (auto& pair : sources) {
      std::string reason;
      if (!VetShaderSources(pair.first, pair.second, &reason)) state.SkipWithError(reason.c_str());
    }
  }
  StopShaderVetting();
  for (auto& pair : sources) {
    std::free(pair.first);
    std::free(pair.second);
  }
}
BENCHMARK(BM_ShaderVettingOfTheGame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
