// Model cache: model file-name string (by its address) to the one loaded Model.
#pragma once

#include <map>

class Model;

class ModelCache {
 public:
  // Creates the cache behind `modelCache` when it is null. Call before every use.
  static void Create();

  // The model cached for this very string object (looked up by ADDRESS, not text), else a
  // newly loaded one, cached even when loading fails (then without meshes). On a hit scale
  // is ignored: the first request's scale holds. The cache owns the model.
  Model* GetModel(const char* fileName, float scale);

  // Drops the entry for this string object without destroying its Model; returns 0 or 1.
  int Forget(const char* fileName);

  // When the cache exists: destroys every cached Model and empties the map (the cache stays).
  static void ClearAll();

  std::map<const char*, Model*> models;  // ordered by file-name address
  std::map<const char*, Model*>::iterator cursor;
};

extern ModelCache* modelCache;
