// Model cache: one loaded Model per file-name string object, shared by every user of it.
#include "engine/ModelCache.h"

#include "engine/Model.h"

ModelCache* modelCache = nullptr;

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
  return model;
}

int ModelCache::Forget(const char* fileName) { return static_cast<int>(models.erase(fileName)); }

void ModelCache::ClearAll() {
  if (modelCache == nullptr) return;
  for (modelCache->cursor = modelCache->models.begin(); modelCache->cursor != modelCache->models.end();
       ++modelCache->cursor) {
    delete modelCache->cursor->second;
  }
  modelCache->models.clear();
  modelCache->cursor = modelCache->models.end();
}
