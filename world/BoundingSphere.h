// Bounding sphere of a point list: a first sphere through the most distant pair of axis-extreme
// points, grown over the six axis-extreme points.
#pragma once

#include <vector>

#include "engine/Vector3.h"

// Stateless steps; a sphere is written through its centre and radius.
class BoundingSphere {
 public:
  // Writes the sphere of the points; an empty list leaves the sphere unchanged.
  static void Compute(Vector3& center, float& radius, const std::vector<Vector3>& points);
  // Indices of the smallest and largest projection on the direction (first wins on ties);
  // an index is written only when a point improves on it, so an empty list writes neither.
  static void ExtremePoints(Vector3 direction, const std::vector<Vector3>& points,
                            unsigned int& minIndex, unsigned int& maxIndex);
  // The two ends (minimum, maximum) of the widest axis span; ties favour x, then y.
  // Both indices are 0 for an empty list.
  static void MostDistantPair(const std::vector<Vector3>& points, unsigned int& first,
                              unsigned int& second);
  // The sphere through the most distant pair; an empty list leaves the sphere unchanged.
  static void FromPair(Vector3& center, float& radius, const std::vector<Vector3>& points);
  // Grows the sphere to the smallest one holding it and the point; a point on it changes nothing.
  static void Grow(Vector3& center, float& radius, Vector3 point);
};
