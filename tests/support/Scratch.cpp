// Test support: the scratch folder and the scoped environment variable declared in Scratch.h.
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// A file that cannot be written is left for the test's own checks to notice.
void WriteBytes(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (size > 0) out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(&pattern[0]) != nullptr) {
    path_ = pattern;
  } else {
    ADD_FAILURE() << "cannot make a scratch folder " << pattern << ": " << std::strerror(errno);
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;  // a destructor must not throw; what is left stays in /tmp
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  if (path_.empty()) return File(name);
  WriteBytes(File(name), bytes.data(), bytes.size());
  return File(name);
}

std::string TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  if (path_.empty()) return File(name);
  WriteBytes(File(name), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return File(name);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  hadOld_ = old != nullptr;
  if (hadOld_) oldValue_ = old;
  setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) setenv(name_.c_str(), oldValue_.c_str(), 1);
  else unsetenv(name_.c_str());
}
