// Ownership of the World's keys: spawned name buffers are recorded, freed once and only by
// their owner; fixed keys and string literals are never freed.
#include "world/SpawnedName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "world/World.h"

namespace {

// Counts its own destruction, so a test sees which objects the World destroyed.
class Counted : public WorldObject {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  void Init() override {}
  void Release() override {}

 private:
  int* destroyed_;
};

}  // namespace

TEST(SpawnedName, FormatsIntoAFiftyByteBufferThatIsRecordedUntilDeleted) {
  const std::string longText(80, 'x');
  const struct {
    const char* format;
    const char* text;
    int number;
    std::string expected;
  } cases[] = {
      {"%s-Asteroid%d", "AsteroidEmitter", 7, "AsteroidEmitter-Asteroid7"},
      {"%s-Torpedo%d", "Enterprise", 0, "Enterprise-Torpedo0"},
      {"%s%d", longText.c_str(), 1, std::string(49, 'x')},  // cut to the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    char* name = NewSpawnedName(c.format, c.text, c.number);
    EXPECT_EQ(c.expected, name);
    EXPECT_TRUE(IsSpawnedName(name));
    DeleteSpawnedName(name);
    EXPECT_FALSE(IsSpawnedName(name));
  }
}

TEST(SpawnedName, AnythingElseIsNeverFreed) {
  static const char literal[] = "Probe";
  char onStack[8] = "Stack";
  const char* others[] = {literal, onStack, KEY_ENTERPRISE, KEY_BUZZ1, nullptr};
  for (const char* other : others) {
    EXPECT_FALSE(IsSpawnedName(other));
    DeleteSpawnedName(other);  // must not free (a crash or a sanitizer report otherwise)
  }
  EXPECT_STREQ(literal, "Probe");
  EXPECT_STREQ(onStack, "Stack");
}

// A World going away destroys every object still in its map, and frees the keys it owns: the
// spawned names. An object under a literal or a fixed key is destroyed; its key stays.
TEST(SpawnedName, TheWorldFreesOnlyTheKeysItOwns) {
  static const char literalKey[] = "Probe";
  int destroyed = 0;
  char* spawned = NewSpawnedName("Enterprise-Torpedo%d", 41);
  {
    World world;
    world.objects[literalKey] = new Counted(&destroyed);
    world.objects[KEY_TARGET] = new Counted(&destroyed);
    world.objects[spawned] = new Counted(&destroyed);
  }
  EXPECT_EQ(3, destroyed);
  EXPECT_FALSE(IsSpawnedName(spawned)) << "the spawned name went with its object";
  EXPECT_STREQ(literalKey, "Probe");
}
