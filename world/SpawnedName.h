// Name buffers of spawned objects (player and enemy torpedoes, asteroids): the heap-owned keys
// of World::objects. Made and freed only here, so ownership of a key is a recorded fact.
#pragma once

// Size in bytes of every spawned name buffer (the text is cut to fit).
const int kSpawnedNameSize = 50;

// A new spawned name formatted like printf. The caller hands it to the World's map as the
// object's key; it is freed only by DeleteSpawnedName.
char* NewSpawnedName(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when name is a live buffer made by NewSpawnedName (string literals and fixed keys: false).
bool IsSpawnedName(const char* name);
// Frees a buffer made by NewSpawnedName; any other pointer (null included) is left alone.
void DeleteSpawnedName(const char* name);
