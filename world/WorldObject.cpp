// WorldObject base behaviour: per-frame update of particles and path progress, particle
// drawing, asteroid deflection on overlap, moving and rotating, Bezier paths, bounding spheres.
#include "world/WorldObject.h"

#include <cstring>

#include "engine/Model.h"
#include "engine/ParticleSystem.h"
#include "engine/Quaternion.h"
#include "shell/Timer.h"
#include "world/BoundingSphere.h"
#include "world/CollisionGrid.h"

namespace {

void SetIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

WorldObject::WorldObject()
    : model(nullptr),
      position(0.0f, 0.0f, 0.0f),
      direction(0.0f, 0.0f, 0.0f),
      speed(0.0f),
      boundCenter(0.0f, 0.0f, 0.0f),
      boundRadius(0.0f),
      vertexShader(0),
      fragmentShader(0),
      particleCursor(particleSystems.end()),
      drawPath(false),
      pathProgress(0.0f),
      segmentParameter(0.0f),
      segmentIndex(0),
      worldObjects(nullptr),
      world(nullptr),
      name(""),
      active(true),
      useVBO(true),
      collisionGrid(nullptr),
      collisionCell(0) {
  SetIdentity(orientation);
  SetIdentity(viewMatrix);
}

WorldObject::~WorldObject() {
  if (collisionGrid != nullptr) collisionGrid->Forget(this);
}

bool WorldObject::Touches(const WorldObject* other, float extraRadius) const {
  return SpheresIntersect(other->boundCenter.x, other->boundCenter.y, other->boundCenter.z,
                          other->boundRadius, boundCenter.x, boundCenter.y, boundCenter.z,
                          boundRadius + extraRadius);
}

void WorldObject::Update() {
  if (!active) return;

  glGetFloatv(GL_MODELVIEW_MATRIX, viewMatrix);

  const double frameSeconds = Timer::Instance()->frameSeconds;
  for (particleCursor = particleSystems.begin(); particleCursor != particleSystems.end();
       ++particleCursor) {
    particleCursor->second->Update(static_cast<float>(frameSeconds));
  }

  if (path.empty()) return;
  if (drawPath) DrawPath();
  if (segmentParameter >= 1.0f) {
    segmentIndex += 4;
    segmentParameter = 0.0f;
  }
  if (pathProgress >= 1.0f) {
    pathProgress = 0.0f;
    segmentIndex = 0;
    segmentParameter = 0.0f;
  }
  segmentParameter = static_cast<float>(segmentParameter + frameSeconds * 15.0 * speed);
  // A path of fewer than four points has no whole segment: its progress stays at 0 rather
  // than dividing by zero.
  const int segments = static_cast<int>(path.size() * 0.25);
  if (segments > 0) {
    pathProgress = static_cast<float>(segmentIndex / 4) / segments + segmentParameter / segments;
  }
}

void WorldObject::Draw() {
  if (!active) return;

  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_DST_ALPHA, GL_ONE);
  for (particleCursor = particleSystems.begin(); particleCursor != particleSystems.end();
       ++particleCursor) {
    particleCursor->second->Render();
  }
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

void WorldObject::DrawWithEnvironmentMap(GLuint /*cubeMap*/) { WorldObject::Draw(); }

void WorldObject::DrawForPortal() {
  if (active) Draw();
}

void WorldObject::Collide(const WorldObjectMap& objects) {
  if (!active) return;
  CollisionGrid* grid = CollisionGrid::current;
  if (grid != nullptr && grid->Serves(objects)) {
    CollideNearby(objects, *grid);
    return;
  }

  for (WorldObjectMap::const_iterator it = objects.begin(); it != objects.end(); ++it) {
    const char* key = it->first;
    WorldObject* other = it->second;
    // The cheap sphere test first: the name comparison is needed only for overlapping pairs.
    if (!Touches(other)) {
      continue;
    }
    if (std::strcmp(name, key) == 0) continue;
    if (std::strstr(name, "Asteroid") != nullptr && std::strstr(key, "Asteroid") != nullptr) {
      const Vector3 sum(direction.x + other->direction.x, direction.y + other->direction.y,
                        direction.z + other->direction.z);
      speed = speed * Sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
      RandomUnitVector(direction);
      Translate(direction.x * speed, direction.y * speed, direction.z * speed);
    }
  }
}

// Only an entry whose key names an asteroid can deflect, and only an object whose name names
// one: the grid holds exactly those entries, and hands out the ones near this sphere in the
// map's order. A deflection moves this object, so the search starts again from the new place
// with the entries after the one that deflected it, as the plain walk would go on.
void WorldObject::CollideNearby(const WorldObjectMap& objects, const CollisionGrid& grid) {
  if (std::strstr(name, "Asteroid") == nullptr) return;
  static std::vector<CollisionGrid::Entry> nearby;  // reused: no allocation per call
  const char* after = nullptr;
  for (;;) {
    grid.Nearby(*this, after, &nearby);
    bool deflected = false;
    for (const CollisionGrid::Entry& entry : nearby) {
      after = entry.key;
      WorldObject* other = entry.object;
      if (!Touches(other)) continue;
      if (std::strcmp(name, entry.key) == 0) continue;
      // A member taken out of the map without being destroyed is no longer met by the walk.
      WorldObjectMap::const_iterator found = objects.find(entry.key);
      if (found == objects.end() || found->second != other) continue;
      const Vector3 sum(direction.x + other->direction.x, direction.y + other->direction.y,
                        direction.z + other->direction.z);
      speed = speed * Sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
      RandomUnitVector(direction);
      Translate(direction.x * speed, direction.y * speed, direction.z * speed);
      deflected = true;
      break;
    }
    if (!deflected) return;
  }
}

bool WorldObject::UsesEnvironmentMap() { return false; }

void WorldObject::Translate(float dx, float dy, float dz) {
  position.x += dx;
  position.y += dy;
  position.z += dz;
  boundCenter.x += dx;
  boundCenter.y += dy;
  boundCenter.z += dz;
  if (collisionGrid != nullptr) collisionGrid->Moved(this);
  for (particleCursor = particleSystems.begin(); particleCursor != particleSystems.end();
       ++particleCursor) {
    particleCursor->second->position = position;
  }
}

void WorldObject::Rotate(float degrees, float axisX, float axisY, float axisZ) {
  Quaternion q;
  q.FromAxisAngle(Vector3(axisX, axisY, axisZ), degrees);
  float r[16];
  q.ToMatrix(r);

  float product[16];
  MultiplyMatrix(product, r, orientation);
  std::memcpy(orientation, product, sizeof(orientation));

  const Vector3 d = direction;
  direction.x = r[0] * d.x + r[4] * d.y + r[8] * d.z;
  direction.y = r[1] * d.x + r[5] * d.y + r[9] * d.z;
  direction.z = r[2] * d.x + r[6] * d.y + r[10] * d.z;
}

void WorldObject::SetPath(std::vector<Vector3> points) { path = std::move(points); }

void WorldObject::DrawPath() {
  glLineWidth(1.5f);
  glPushAttrib(GL_ENABLE_BIT);
  glPushAttrib(GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3ub(255, 0, 0);
  glBegin(GL_LINE_STRIP);
  const int segments = static_cast<int>(path.size() * 0.25);
  for (int k = 0; k < segments; ++k) {
    for (float t = 0.0f; t <= 1.04f; t += 0.04f) {
      const Vector3 p = Bezier(path[4 * k], path[4 * k + 1], path[4 * k + 2], path[4 * k + 3], t);
      glVertex3f(p.x, p.y, p.z);
    }
  }
  glEnd();
  glPopAttrib();
  glPopAttrib();
}

void WorldObject::AddParticleSystem(const char* systemName, ParticleSystem* system) {
  particleSystems.insert(ParticleSystemMap::value_type(systemName, system));
}

void WorldObject::ComputeBoundingSphere() {
  if (model == nullptr) return;

  std::vector<Vector3> points;
  for (const auto& entry : model->meshes) {
    const Mesh* mesh = entry.second;
    if (mesh == nullptr || mesh->vertices == nullptr) continue;
    for (int i = 0; i < mesh->vertexCount; ++i) {
      points.push_back(
          Vector3(mesh->vertices[3 * i], mesh->vertices[3 * i + 1], mesh->vertices[3 * i + 2]));
    }
  }
  // Without vertices the sphere keeps its values (radius 0 from the constructor never collides).
  if (points.empty()) return;
  BoundingSphere::Compute(boundCenter, boundRadius, points);
}

Vector3 Bezier(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  const float u = 1.0f - t;
  const float b0 = u * u * u;
  const float b1 = 3.0f * t * u * u;
  const float b2 = 3.0f * t * t * u;
  const float b3 = t * t * t;
  return Vector3(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                 b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                 b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z);
}

bool SpheresIntersect(float x1, float y1, float z1, float r1,
                      float x2, float y2, float z2, float r2) {
  if (r1 == 0.0f || r2 == 0.0f) return false;
  const float dx = x1 - x2;
  const float dy = y1 - y2;
  const float dz = z1 - z2;
  const float sum = r1 + r2;
  return dx * dx + dy * dy + dz * dz <= sum * sum;
}
