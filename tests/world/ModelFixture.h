// Test support: small models made in memory from a list of vertices, without a file.
#pragma once

#include <cstring>
#include <vector>

#include "engine/Model.h"
#include "engine/Vector3.h"

// A model of one mesh holding the given vertices (no polygons); the model owns mesh and name
// copy, the caller owns the model.
inline Model* ModelWithVertices(const std::vector<Vector3>& points) {
  Model* model = new Model;
  Mesh* mesh = new Mesh(nullptr, "", 1.0f);
  if (!points.empty()) {
    mesh->vertexCount = static_cast<int>(points.size());
    mesh->vertices = new float[3 * points.size()];
    for (size_t i = 0; i < points.size(); ++i) {
      mesh->vertices[3 * i] = points[i].x;
      mesh->vertices[3 * i + 1] = points[i].y;
      mesh->vertices[3 * i + 2] = points[i].z;
    }
  }
  char* meshName = new char[5];
  std::strcpy(meshName, "mesh");
  model->meshes[meshName] = mesh;
  model->reach = FarthestVertexDistance(model);  // as Model::Load sets it
  return model;
}
