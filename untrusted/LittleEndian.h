// Little-endian integers read from a byte buffer, as the file formats the game reads store them.
// The caller makes sure the bytes are there.
#pragma once

#include <cstdint>

inline uint32_t ReadLe16(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t ReadLe32(const unsigned char* p) {
  return ReadLe16(p) | (ReadLe16(p + 2) << 16);
}

inline uint64_t ReadLe64(const unsigned char* p) {
  return ReadLe32(p) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32);
}
