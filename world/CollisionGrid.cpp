// Broad phase of the asteroid collisions: a uniform grid of the asteroids, kept current as they
// move, answering which asteroids may overlap a sphere, in the object map's order.
#include "world/CollisionGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CollisionGrid* CollisionGrid::current = nullptr;

namespace {

// Cells span +-2^20 per axis; farther or non-finite spheres share one cell that every query
// reads, so no pair is ever lost to the grid's range.
const int64_t kCellRange = int64_t(1) << 20;
const int64_t kEverywhere = INT64_MIN;

int64_t PackCell(int64_t x, int64_t y, int64_t z) {
  return ((x + kCellRange) << 42) | ((y + kCellRange) << 21) | (z + kCellRange);
}

bool Finite(const WorldObject& object) {
  return std::isfinite(object.boundCenter.x) && std::isfinite(object.boundCenter.y) &&
         std::isfinite(object.boundCenter.z) && std::isfinite(object.boundRadius);
}

// Cell coordinate of a value, or false when it lies outside the grid's range.
bool CellCoordinate(double value, double cellSize, int64_t* cell) {
  const double c = std::floor(value / cellSize);
  if (!(c > -static_cast<double>(kCellRange) && c < static_cast<double>(kCellRange - 1))) {
    return false;
  }
  *cell = static_cast<int64_t>(c);
  return true;
}

}  // namespace

CollisionGrid::~CollisionGrid() { Clear(); }

int64_t CollisionGrid::CellOf(const WorldObject& object) const {
  if (!Finite(object)) return kEverywhere;
  int64_t x, y, z;
  if (!CellCoordinate(object.boundCenter.x, cellSize_, &x) ||
      !CellCoordinate(object.boundCenter.y, cellSize_, &y) ||
      !CellCoordinate(object.boundCenter.z, cellSize_, &z)) {
    return kEverywhere;
  }
  return PackCell(x, y, z);
}

void CollisionGrid::Insert(const Entry& entry) {
  WorldObject* object = entry.object;
  const float radius = std::fabs(object->boundRadius);
  if (std::isfinite(radius)) maxRadius_ = std::max(maxRadius_, radius);
  // An object under two keys is entered twice, in one cell.
  if (object->collisionGrid != this) {
    object->collisionGrid = this;
    object->collisionCell = CellOf(*object);
  }
  cells_[object->collisionCell].push_back(entry);
  ++members_;
}

void CollisionGrid::Build(const WorldObjectMap& objects) {
  Clear();
  map_ = &objects;
  // The cell size follows the largest asteroid: a query then spans at most two cells a side.
  float largest = 0.0f;
  for (const auto& entry : objects) {
    if (entry.second == nullptr || std::strstr(entry.first, "Asteroid") == nullptr) continue;
    const float radius = std::fabs(entry.second->boundRadius);
    if (std::isfinite(radius)) largest = std::max(largest, radius);
  }
  cellSize_ = std::max(4.0f * largest, 1.0f);
  for (const auto& entry : objects) {
    if (entry.second == nullptr || std::strstr(entry.first, "Asteroid") == nullptr) continue;
    if (entry.second->collisionGrid != nullptr && entry.second->collisionGrid != this) {
      entry.second->collisionGrid->Forget(entry.second);  // another grid let go of it
    }
    Insert(Entry{entry.first, entry.second});
  }
}

void CollisionGrid::Clear() {
  for (auto& cell : cells_) {
    for (const Entry& entry : cell.second) entry.object->collisionGrid = nullptr;
    cell.second.clear();
  }
  if (cells_.size() > 1024) cells_.clear();
  map_ = nullptr;
  maxRadius_ = 0.0f;
  members_ = 0;
}

void CollisionGrid::Moved(WorldObject* object) {
  const float radius = std::fabs(object->boundRadius);
  if (std::isfinite(radius)) maxRadius_ = std::max(maxRadius_, radius);
  const int64_t cell = CellOf(*object);
  if (cell == object->collisionCell) return;
  std::vector<Entry>& from = cells_[object->collisionCell];
  std::vector<Entry>& to = cells_[cell];
  for (size_t i = 0; i < from.size();) {
    if (from[i].object == object) {
      to.push_back(from[i]);
      from[i] = from.back();
      from.pop_back();
    } else {
      ++i;
    }
  }
  object->collisionCell = cell;
}

void CollisionGrid::Forget(WorldObject* object) {
  std::vector<Entry>& cell = cells_[object->collisionCell];
  for (size_t i = 0; i < cell.size();) {
    if (cell[i].object == object) {
      cell[i] = cell.back();
      cell.pop_back();
      --members_;
    } else {
      ++i;
    }
  }
  object->collisionGrid = nullptr;
}

void CollisionGrid::AppendCell(int64_t cell, const char* after, std::vector<Entry>* out) const {
  auto found = cells_.find(cell);
  if (found == cells_.end()) return;
  const std::less<const char*> before;  // the order of WorldObjectMap
  for (const Entry& entry : found->second) {
    if (after == nullptr || before(after, entry.key)) out->push_back(entry);
  }
}

void CollisionGrid::Nearby(const WorldObject& object, const char* after,
                           std::vector<Entry>* out) const {
  out->clear();
  // A radius of exactly 0 never overlaps (SpheresIntersect).
  if (object.boundRadius == 0.0f || members_ == 0) return;
  bool everything = !Finite(object);
  int64_t lo[3], hi[3];
  if (!everything) {
    // The overlap test accepts |r1 + r2| <= |r1| + |r2|; the margin covers float rounding.
    const double reach =
        (std::fabs(static_cast<double>(object.boundRadius)) + maxRadius_) * (1.0 + 1e-4) + 1e-3;
    const double centre[3] = {object.boundCenter.x, object.boundCenter.y, object.boundCenter.z};
    double span = 1.0;
    for (int axis = 0; axis < 3 && !everything; ++axis) {
      everything = !CellCoordinate(centre[axis] - reach, cellSize_, &lo[axis]) ||
                   !CellCoordinate(centre[axis] + reach, cellSize_, &hi[axis]);
      if (!everything) span *= static_cast<double>(hi[axis] - lo[axis] + 1);
    }
    // A sphere wider than the filled cells: reading every cell is cheaper.
    if (span > static_cast<double>(cells_.size())) everything = true;
  }
  if (everything) {
    for (const auto& cell : cells_) AppendCell(cell.first, after, out);
  } else {
    for (int64_t x = lo[0]; x <= hi[0]; ++x) {
      for (int64_t y = lo[1]; y <= hi[1]; ++y) {
        for (int64_t z = lo[2]; z <= hi[2]; ++z) AppendCell(PackCell(x, y, z), after, out);
      }
    }
    AppendCell(kEverywhere, after, out);
  }
  std::sort(out->begin(), out->end(),
            [](const Entry& a, const Entry& b) { return std::less<const char*>()(a.key, b.key); });
}
