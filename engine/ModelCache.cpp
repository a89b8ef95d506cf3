// Model cache: one loaded Model per file-name string object, shared by every user of it.
#include "engine/ModelCache.h"

#include <cmath>

#include "engine/Model.h"

ModelCache* modelCache = nullptr;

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

void ModelCache::Create() {
  if (modelCache == nullptr) {
    modelCache = new ModelCache();
    modelCache->cursor = modelCache->models.end();
  }
}

Model* ModelCache::GetModel(const char* fileName, float scale) {
  cursor = models.find(fileName);
  if (cursor != models.end()) return cursor->second;
  // The entry exists even when the file cannot be read: the model then has no meshes.
  Model* model = new Model();
  models[fileName] = model;
  model->Load(fileName, scale);
  reaches[model] = FarthestVertexDistance(model);
  return model;
}

int ModelCache::Forget(const char* fileName) {
  const std::map<const char*, Model*>::iterator entry = models.find(fileName);
  if (entry == models.end()) return 0;
  reaches.erase(entry->second);
  models.erase(entry);
  return 1;
}

float ModelCache::Reach(const Model* model) const {
  const std::map<const Model*, float>::const_iterator entry = reaches.find(model);
  return entry != reaches.end() ? entry->second : FarthestVertexDistance(model);
}

void ModelCache::ClearAll() {
  if (modelCache == nullptr) return;
  for (modelCache->cursor = modelCache->models.begin(); modelCache->cursor != modelCache->models.end();
       ++modelCache->cursor) {
    delete modelCache->cursor->second;
  }
  modelCache->models.clear();
  modelCache->reaches.clear();
  modelCache->cursor = modelCache->models.end();
}
