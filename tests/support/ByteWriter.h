// Integers appended to a byte buffer, big- or little-endian, as the test fixtures write the
// headers of image and sound files.
#pragma once

#include <vector>

inline void Be16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back((v >> 8) & 0xff);
  out.push_back(v & 0xff);
}
inline void Be32(std::vector<unsigned char>& out, unsigned v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xffff);
}
inline void Le16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
inline void Le32(std::vector<unsigned char>& out, unsigned v) {
  Le16(out, v & 0xffff);
  Le16(out, v >> 16);
}
