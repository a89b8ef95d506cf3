// WorldObject: base class of every object the World holds under a name (placement, bounding
// sphere, model, named particle systems, Bezier path), plus the sphere-overlap test and Bezier.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <vector>

#include "engine/Vector3.h"

class Model;
class ParticleSystem;
class CollisionGrid;
class World;
class WorldObject;

// The World's object map: names keyed by the address of the string (not its text).
typedef std::map<const char*, WorldObject*> WorldObjectMap;
// An object's particle systems, keyed by the address of the name constant.
typedef std::map<const char*, ParticleSystem*> ParticleSystemMap;

class WorldObject {
 public:
  WorldObject();
  // Frees the path and the map entries; not the particle systems, the model or the name.
  virtual ~WorldObject();

  // The eight operations through which the World drives every object, in this order.
  virtual void Init() = 0;
  // Captures the modelview matrix, advances the particle systems and the path progress.
  virtual void Update();
  // Draws the particle systems (depth writes off, additive blending).
  virtual void Draw();
  // Same as Draw; the cube map is not used by the base.
  virtual void DrawWithEnvironmentMap(GLuint cubeMap);
  // Draw through dynamic dispatch when active.
  virtual void DrawForPortal();
  virtual void Release() = 0;
  // Sees the World's object map (it never inserts or erases); the base deflects overlapping
  // asteroids.
  virtual void Collide(const WorldObjectMap& objects);
  virtual bool UsesEnvironmentMap();

  // Moves position, bounding centre and the particle emitters (placed at the new position).
  void Translate(float dx, float dy, float dz);
  // Turns the orientation in the object's frame and the direction in the world frame (degrees).
  void Rotate(float degrees, float axisX, float axisY, float axisZ);
  // The path becomes the given cubic Bezier control points (four per segment).
  void SetPath(std::vector<Vector3> points);
  // Draws the path as one red line strip, 26 vertices per whole segment.
  void DrawPath();
  // Enters the system under the name pointer; an existing entry for that pointer is kept.
  // The object does not own the system.
  void AddParticleSystem(const char* name, ParticleSystem* system);
  // Bounding sphere of the model's vertices in model coordinates; unchanged without a model
  // or without vertices.
  void ComputeBoundingSphere();
  // The collision test of every object: does `other`'s bounding sphere overlap this one's,
  // widened by extraRadius (world units)?
  bool Touches(const WorldObject* other, float extraRadius = 0.0f) const;

  // Update of a class that keeps the base behaviour.
  void ForwardUpdate() { WorldObject::Update(); }
  // Release of a class that holds nothing outside itself.
  void EmptyRelease() {}

  Model* model;                    // from the ModelCache, not owned
  Vector3 position;                // world units
  float orientation[16];           // column-major rotation matrix
  Vector3 direction;               // flight direction, not normalised by the base
  float speed;                     // world units per (frame seconds x 15)
  Vector3 boundCenter;             // bounding sphere centre, world coordinates
  float boundRadius;               // 0 never collides
  GLuint vertexShader;
  GLuint fragmentShader;
  ParticleSystemMap particleSystems;
  ParticleSystemMap::iterator particleCursor;
  std::vector<Vector3> path;       // control points 4k..4k+3 form segment k
  bool drawPath;                   // Update draws the path when set
  float pathProgress;              // 0 to 1 over the whole path
  float segmentParameter;          // 0 to 1 within the current segment
  int segmentIndex;                // first control point of the current segment
  WorldObjectMap* worldObjects;    // the World's object map (set by the World)
  World* world;                    // the World (set by the World)
  const char* name;                // not owned
  bool active;                     // false: no update, drawing or base collision
  bool useVBO;                     // draw meshes from their buffer objects when they have them
  float viewMatrix[16];            // modelview captured by the last Update, column-major
  CollisionGrid* collisionGrid;    // the broad phase that holds this object, or null
  int64_t collisionCell;           // its cell there

 private:
  // The base Collide through the broad phase: the same tests in the same order, skipping the
  // entries that cannot deflect.
  void CollideNearby(const WorldObjectMap& objects, const CollisionGrid& grid);
};

// Cubic Bezier point at t (not clamped), per component in single precision.
Vector3 Bezier(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t);

// True when the spheres overlap or touch; false whenever a radius is exactly 0.
bool SpheresIntersect(float x1, float y1, float z1, float r1,
                      float x2, float y2, float z2, float r2);
