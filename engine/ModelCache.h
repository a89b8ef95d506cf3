// Model cache: model file-name string (by its address) to the one loaded Model.
#pragma once

#include <map>

class Model;

// How far a model reaches from its own origin: the largest distance of any mesh vertex, in model
// units (the model's scale applied). 0 for a null model or one without vertices.
float FarthestVertexDistance(const Model* model);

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

  // FarthestVertexDistance of the model: worked out once when the cache loads it, afresh on
  // every call for a model that the cache does not hold (forgotten, or made elsewhere).
  float Reach(const Model* model) const;

  // When the cache exists: destroys every cached Model and empties the map (the cache stays).
  static void ClearAll();

  std::map<const char*, Model*> models;  // ordered by file-name address
  std::map<const char*, Model*>::iterator cursor;
  // FarthestVertexDistance of each model the cache holds; an entry goes with its model.
  std::map<const Model*, float> reaches;
};

extern ModelCache* modelCache;
