// Bounding sphere of a point list: the sphere through the most distant pair of axis-extreme
// points, grown over those six points (other points of the list may lie outside it).
#include "world/BoundingSphere.h"

namespace {

// Finds a small sphere in linear time by looking at few points closely. Compute is the entry: it
// reduces the list to the lowest and highest point on each axis, lets FromPair build a starting
// sphere from those six, and has Grow widen it for each. The functions share no state; the sphere
// and the indices travel through references, so a step that writes nothing leaves the caller's old
// values in place.
constexpr float kLargestFloat = 3.4028235e38f;

Vector3 Difference(const Vector3& a, const Vector3& b) {
  return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void BoundingSphere::ExtremePoints(Vector3 direction, const std::vector<Vector3>& points,
                                   unsigned int& minIndex, unsigned int& maxIndex) {
  // The starting values lie beyond ordinary projections, so the first point sets both indices. The
  // direction need not have unit length, since scaling it keeps the order.
  float minProjection = kLargestFloat;
  float maxProjection = -kLargestFloat;
  for (unsigned int i = 0; i < points.size(); ++i) {
    const Vector3& p = points[i];
    const float projection = p.y * direction.y + p.x * direction.x + p.z * direction.z;
    if (projection < minProjection) {
      minProjection = projection;
      minIndex = i;
    }
    if (projection > maxProjection) {
      maxProjection = projection;
      maxIndex = i;
    }
  }
}

void BoundingSphere::MostDistantPair(const std::vector<Vector3>& points, unsigned int& first,
                                     unsigned int& second) {
  unsigned int minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  first = 0;
  second = 0;
  if (points.empty()) return;
  for (unsigned int i = 0; i < points.size(); ++i) {
    const Vector3& p = points[i];
    if (p.x < points[minX].x) minX = i;
    if (p.x > points[maxX].x) maxX = i;
    if (p.y < points[minY].y) minY = i;
    if (p.y > points[maxY].y) maxY = i;
    if (p.z < points[minZ].z) minZ = i;
    if (p.z > points[maxZ].z) maxZ = i;
  }
  const Vector3 dx = Difference(points[maxX], points[minX]);
  const Vector3 dy = Difference(points[maxY], points[minY]);
  const Vector3 dz = Difference(points[maxZ], points[minZ]);
  // Squared length of the whole vector between the two points, not just its x part: from (0, 0, 0)
  // to (3, 4, 0) it is 25, not 9. Squares compare like lengths and save the roots.
  const float spanX = Dot(dx, dx);
  const float spanY = Dot(dy, dy);
  const float spanZ = Dot(dz, dz);
  first = minX;
  second = maxX;
  // Strict tests: the x pair stays unless one other axis beats both of its rivals.
  if (spanY > spanX && spanY > spanZ) {
    first = minY;
    second = maxY;
  }
  if (spanZ > spanX && spanZ > spanY) {
    first = minZ;
    second = maxZ;
  }
}

void BoundingSphere::FromPair(Vector3& center, float& radius, const std::vector<Vector3>& points) {
  if (points.empty()) return;
  unsigned int a = 0, b = 0;
  MostDistantPair(points, a, b);
  center = Vector3((points[a].x + points[b].x) * 0.5f, (points[a].y + points[b].y) * 0.5f,
                   (points[a].z + points[b].z) * 0.5f);
  // Half the pair's distance; a single point or identical points give radius 0.
  const Vector3 d = Difference(points[b], center);
  radius = Sqrt(Dot(d, d));
}

void BoundingSphere::Grow(Vector3& center, float& radius, Vector3 point) {
  const Vector3 d = Difference(point, center);
  const float distanceSquared = Dot(d, d);
  // Also guards the division below: distance is above zero whenever this holds, even for radius 0.
  if (distanceSquared > radius * radius) {
    const float distance = Sqrt(distanceSquared);
    const float newRadius = (radius + distance) * 0.5f;
    // With radius 2 and a point 6 away, the new radius is 4 and k is 1/3, so the centre moves 2
    // towards the point. The far side of the old sphere stays on the surface.
    const float k = (newRadius - radius) / distance;
    radius = newRadius;
    center = Vector3(center.x + d.x * k, center.y + d.y * k, center.z + d.z * k);
  }
}

void BoundingSphere::Compute(Vector3& center, float& radius, const std::vector<Vector3>& points) {
  // An empty list has no extreme points: the sphere stays as it was.
  if (points.empty()) return;

  static const Vector3 kAxes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
                                   Vector3(0.0f, 0.0f, 1.0f)};
  std::vector<Vector3> extremes;
  unsigned int minIndex = 0, maxIndex = 0;
  for (const Vector3& axis : kAxes) {
    ExtremePoints(axis, points, minIndex, maxIndex);
    extremes.push_back(points[minIndex]);
    extremes.push_back(points[maxIndex]);
  }
  FromPair(center, radius, extremes);
  // One pass is enough, because each grown sphere contains the one before it.
  for (const Vector3& p : extremes) Grow(center, radius, p);
}
