// Broad phase of the asteroid collisions: a uniform grid over the objects whose key names an
// asteroid, kept current as they move, so that an asteroid's Collide tests only its neighbours.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "world/WorldObject.h"

class CollisionGrid {
 public:
  struct Entry {
    const char* key;
    WorldObject* object;
  };

  CollisionGrid() = default;
  ~CollisionGrid();  // forgets its members (Clear)
  CollisionGrid(const CollisionGrid&) = delete;
  CollisionGrid& operator=(const CollisionGrid&) = delete;

  // Enters every entry of `objects` whose key contains "Asteroid"; from then on the grid answers
  // for that map (Serves) and follows its members through Moved and Forget, until Clear.
  void Build(const WorldObjectMap& objects);
  // Forgets every member and the map.
  void Clear();
  bool Serves(const WorldObjectMap& objects) const { return map_ == &objects; }
  // A member's bounding sphere changed (WorldObject::Translate): files it under its new cell.
  void Moved(WorldObject* object);
  // A member is going away (its destructor): takes it out.
  void Forget(WorldObject* object);
  // The members whose spheres may overlap `object`'s, with keys after `after` in the map's order
  // (all when null), sorted in the map's order. Never leaves out a member that overlaps.
  void Nearby(const WorldObject& object, const char* after, std::vector<Entry>* out) const;

  // The grid of the World::Update walk in progress, or null: the base Collide uses it.
  static CollisionGrid* current;

 private:
  int64_t CellOf(const WorldObject& object) const;
  void Insert(const Entry& entry);
  void AppendCell(int64_t cell, const char* after, std::vector<Entry>* out) const;

  const WorldObjectMap* map_ = nullptr;
  float cellSize_ = 1.0f;
  float maxRadius_ = 0.0f;  // largest |boundRadius| of a member since Build
  int members_ = 0;
  // Cell key to its members. Emptied cells are kept for reuse and dropped when they pile up.
  std::unordered_map<int64_t, std::vector<Entry>> cells_;
};
