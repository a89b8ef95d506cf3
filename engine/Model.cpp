// Model loading through Assimp: the mesh nodes under the scene's first top-level node become
// Meshes with scaled, indexed vertex arrays, a texture and buffer objects; and the mesh drawing.
#include "engine/Model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "untrusted/ConsoleText.h"
#include "untrusted/FbxCheck.h"
#include "untrusted/ModelImport.h"
#include "untrusted/SafeFile.h"
#include "untrusted/HelperProcess.h"
#include "engine/TextureManager.h"

std::string TextureFileName(const char* stored) {
  if (stored == nullptr) return std::string();
  std::string name(stored);
  // Only the last part counts: folders (either separator) and drive letters are dropped.
  const std::size_t cut = name.find_last_of("/\\:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

Mesh::Mesh(const ImportedMesh* imported, const char* directory, float meshScale)
    : scale(meshScale) {
  if (imported != nullptr) Load(*imported, directory);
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

void Mesh::Load(const ImportedMesh& imported, const char* directory) {
  // Control points: the importer's vertices after identical-vertex joining, scaled.
  vertexCount = static_cast<int>(imported.vertices.size() / 3);
  vertices = new float[3 * vertexCount];
  for (int k = 0; k < 3 * vertexCount; ++k) vertices[k] = imported.vertices[k] * scale;

  if (imported.normals.size() == 3 * static_cast<std::size_t>(vertexCount) && vertexCount > 0) {
    normals = new float[3 * vertexCount];
    std::memcpy(normals, imported.normals.data(), sizeof(float) * 3 * vertexCount);
    normalCount = vertexCount;
  }

  // Polygon-vertex indices, polygon after polygon: the importer has already split mixed
  // polygons into triangles and left out any corner past the vertices.
  isTriangleMesh = !imported.quads;
  indexCount = static_cast<int>(imported.indices.size());
  indices = new int[indexCount > 0 ? indexCount : 1];
  if (indexCount > 0) std::memcpy(indices, imported.indices.data(), sizeof(int) * indexCount);

  // One texture coordinate per control point. A mesh without any gets (0, 0) for every point,
  // so drawing never reads past the array.
  uvCount = vertexCount;
  uvs = new float[2 * (vertexCount > 0 ? vertexCount : 1)]();
  if (imported.uvs.size() == 2 * static_cast<std::size_t>(vertexCount) && vertexCount > 0) {
    std::memcpy(uvs, imported.uvs.data(), sizeof(float) * 2 * vertexCount);
  }

  // The last diffuse texture of the mesh's material, by its file name, in the model's folder.
  const std::string fileName = TextureFileName(imported.texture.c_str());
  if (!fileName.empty()) {
    std::string file = std::string(directory != nullptr ? directory : "") + fileName;
    texture = static_cast<GLuint>(TextureManager::Instance()->LoadTexture(file.c_str(), -1));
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
  std::vector<ImportedMesh> imported;
  std::string reason;
  if (!ReadRegularFile(path, kFbxMaxFileBytes, &bytes, &reason) ||
      !CheckFbx(bytes.data(), bytes.size(), &reason)) {
    ReportRefused("Model", path, reason);
    return false;
  }
  const HelperResult import = ImportModelInChild(bytes, &imported, &reason);
  if (!import) {
    // Left out for a fault of the machine, the model goes unseen; its one line names no file.
    if (!import.MachinesFault()) ReportRefused("Model", path, reason);
    return false;
  }
  std::vector<unsigned char>().swap(bytes);

  std::string directory(path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);

  for (ImportedMesh& mesh : imported) {
    char* nameCopy = new char[mesh.name.size() + 1];
    std::memcpy(nameCopy, mesh.name.c_str(), mesh.name.size() + 1);
    meshes[nameCopy] = new Mesh(&mesh, directory.c_str(), scale);
    mesh = ImportedMesh();  // its arrays now live in the Mesh: the game holds them once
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
