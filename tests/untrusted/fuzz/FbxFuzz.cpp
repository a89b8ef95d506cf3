// Fuzz target: a model file through the pre-import check (CheckFbx) and then the game's own
// loader, Model::Load, on a file written from the input: its importer runs in a child process,
// which is this executable started again in its child role.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "untrusted/HelperRoles.h"
#include "untrusted/FbxCheck.h"
#include "engine/Model.h"
#include "untrusted/ModelImport.h"
#include "untrusted/HelperProcess.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  RunChildRoleIfAsked(*argc, *argv, kGameChildRoles, kGameChildRoleCount);  // a child ends here; the fuzzer goes on
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Model::Load reads no more than this from a file.
  if (size > kFbxMaxFileBytes) return 0;
  std::string reason;
  if (!CheckFbx(data, size, &reason)) {
    if (reason.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const std::string path = WriteInputFile(data, size, "model.fbx");
  Model model;
  if (model.Load(path.c_str(), 0.5f)) {
    // Every mesh the game would draw indexes only its own control points.
    for (const auto& entry : model.meshes) {
      const Mesh* mesh = entry.second;
      for (int i = 0; i < mesh->indexCount; ++i) {
        if (mesh->indices[i] < 0 || mesh->indices[i] >= mesh->vertexCount) __builtin_trap();
      }
      if (mesh->uvCount != mesh->vertexCount) __builtin_trap();
    }
  }
  return 0;
}
