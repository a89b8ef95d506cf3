// Fuzz target: the model importer's answer as a helper could send it, through the game's reader
// (ParseModelAnswer). Whatever it accepts must be drawable: every index names one of its mesh's
// vertices, polygons are whole, optional arrays match the vertices, and there are few meshes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "untrusted/ModelAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ImportedMesh> meshes;
  std::string reason;
  if (!ParseModelAnswer(data, size, &meshes, &reason)) {
    if (reason.empty() || !meshes.empty()) __builtin_trap();  // refused whole, and said why
    return 0;
  }
  if (meshes.size() > kMaxModelMeshes) __builtin_trap();
  for (const ImportedMesh& mesh : meshes) {
    const std::size_t vertices = mesh.vertices.size() / 3;
    if (mesh.vertices.size() % 3 != 0) __builtin_trap();
    if (!mesh.normals.empty() && mesh.normals.size() != 3 * vertices) __builtin_trap();
    if (!mesh.uvs.empty() && mesh.uvs.size() != 2 * vertices) __builtin_trap();
    if (mesh.indices.size() % (mesh.quads ? 4 : 3) != 0) __builtin_trap();
    for (std::uint32_t index : mesh.indices) {
      if (index >= vertices) __builtin_trap();
    }
  }
  // What is accepted is written back the same way.
  std::vector<unsigned char> again;
  BeginAnswer(&again, meshes.size());
  for (const ImportedMesh& mesh : meshes) AppendMesh(&again, mesh);
  if (again.size() != size) __builtin_trap();
  return 0;
}
