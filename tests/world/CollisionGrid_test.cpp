// The asteroids' broad phase: the base Collide through the grid gives the same deflections, in
// the same order, as the plain walk over every entry, frame after frame on random fields.
#include "world/CollisionGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class Rock : public WorldObject {
 public:
  explicit Rock(const char* objectName) { name = objectName; }
  void Init() override {}
  void Release() override { EmptyRelease(); }
};

// Does in its Collide what the emitter and the ship do to other objects during the walk: moves
// every asteroid along its direction, pushes one, and takes one out of the map and destroys it.
class Stirrer : public Rock {
 public:
  Stirrer(const char* objectName, unsigned seed) : Rock(objectName), pick_(seed) {}
  void Collide(const WorldObjectMap& objects) override {
    WorldObjectMap& map = const_cast<WorldObjectMap&>(objects);
    std::vector<WorldObjectMap::iterator> rocks;
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->second != this && std::strstr(it->first, "Asteroid") != nullptr) rocks.push_back(it);
    }
    for (auto& it : rocks) {
      WorldObject* rock = it->second;
      rock->Translate(rock->direction.x * rock->speed, rock->direction.y * rock->speed,
                      rock->direction.z * rock->speed);
    }
    if (rocks.empty()) return;
    WorldObject* pushed = rocks[pick_() % rocks.size()]->second;
    pushed->Translate(30.0f, -20.0f, 10.0f);
    auto doomed = rocks[pick_() % rocks.size()];
    if (doomed->first != *cursor) {
      delete doomed->second;
      map.erase(doomed);
    }
  }
  const char** cursor = nullptr;  // the key being walked, never destroyed

 private:
  std::mt19937 pick_;
};

// One random field: asteroids crowded into a small box (many overlaps, chains of deflections),
// odd radii (0, negative, huge), spheres far away or not finite, entries that are not asteroids,
// and a stirrer. The keys are shared by both copies, so both maps walk in the same order.
struct Field {
  std::vector<std::unique_ptr<char[]>> names;
  std::vector<WorldObjectMap> maps{2};

  void Build(unsigned seed, int rocks) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> box(-150.0f, 150.0f), unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> radius(2.0f, 40.0f), speed(0.0f, 8.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < rocks + 4; ++i) {
      names.emplace_back(new char[50]);
      const char* kind = i == rocks ? "Enterprise" : i == rocks + 1 ? "Target"
                         : i == rocks + 2 ? "AsteroidEmitter" : "AsteroidEmitter-Asteroid";
      std::snprintf(names.back().get(), 50, "%s%d", kind, i);
    }
    // The stirrer sits among the rocks in the map's order.
    const int stirrerAt = static_cast<int>(random() % names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      Vector3 centre(box(random), box(random), box(random));
      float r = radius(random);
      const int odd = static_cast<int>(random() % 16);
      if (odd == 0) r = 0.0f;
      if (odd == 1) r = -r;
      if (odd == 2) r = 5000.0f;
      if (odd == 3) centre.x = 1e30f;
      if (odd == 4) centre.y = nan;
      if (odd == 5) centre.z = -inf;
      if (odd == 6) r = inf;
      const Vector3 direction(unit(random), unit(random), unit(random));
      const float s = speed(random);
      for (int copy = 0; copy < 2; ++copy) {
        const char* key = names[i].get();
        Rock* rock = static_cast<int>(i) == stirrerAt ? new Stirrer(key, seed) : new Rock(key);
        rock->Translate(centre.x, centre.y, centre.z);
        rock->boundRadius = r;
        rock->direction = direction;
        rock->speed = s;
        maps[copy][key] = rock;
      }
    }
  }
  ~Field() {
    for (WorldObjectMap& map : maps) {
      for (auto& entry : map) delete entry.second;
    }
  }
};

// One frame of the World's walk over the map: Collide for every entry, with or without a grid.
void Walk(WorldObjectMap& map, CollisionGrid* grid) {
  const char* key = nullptr;
  for (auto& entry : map) {
    if (Stirrer* stirrer = dynamic_cast<Stirrer*>(entry.second)) stirrer->cursor = &key;
  }
  if (grid != nullptr) grid->Build(map);
  CollisionGrid::current = grid;
  for (auto it = map.begin(); it != map.end(); ++it) {
    key = it->first;
    it->second->Collide(map);
  }
  CollisionGrid::current = nullptr;
  if (grid != nullptr) grid->Clear();
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Differences(const WorldObject& a, const WorldObject& b) {
  const float fa[] = {a.position.x, a.position.y, a.position.z, a.boundCenter.x, a.boundCenter.y,
                      a.boundCenter.z, a.direction.x, a.direction.y, a.direction.z, a.speed};
  const float fb[] = {b.position.x, b.position.y, b.position.z, b.boundCenter.x, b.boundCenter.y,
                      b.boundCenter.z, b.direction.x, b.direction.y, b.direction.z, b.speed};
  std::string out;
  for (int i = 0; i < 10; ++i) {
    if (!SameBits(fa[i], fb[i])) out += " field " + std::to_string(i);
  }
  return out;
}

// Deflections of one plain frame, to see that the fields really collide.
int CountDeflections(const WorldObjectMap& before, const WorldObjectMap& after) {
  int n = 0;
  for (const auto& entry : after) {
    auto old = before.find(entry.first);
    if (old != before.end() && !SameBits(old->second->speed, entry.second->speed)) ++n;
  }
  return n;
}

}  // namespace

TEST(CollisionGrid, BroadPhaseMatchesThePlainWalkStateForState) {
  int deflections = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const int rocks = 10 + static_cast<int>(seed * 7 % 190);
    Field field;
    field.Build(seed, rocks);
    CollisionGrid grid;
    for (int frame = 0; frame < 6; ++frame) {
      SeedRandomDraw(seed * 100 + frame);
      Walk(field.maps[0], nullptr);
      SeedRandomDraw(seed * 100 + frame);
      Walk(field.maps[1], &grid);
      ASSERT_EQ(field.maps[0].size(), field.maps[1].size()) << "seed " << seed;
      auto a = field.maps[0].begin();
      for (auto b = field.maps[1].begin(); b != field.maps[1].end(); ++a, ++b) {
        ASSERT_EQ(a->first, b->first);
        ASSERT_EQ(Differences(*a->second, *b->second), "")
            << a->first << ", seed " << seed << ", frame " << frame;
      }
    }
    // Speeds change only through deflections here: count them on a fresh plain frame.
    WorldObjectMap before;
    std::vector<std::unique_ptr<Rock>> copies;
    for (auto& entry : field.maps[0]) {
      copies.emplace_back(new Rock(entry.first));
      copies.back()->speed = entry.second->speed;
      before[entry.first] = copies.back().get();
    }
    SeedRandomDraw(seed);
    Walk(field.maps[0], nullptr);
    deflections += CountDeflections(before, field.maps[0]);
  }
  EXPECT_GT(deflections, 100) << "the random fields must collide often to show anything";
}

TEST(CollisionGrid, ForgetsDestroyedObjectsAndLetsGoOnClear) {
  char nameA[] = "AsteroidEmitter-Asteroid1";
  char nameB[] = "AsteroidEmitter-Asteroid2";
  WorldObjectMap map;
  Rock* a = new Rock(nameA);
  Rock b(nameB);
  a->boundRadius = b.boundRadius = 10.0f;
  b.speed = 2.0f;
  b.direction = Vector3(1, 0, 0);
  map[nameA] = a;
  map[nameB] = &b;
  CollisionGrid grid;
  grid.Build(map);
  EXPECT_EQ(a->collisionGrid, &grid);
  std::vector<CollisionGrid::Entry> near;
  grid.Nearby(b, nullptr, &near);
  EXPECT_EQ(near.size(), 2u) << "both asteroids, b itself included";
  map.erase(nameA);
  delete a;
  grid.Nearby(b, nullptr, &near);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].object, &b);
  grid.Clear();
  EXPECT_EQ(b.collisionGrid, nullptr);
  EXPECT_FALSE(grid.Serves(map));
}
