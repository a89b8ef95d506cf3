// Importing an FBX model in a child process: the child runs Assimp under limits and writes the
// drawable meshes in a small format of our own; the game reads it back with every count bounded
// by the bytes actually received, and rebuilds the meshes.
#include "engine/ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstring>

#include "engine/LargeStack.h"
#include "engine/Sandbox.h"

namespace {

// The reply: "VRMI", then status 0 with the meshes, or status 1 with the importer's reason.
//   mesh: name, vertex count, flags (1 normals, 2 texture coordinates), vertices, normals,
//   texture coordinates (s, t), face count, index count, each face's size, all indices,
//   diffuse texture name. Texts are a 32-bit length and the bytes; numbers in native order.
constexpr char kMagic[4] = {'V', 'R', 'M', 'I'};
constexpr std::uint8_t kHasNormals = 1;
constexpr std::uint8_t kHasUVs = 2;

// Limits of the importing child: CPU seconds, memory beyond its start, and the import stack.
constexpr int kImportCpuSeconds = 5;
constexpr std::size_t kImportExtraBytes = std::size_t{1} << 30;
constexpr std::size_t kImportStackBytes = 64u << 20;
// Wall-clock bound on the whole exchange, for a child that waits instead of working.
constexpr int kImportTimeoutMs = 30000;

class Writer {
 public:
  void U8(std::uint8_t v) { Raw(&v, 1); }
  void U32(std::uint32_t v) { Raw(&v, 4); }
  void Text(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    Raw(text.data(), text.size());
  }
  void Raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<unsigned char> bytes;
};

class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& bytes) : data_(bytes) {}
  bool Raw(void* out, std::size_t size) {
    if (size > data_.size() - pos_) return false;
    std::memcpy(out, data_.data() + pos_, size);
    pos_ += size;
    return true;
  }
  bool U8(std::uint8_t* v) { return Raw(v, 1); }
  bool U32(std::uint32_t* v) { return Raw(v, 4); }
  bool Text(std::string* text) {
    std::uint32_t size = 0;
    if (!U32(&size) || size > Left()) return false;
    text->assign(reinterpret_cast<const char*>(data_.data() + pos_), size);
    pos_ += size;
    return true;
  }
  // True when `count` items of `each` bytes can still follow.
  bool Fits(std::uint64_t count, std::uint64_t each) const { return count * each <= Left(); }
  std::size_t Left() const { return data_.size() - pos_; }

 private:
  const std::vector<unsigned char>& data_;
  std::size_t pos_ = 0;
};

std::string DiffuseTextureName(const aiMaterial* material) {
  if (material == nullptr) return std::string();
  const unsigned count = material->GetTextureCount(aiTextureType_DIFFUSE);
  aiString name;
  if (count > 0 && material->GetTexture(aiTextureType_DIFFUSE, count - 1, &name) == AI_SUCCESS) {
    return name.C_Str();
  }
  return std::string();
}

void WriteMesh(Writer* w, const std::string& name, const aiMesh* mesh, const aiMaterial* material) {
  w->Text(name);
  const std::uint32_t vertices = mesh->mNumVertices;
  w->U32(vertices);
  const bool normals = mesh->HasNormals();
  const bool uvs = mesh->HasTextureCoords(0);
  w->U8((normals ? kHasNormals : 0) | (uvs ? kHasUVs : 0));
  for (std::uint32_t k = 0; k < vertices; ++k) w->Raw(&mesh->mVertices[k], 3 * sizeof(float));
  if (normals) {
    for (std::uint32_t k = 0; k < vertices; ++k) w->Raw(&mesh->mNormals[k], 3 * sizeof(float));
  }
  if (uvs) {
    for (std::uint32_t k = 0; k < vertices; ++k) w->Raw(&mesh->mTextureCoords[0][k], 2 * sizeof(float));
  }
  std::uint64_t indexCount = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) indexCount += mesh->mFaces[f].mNumIndices;
  w->U32(mesh->mNumFaces);
  w->U32(static_cast<std::uint32_t>(indexCount));
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) w->U32(mesh->mFaces[f].mNumIndices);
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    w->Raw(mesh->mFaces[f].mIndices, sizeof(unsigned) * mesh->mFaces[f].mNumIndices);
  }
  w->Text(DiffuseTextureName(material));
}

// The import itself, as the game has always done it: one node per model without pivot helpers,
// identical vertices joined, polygons kept; then the mesh nodes under the first top-level node.
void ImportAndWrite(const std::vector<unsigned char>& file, Writer* w) {
  Assimp::Importer importer;
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(),
                                                     aiProcess_JoinIdenticalVertices, "fbx");
  w->Raw(kMagic, 4);
  if (scene == nullptr || scene->mRootNode == nullptr || scene->mRootNode->mNumChildren == 0) {
    w->U32(1);
    w->Text(scene == nullptr ? importer.GetErrorString() : "it has no top-level node");
    return;
  }
  w->U32(0);
  const aiNode* group = scene->mRootNode->mChildren[0];
  std::vector<std::pair<const aiNode*, unsigned>> found;
  for (unsigned i = 0; i < group->mNumChildren; ++i) {
    const aiNode* child = group->mChildren[i];
    for (unsigned m = 0; m < child->mNumMeshes; ++m) {
      if (child->mMeshes[m] < scene->mNumMeshes) found.emplace_back(child, child->mMeshes[m]);
    }
  }
  w->U32(static_cast<std::uint32_t>(found.size()));
  for (const auto& entry : found) {
    const aiMesh* mesh = scene->mMeshes[entry.second];
    const aiMaterial* material = mesh->mMaterialIndex < scene->mNumMaterials
                                     ? scene->mMaterials[mesh->mMaterialIndex]
                                     : nullptr;
    WriteMesh(w, entry.first->mName.C_Str(), mesh, material);
  }
  // The scene is left to the process's end: freeing it recurses per node level.
  importer.GetOrphanedScene();
}

template <typename T>
bool ReadArray(Reader* r, std::uint32_t count, std::size_t floatsEach, T** out) {
  if (!r->Fits(count, floatsEach * sizeof(float))) return false;
  *out = new T[count];
  for (std::uint32_t k = 0; k < count; ++k) {
    float values[3] = {0, 0, 0};
    if (!r->Raw(values, floatsEach * sizeof(float))) return false;
    (*out)[k] = T(values[0], values[1], values[2]);
  }
  return true;
}

bool ReadMesh(Reader* r, ImportedMeshNode* node) {
  std::uint32_t vertices = 0;
  std::uint8_t flags = 0;
  if (!r->Text(&node->name) || !r->U32(&vertices) || !r->U8(&flags)) return false;
  node->mesh.reset(new aiMesh());
  aiMesh* mesh = node->mesh.get();
  mesh->mNumVertices = vertices;
  if (!ReadArray(r, vertices, 3, &mesh->mVertices)) return false;
  if ((flags & kHasNormals) && !ReadArray(r, vertices, 3, &mesh->mNormals)) return false;
  if (flags & kHasUVs) {
    if (!ReadArray(r, vertices, 2, &mesh->mTextureCoords[0])) return false;
    mesh->mNumUVComponents[0] = 2;
  }
  std::uint32_t faces = 0;
  std::uint32_t indices = 0;
  if (!r->U32(&faces) || !r->U32(&indices)) return false;
  // Every face has its size and at least one index in what follows.
  if (faces > indices || !r->Fits(std::uint64_t{faces} + indices, 4)) return false;
  std::vector<std::uint32_t> sizes(faces);
  if (!r->Raw(sizes.data(), sizes.size() * 4)) return false;
  std::uint64_t total = 0;
  for (std::uint32_t size : sizes) {
    if (size == 0) return false;
    total += size;
  }
  if (total != indices) return false;
  mesh->mFaces = new aiFace[faces];
  mesh->mNumFaces = faces;
  for (std::uint32_t f = 0; f < faces; ++f) {
    aiFace& face = mesh->mFaces[f];
    face.mIndices = new unsigned[sizes[f]];
    face.mNumIndices = sizes[f];
    if (!r->Raw(face.mIndices, sizeof(unsigned) * sizes[f])) return false;
  }
  std::string texture;
  if (!r->Text(&texture)) return false;
  if (!texture.empty()) {
    node->material.reset(new aiMaterial());
    aiString name(texture);
    node->material->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
  }
  return true;
}

bool ReadReply(const std::vector<unsigned char>& bytes, std::vector<ImportedMeshNode>* out,
               std::string* reason) {
  Reader r(bytes);
  char magic[4];
  std::uint32_t status = 0;
  if (!r.Raw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.U32(&status)) {
    *reason = "the importer gave no answer";
    return false;
  }
  if (status != 0) {
    if (!r.Text(reason) || reason->empty()) *reason = "the importer refused it";
    return false;
  }
  std::uint32_t count = 0;
  if (!r.U32(&count) || !r.Fits(count, 13)) {
    *reason = "the importer's answer is malformed";
    return false;
  }
  out->resize(count);
  for (ImportedMeshNode& node : *out) {
    if (!ReadMesh(&r, &node)) {
      out->clear();
      *reason = "the importer's answer is malformed";
      return false;
    }
  }
  return true;
}

// An importing child started ahead of need (it waits for its file), and whether to keep one.
ChildProcess* spare = nullptr;
bool keepSpare = false;

}  // namespace

void StartModelImporter() {
  keepSpare = true;
  if (spare != nullptr) return;
  spare = new ChildProcess();
  std::string ignored;
  if (!spare->Start(ChildRole::kModelImport, &ignored)) {
    delete spare;
    spare = nullptr;
  }
}

ImportedMeshNode::ImportedMeshNode() = default;
ImportedMeshNode::~ImportedMeshNode() = default;
ImportedMeshNode::ImportedMeshNode(ImportedMeshNode&&) noexcept = default;
ImportedMeshNode& ImportedMeshNode::operator=(ImportedMeshNode&&) noexcept = default;

bool ImportModelInChild(const std::vector<unsigned char>& bytes,
                        std::vector<ImportedMeshNode>* out, std::string* reason) {
  out->clear();
  std::string why;
  // The spare started ahead of need, or a new child.
  std::unique_ptr<ChildProcess> started(spare);
  spare = nullptr;
  if (started == nullptr) {
    started.reset(new ChildProcess());
    if (!started->Start(ChildRole::kModelImport, &why)) {
      *reason = why;
      return false;
    }
  }
  ChildProcess& child = *started;
  const std::uint64_t size = bytes.size();
  std::vector<unsigned char> reply;
  const bool exchanged = child.Send(&size, sizeof size) && child.Send(bytes.data(), bytes.size()) &&
                         child.ReceiveAll(&reply, kMaxImportedModelBytes, kImportTimeoutMs);
  const std::string ending = child.Finish();
  if (keepSpare) StartModelImporter();  // the next model's importer starts while this one is read
  if (!ending.empty() || !exchanged) {
    *reason = "the importer failed on it: " + (ending.empty() ? "no answer" : ending);
    return false;
  }
  return ReadReply(reply, out, reason);
}

int RunModelImportChild() {
  std::uint64_t size = 0;
  if (!ReadFromParent(&size, sizeof size) || size > (std::uint64_t{1} << 32)) return 1;
  std::vector<unsigned char> file(static_cast<std::size_t>(size));
  if (!ReadFromParent(file.data(), file.size())) return 1;
  Writer writer;
  LimitChild(kImportCpuSeconds, kImportExtraBytes + kImportStackBytes);
  bool complete = false;  // stays false when the import throws half-way through the answer
  RunOnLargeStack(
      [&] {
        ImportAndWrite(file, &writer);
        complete = true;
      },
      kImportStackBytes);
  if (!complete) return 1;
  return WriteToParent(writer.bytes.data(), writer.bytes.size()) ? 0 : 1;
}
