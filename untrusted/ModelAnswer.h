// The model importer's answer: the meshes a child process hands back to the game as flat arrays,
// written in a small format of our own and read back with every count checked against the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One mesh node under the model's first top-level node, ready to be drawn.
struct ImportedMesh {
  std::string name;                     // the node's name
  std::vector<float> vertices;          // x, y, z per vertex, unscaled
  std::vector<float> normals;           // x, y, z per vertex, or none
  std::vector<float> uvs;               // s, t per vertex, or none
  std::vector<std::uint32_t> indices;   // vertex indices, polygon after polygon, all in range
  bool quads = false;                   // every polygon has four corners; else triangles
  std::string texture;                  // the diffuse texture's file name as stored, or ""
};

// Most meshes a model may have. The shipped ship has eight and the asteroid one; every mesh costs
// a draw call in each of the ship's passes a frame and three buffer objects, so this leaves a
// player's model thirty times the ship's detail while bounding what a flood of tiny meshes
// costs the game (a few kilobytes each) far below its answer's own size limit.
constexpr std::size_t kMaxModelMeshes = 256;

// The fewest bytes one mesh takes in an answer: name length, vertex count, flags, index count
// and texture name length, with no vertices, indices or text.
constexpr std::size_t kSmallestMeshRecord = 4 + 4 + 1 + 4 + 4;

// The answer's parts, in the order a child writes them.
void BeginAnswer(std::vector<unsigned char>* out, std::size_t meshCount);
void AppendMesh(std::vector<unsigned char>* out, const ImportedMesh& mesh);
// An answer that refuses the file, with the importer's reason.
void RefusalAnswer(std::vector<unsigned char>* out, const std::string& reason);

// Reads an answer of `size` bytes into `out`. False, with `reason` and `out` empty, when it
// refuses the file, names more than kMaxModelMeshes meshes, or is malformed in any way (short,
// counts past its bytes, indices out of range, bytes left over).
bool ParseModelAnswer(const unsigned char* data, std::size_t size, std::vector<ImportedMesh>* out,
                      std::string* reason);
