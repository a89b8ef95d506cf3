// Test support: a scratch folder removed when the test ends, an environment variable set for a
// scope, and polling for a state with a deadline.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A fresh folder /tmp/<prefix>-XXXXXX for one test, removed with all it holds on destruction.
// If the folder cannot be made, Path() is "" (the test fails) and Write writes nothing.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "voidrun-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The full path of name inside the folder (the file need not exist).
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes the bytes to name inside the folder (replacing it) and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const;

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object; the old value (or its absence)
// comes back on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool hadOld_ = false;
  std::string oldValue_;
};

// Calls done() every 10 ms until it holds, at most `seconds` of wall time; its last result.
// A passing test returns as soon as the state holds, so the bound only ends one whose state
// never comes: it is wide, since on a loaded machine a helper at nice 10 gets a tenth of a core.
template <typename F>
bool WaitFor(F done, double seconds = 120) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}
