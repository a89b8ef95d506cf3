// Model loading through Assimp: the mesh nodes under the scene's first top-level node become
// Meshes with scaled, indexed vertex arrays, a texture and buffer objects; and the mesh drawing.
#include "engine/Model.h"

#include <assimp/material.h>
#include <assimp/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ConsoleText.h"
#include "engine/FbxCheck.h"
#include "engine/ModelImport.h"
#include "engine/SafeFile.h"
#include "engine/TextureManager.h"

namespace {

// How a mesh's polygons are to be drawn.
enum class FaceKind { kTriangles, kQuads, kMixed };

FaceKind ClassifyFaces(const aiMesh* mesh) {
  bool allTriangles = true;
  bool allQuads = true;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    unsigned n = mesh->mFaces[f].mNumIndices;
    if (n != 3) allTriangles = false;
    if (n != 4) allQuads = false;
  }
  if (allTriangles) return FaceKind::kTriangles;  // also a mesh without polygons
  if (allQuads) return FaceKind::kQuads;
  return FaceKind::kMixed;
}

}  // namespace

std::string TextureFileName(const char* stored) {
  if (stored == nullptr) return std::string();
  std::string name(stored);
  // Only the last part counts: folders (either separator) and drive letters are dropped.
  const std::size_t cut = name.find_last_of("/\\:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

Mesh::Mesh(const aiMesh* kitMesh, const aiMaterial* material, const char* directory,
           float meshScale)
    : scale(meshScale) {
  if (kitMesh != nullptr) {
    isTriangleMesh = ClassifyFaces(kitMesh) != FaceKind::kQuads;
    Load(kitMesh, material, directory);
  }
  CreateVBOs();
}

Mesh::~Mesh() {
  if (hasVBO && glDeleteBuffersARB != nullptr) {
    GLuint buffers[3] = {vboVertices, vboUVs, vboIndices};
    glDeleteBuffersARB(3, buffers);
  }
  delete[] vertices;
  delete[] uvs;
  delete[] indices;
  delete[] normals;
}

void Mesh::Load(const aiMesh* kitMesh, const aiMaterial* material, const char* directory) {
  // Control points: Assimp's vertices after identical-vertex joining, scaled.
  vertexCount = static_cast<int>(kitMesh->mNumVertices);
  vertices = new float[3 * vertexCount];
  for (int k = 0; k < vertexCount; ++k) {
    const aiVector3D& p = kitMesh->mVertices[k];
    vertices[3 * k] = static_cast<float>(p.x) * scale;
    vertices[3 * k + 1] = static_cast<float>(p.y) * scale;
    vertices[3 * k + 2] = static_cast<float>(p.z) * scale;
  }

  if (kitMesh->HasNormals()) {
    normals = new float[3 * vertexCount];
    for (int k = 0; k < vertexCount; ++k) {
      normals[3 * k] = kitMesh->mNormals[k].x;
      normals[3 * k + 1] = kitMesh->mNormals[k].y;
      normals[3 * k + 2] = kitMesh->mNormals[k].z;
    }
    normalCount = vertexCount;
  }

  // Polygon-vertex indices, polygon after polygon. Pure triangle and pure quad meshes keep
  // their polygons; a mesh that mixes polygon sizes would be drawn wrongly by either mode, so
  // its polygons are split into triangle fans and it is drawn as triangles.
  std::vector<int> list;
  const bool mixed = ClassifyFaces(kitMesh) == FaceKind::kMixed;
  for (unsigned f = 0; f < kitMesh->mNumFaces; ++f) {
    const aiFace& face = kitMesh->mFaces[f];
    bool inRange = true;  // a damaged file must not make drawing read past the vertices
    for (unsigned i = 0; i < face.mNumIndices; ++i) {
      inRange = inRange && face.mIndices[i] < kitMesh->mNumVertices;
    }
    if (!inRange) continue;
    if (!mixed) {
      for (unsigned i = 0; i < face.mNumIndices; ++i) {
        list.push_back(static_cast<int>(face.mIndices[i]));
      }
    } else {
      for (unsigned i = 1; i + 1 < face.mNumIndices; ++i) {  // points and lines drop out
        list.push_back(static_cast<int>(face.mIndices[0]));
        list.push_back(static_cast<int>(face.mIndices[i]));
        list.push_back(static_cast<int>(face.mIndices[i + 1]));
      }
    }
  }
  if (mixed) isTriangleMesh = true;
  indexCount = static_cast<int>(list.size());
  indices = new int[indexCount > 0 ? indexCount : 1];
  if (indexCount > 0) std::memcpy(indices, list.data(), sizeof(int) * list.size());

  // One texture coordinate per control point. A mesh without any gets (0, 0) for every point,
  // so drawing never reads past the array.
  uvCount = vertexCount;
  uvs = new float[2 * (vertexCount > 0 ? vertexCount : 1)]();
  if (kitMesh->HasTextureCoords(0)) {
    for (int k = 0; k < vertexCount; ++k) {
      uvs[2 * k] = kitMesh->mTextureCoords[0][k].x;
      uvs[2 * k + 1] = kitMesh->mTextureCoords[0][k].y;
    }
  }

  // The last diffuse texture of the mesh's material, by its file name, in the model's folder.
  if (material != nullptr) {
    unsigned count = material->GetTextureCount(aiTextureType_DIFFUSE);
    aiString name;
    if (count > 0 && material->GetTexture(aiTextureType_DIFFUSE, count - 1, &name) == AI_SUCCESS) {
      const std::string fileName = TextureFileName(name.C_Str());
      if (!fileName.empty()) {
        std::string file = std::string(directory != nullptr ? directory : "") + fileName;
        texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(file.c_str(), -1));
      }
    }
  }
}

void Mesh::CreateVBOs() {
  // Without a GL context (entry points not loaded) the mesh is drawn from its client arrays.
  if (glGenBuffersARB == nullptr || glBindBufferARB == nullptr || glBufferDataARB == nullptr) return;
  glGenBuffersARB(1, &vboVertices);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vboVertices);
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertexCount) * 12, vertices,
                  GL_STATIC_DRAW_ARB);
  glGenBuffersARB(1, &vboUVs);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vboUVs);
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(uvCount) * 8, uvs,
                  GL_STATIC_DRAW_ARB);
  glGenBuffersARB(1, &vboIndices);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, vboIndices);
  glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indexCount) * 4, indices,
                  GL_STATIC_DRAW_ARB);
  // Leave no buffer bound: later client-array drawing must see plain pointers.
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  hasVBO = true;
}

Model::Model() = default;

Model::~Model() {
  for (auto& entry : meshes) {
    delete entry.second;
    delete[] entry.first;
  }
  meshes.clear();
}

bool Model::Load(const char* path, float modelScale) {
  scale = modelScale;
  if (path == nullptr) return false;
  // The file is read here (regular files only, bounded) and its structure checked; the importer
  // then runs in a child process, so that no file can crash the game, hang it or take its memory.
  // Only the mesh nodes come back: no importer or scene stays alive in the game.
  std::vector<unsigned char> bytes;
  std::vector<ImportedMeshNode> nodes;
  std::string reason;
  if (!ReadRegularFile(path, kFbxMaxFileBytes, &bytes, &reason) ||
      !CheckFbx(bytes.data(), bytes.size(), &reason) ||
      !ImportModelInChild(bytes, &nodes, &reason)) {
    ReportRefused("Model", path, reason);
    return false;
  }

  std::string directory(path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);

  for (const ImportedMeshNode& node : nodes) {
    char* nameCopy = new char[node.name.size() + 1];
    std::memcpy(nameCopy, node.name.c_str(), node.name.size() + 1);
    meshes[nameCopy] = new Mesh(node.mesh.get(), node.material.get(), directory.c_str(), scale);
  }
  reach = FarthestVertexDistance(this);
  return true;
}

float FarthestVertexDistance(const Model* model) {
  if (model == nullptr) return 0.0f;
  float farthestSquared = 0.0f;
  for (const auto& entry : model->meshes) {
    const Mesh* mesh = entry.second;
    if (mesh->vertices == nullptr) continue;
    for (int i = 0; i < mesh->vertexCount; ++i) {
      const float* v = mesh->vertices + 3 * i;
      const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (squared > farthestSquared) farthestSquared = squared;
    }
  }
  return std::sqrt(farthestSquared);
}

void DrawModelMeshes(const Model* model, bool useVBO) {
  if (model == nullptr) return;
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const bool buffersAvailable = glBindBufferARB != nullptr;
  for (const auto& entry : model->meshes) {
    const Mesh* mesh = entry.second;
    glBindTexture(GL_TEXTURE_2D, mesh->texture);
    const GLenum mode = mesh->isTriangleMesh ? GL_TRIANGLES : GL_QUADS;
    if (mesh->hasVBO && useVBO) {
      glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->vboUVs);
      glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
      glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->vboVertices);
      glVertexPointer(3, GL_FLOAT, 0, nullptr);
      glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh->vboIndices);
      glDrawElements(mode, mesh->indexCount, GL_UNSIGNED_INT, nullptr);
    } else {
      if (buffersAvailable) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
      }
      glVertexPointer(3, GL_FLOAT, 0, mesh->vertices);
      glTexCoordPointer(2, GL_FLOAT, 0, mesh->uvs);
      glDrawElements(mode, mesh->indexCount, GL_UNSIGNED_INT, mesh->indices);
    }
  }
  // Leave no buffer bound, so that later client-array drawing elsewhere sees plain pointers.
  if (buffersAvailable) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
}
