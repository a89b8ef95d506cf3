// Importing an FBX model in a child process: the importer runs there under limits, and only
// the mesh nodes the game draws come back, as plain arrays rebuilt into meshes here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct aiMaterial;
struct aiMesh;

// One mesh node under the model's first top-level node, as the importer gave it.
struct ImportedMeshNode {
  ImportedMeshNode();
  ~ImportedMeshNode();
  ImportedMeshNode(ImportedMeshNode&&) noexcept;
  ImportedMeshNode& operator=(ImportedMeshNode&&) noexcept;

  std::string name;                       // the node's name
  std::unique_ptr<aiMesh> mesh;           // vertices, normals, first texture coordinates, faces
  std::unique_ptr<aiMaterial> material;   // its diffuse texture name only; null without one
};

// Most bytes a child may hand back for one model (the meshes' arrays).
constexpr std::size_t kMaxImportedModelBytes = 64u << 20;

// Imports the FBX file held in `bytes` (already read and checked) in a child process: one entry
// per mesh of every node directly under the scene's first top-level node, in node order. False,
// with `reason`, when the importer refused the file, crashed, ran out of its time or memory, or
// handed back something malformed.
bool ImportModelInChild(const std::vector<unsigned char>& bytes,
                        std::vector<ImportedMeshNode>* out, std::string* reason);

// Starts an importing child ahead of need, so that its start-up overlaps the game's; from then
// on a new one is started after each import. Optional: ImportModelInChild starts one otherwise.
void StartModelImporter();

// The child's side: reads one file from standard input, imports it and writes the meshes (or the
// importer's error) to standard output. Returns the process's exit code.
int RunModelImportChild();
