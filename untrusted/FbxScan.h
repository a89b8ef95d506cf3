// Shared by the FBX checks (untrusted/FbxCheck*.cpp only): what a scan of a file's bytes finds,
// and the two scanners, one over ASCII tokens and one over binary records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fbxscan {

// The importer makes one token object per ASCII word or binary property (tens of bytes each).
constexpr std::uint64_t kMaxTokens = 4000000;

constexpr char kBinaryMagic[] = "Kaydara FBX Binary";  // the importer's test for a binary file
constexpr std::size_t kBinaryHeaderBytes = 27;         // magic, padding, version word

// What both file kinds feed to the connection check: the ids declared as Model objects and the
// (child, parent) pairs of the Connections section.
struct Findings {
  unsigned version = 0;  // 0 when the file names none
  std::vector<std::uint64_t> models;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> links;
};

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

inline bool Fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

// Each scans a whole file of its kind into `f`; false with `reason` when a limit is broken.
// ScanBinary needs at least kBinaryHeaderBytes and leaves a version below 7100 to the caller.
bool ScanAscii(const unsigned char* data, std::size_t size, Findings* f, std::string* reason);
bool ScanBinary(const unsigned char* data, std::size_t size, Findings* f, std::string* reason);

}  // namespace fbxscan
