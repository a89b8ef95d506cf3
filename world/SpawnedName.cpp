// The record of spawned name buffers: every buffer NewSpawnedName made and nobody freed yet.
#include "world/SpawnedName.h"

#include <cstdarg>
#include <cstdio>
#include <set>

namespace {

// Keyed by address, like the World's map. Never destroyed, so that a World torn down during
// exit still finds it.
std::set<const char*>& LiveNames() {
  static std::set<const char*>* names = new std::set<const char*>();
  return *names;
}

}  // namespace

char* NewSpawnedName(const char* format, ...) {
  char* buffer = new char[kSpawnedNameSize];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, kSpawnedNameSize, format, arguments);
  va_end(arguments);
  LiveNames().insert(buffer);
  return buffer;
}

bool IsSpawnedName(const char* name) { return LiveNames().count(name) != 0; }

void DeleteSpawnedName(const char* name) {
  if (LiveNames().erase(name) != 0) delete[] name;
}
