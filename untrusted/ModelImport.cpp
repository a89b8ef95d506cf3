// Importing an FBX model in a child process: the child runs Assimp under limits and writes the
// drawable meshes as flat arrays (untrusted/ModelAnswer.h); the game reads them back with every
// count bounded by the bytes actually received.
#include "untrusted/ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "untrusted/Budgets.h"
#include "untrusted/FbxCheck.h"
#include "untrusted/LargeStack.h"
#include "untrusted/MemoryFile.h"
#include "untrusted/SafeFile.h"
#include "untrusted/HelperProcess.h"

namespace {

std::string DiffuseTextureName(const aiMaterial* material) {
  if (material == nullptr) return std::string();
  const unsigned count = material->GetTextureCount(aiTextureType_DIFFUSE);
  aiString name;
  if (count > 0 && material->GetTexture(aiTextureType_DIFFUSE, count - 1, &name) == AI_SUCCESS) {
    return name.C_Str();
  }
  return std::string();
}

// How a mesh's polygons are to be drawn.
enum class FaceKind { kTriangles, kQuads, kMixed };

FaceKind ClassifyFaces(const aiMesh* mesh) {
  bool allTriangles = true;
  bool allQuads = true;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const unsigned n = mesh->mFaces[f].mNumIndices;
    if (n != 3) allTriangles = false;
    if (n != 4) allQuads = false;
  }
  if (allTriangles) return FaceKind::kTriangles;  // also a mesh without polygons
  if (allQuads) return FaceKind::kQuads;
  return FaceKind::kMixed;
}

// The mesh as the game draws it. Pure triangle and pure quad meshes keep their polygons; a mesh
// that mixes polygon sizes would be drawn wrongly by either mode, so its polygons are split into
// triangle fans (points and lines drop out). A polygon with a corner past the vertices is left
// out, so that drawing never reads past them.
ImportedMesh Flatten(const std::string& name, const aiMesh* mesh, const aiMaterial* material) {
  ImportedMesh flat;
  flat.name = name;
  const unsigned vertices = mesh->mNumVertices;
  flat.vertices.reserve(3 * std::size_t{vertices});
  for (unsigned k = 0; k < vertices; ++k) {
    flat.vertices.insert(flat.vertices.end(), {mesh->mVertices[k].x, mesh->mVertices[k].y,
                                               mesh->mVertices[k].z});
  }
  if (mesh->HasNormals()) {
    flat.normals.reserve(3 * std::size_t{vertices});
    for (unsigned k = 0; k < vertices; ++k) {
      flat.normals.insert(flat.normals.end(), {mesh->mNormals[k].x, mesh->mNormals[k].y,
                                               mesh->mNormals[k].z});
    }
  }
  if (mesh->HasTextureCoords(0)) {
    flat.uvs.reserve(2 * std::size_t{vertices});
    for (unsigned k = 0; k < vertices; ++k) {
      flat.uvs.insert(flat.uvs.end(), {mesh->mTextureCoords[0][k].x, mesh->mTextureCoords[0][k].y});
    }
  }
  const FaceKind kind = ClassifyFaces(mesh);
  flat.quads = kind == FaceKind::kQuads;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    bool inRange = true;
    for (unsigned i = 0; i < face.mNumIndices; ++i) inRange = inRange && face.mIndices[i] < vertices;
    if (!inRange) continue;
    if (kind != FaceKind::kMixed) {
      flat.indices.insert(flat.indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
    } else {
      for (unsigned i = 1; i + 1 < face.mNumIndices; ++i) {
        flat.indices.insert(flat.indices.end(),
                            {face.mIndices[0], face.mIndices[i], face.mIndices[i + 1]});
      }
    }
  }
  flat.texture = DiffuseTextureName(material);
  return flat;
}

// The import itself, as the game has always done it: one node per model without pivot helpers,
// identical vertices joined, polygons kept; then the mesh nodes under the first top-level node.
void ImportAndWrite(const std::vector<unsigned char>& file, std::vector<unsigned char>* answer) {
  Assimp::Importer importer;
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(),
                                                     aiProcess_JoinIdenticalVertices, "fbx");
  if (scene == nullptr || scene->mRootNode == nullptr || scene->mRootNode->mNumChildren == 0) {
    RefusalAnswer(answer, scene == nullptr ? importer.GetErrorString() : "it has no top-level node");
    return;
  }
  const aiNode* group = scene->mRootNode->mChildren[0];
  std::vector<std::pair<const aiNode*, unsigned>> found;
  for (unsigned i = 0; i < group->mNumChildren; ++i) {
    const aiNode* child = group->mChildren[i];
    for (unsigned m = 0; m < child->mNumMeshes; ++m) {
      if (child->mMeshes[m] < scene->mNumMeshes) found.emplace_back(child, child->mMeshes[m]);
    }
  }
  if (found.size() > kMaxModelMeshes) {
    RefusalAnswer(answer, "it has more than " + std::to_string(kMaxModelMeshes) + " meshes");
  } else {
    BeginAnswer(answer, found.size());
    for (const auto& entry : found) {
      const aiMesh* mesh = scene->mMeshes[entry.second];
      const aiMaterial* material = mesh->mMaterialIndex < scene->mNumMaterials
                                       ? scene->mMaterials[mesh->mMaterialIndex]
                                       : nullptr;
      AppendMesh(answer, Flatten(entry.first->mName.C_Str(), mesh, material));
    }
  }
  // The scene is left to the process's end: freeing it recurses per node level.
  importer.GetOrphanedScene();
}

// A child importing `bytes` (handed over in a sealed memory file as its descriptor 3), or null
// with `fault` when none could start or no memory file could be made.
std::unique_ptr<ChildProcess> StartImport(const std::vector<unsigned char>& bytes,
                                          MachineFault* fault) {
  const int file = MakeSealedMemoryFile("voidrun-model", {{bytes.data(), bytes.size()}});
  if (file < 0) {
    *fault = MachineFaultOf(errno);
    ReportMachineFault(*fault, errno);
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  std::string ignored;
  const bool started = child->Start(kModelImportRole, &ignored, file, fault);
  close(file);
  if (!started) child.reset();
  return child;
}

// Imports started ahead of need, each with the exact bytes its child was given and what it has
// answered so far; `ended` once its child is reaped.
struct AheadImport {
  std::vector<unsigned char> bytes;
  std::unique_ptr<ChildProcess> child;
  std::vector<unsigned char> answer;
  bool ended = false;
};
std::vector<AheadImport> ahead;
bool everyStartupModelStarted = false;  // by StartModelImports

std::size_t AheadBytes() {
  std::size_t total = 0;
  for (const AheadImport& import : ahead) total += import.bytes.size();
  return total;
}

}  // namespace

void StartModelImports(const char* const* paths, std::size_t count) {
  std::size_t started = 0;
  for (std::size_t i = 0; i < count; ++i) {
    AheadImport import;
    std::string ignored;
    // A file that cannot be read or fails the checks is left to the game's own load to report.
    if (!ReadRegularFile(paths[i], kFbxMaxFileBytes, &import.bytes, &ignored) ||
        !CheckFbx(import.bytes.data(), import.bytes.size(), &ignored) ||
        AheadBytes() + import.bytes.size() > kMaxAheadImportBytes) {
      continue;
    }
    MachineFault fault = MachineFault::kNone;
    import.child = StartImport(import.bytes, &fault);
    if (import.child == nullptr) continue;
    ahead.push_back(std::move(import));
    ++started;
  }
  everyStartupModelStarted = started == count;
}

bool StartupModelsImportable() {
  CollectModelImports();
  if (!everyStartupModelStarted) return false;
  for (AheadImport& import : ahead) {
    // Still importing: it may yet be refused, so its end is waited for (its load would wait for
    // it right after). Its answer is whole once the child closes its end; it is reaped at once.
    if (!import.ended && !import.child->ReceiveRest(&import.answer, kMaxImportedModelBytes, kNoProgressMs)) {
      return false;
    }
    if (!import.ended) import.ended = import.child->Reap();
    if (!import.ended) return false;
    std::vector<ImportedMesh> meshes;
    std::string reason;
    if (!import.child->Ending().Clean() ||
        !ParseModelAnswer(import.answer.data(), import.answer.size(), &meshes, &reason)) {
      return false;
    }
  }
  return true;
}

void CollectModelImports() {
  for (AheadImport& import : ahead) {
    if (!import.ended) import.ended = import.child->Collect(&import.answer, kMaxImportedModelBytes);
  }
}

HelperResult ImportModelInChild(const std::vector<unsigned char>& bytes,
                                std::vector<ImportedMesh>* out, std::string* reason) {
  out->clear();
  // The import started ahead for these very bytes, or a new one; a helper lost to the machine or
  // crashed is tried once more on a fresh one (a file that crashes two is the file's fault).
  std::unique_ptr<ChildProcess> child;
  std::vector<unsigned char> answer;
  bool ended = false;
  for (auto it = ahead.begin(); it != ahead.end(); ++it) {
    if (it->bytes == bytes) {
      child = std::move(it->child);
      answer.swap(it->answer);
      ended = it->ended;
      ahead.erase(it);
      break;
    }
  }
  HelperEnding ending;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (child == nullptr) {
      answer.clear();
      ended = false;
      MachineFault fault = MachineFault::kNone;
      child = StartImport(bytes, &fault);
      if (child == nullptr) return ReportMachineFault(fault);
    }
    const bool answered = ended || child->ReceiveRest(&answer, kMaxImportedModelBytes, kNoProgressMs);
    ending = child->Finish();
    child.reset();
    if (ending.Clean() && !answered) {
      ending.machine = MachineFault::kOther;
      ending.text = "it gave no answer";
    }
    if (!ending.MachinesFault() && !ending.crashed) break;
  }
  if (ending.MachinesFault()) return ReportMachineFault(ending.machine);
  if (!ending.Clean()) {
    *reason = "the importer failed on it: " + ending.text;
    return HelperResult::Refused();
  }
  return ParseModelAnswer(answer.data(), answer.size(), out, reason) ? HelperResult::Done()
                                                                     : HelperResult::Refused();
}

int RunModelImportChild() {
  std::vector<unsigned char> file;
  if (!ReadMemoryFile(kChildInputFd, kFbxMaxFileBytes, &file)) return 1;
  std::vector<unsigned char> answer;
  LimitChild(kImportCpuSeconds, kImportExtraBytes + kImportStackBytes);
  bool complete = false;  // stays false when the import throws half-way through the answer
  RunOnLargeStack(
      [&] {
        ImportAndWrite(file, &answer);
        complete = true;
      },
      kImportStackBytes);
  if (!complete) return kChildLibraryFailedExit;  // the importer threw out of its answer
  return WriteToParent(answer.data(), answer.size()) ? 0 : 1;
}
