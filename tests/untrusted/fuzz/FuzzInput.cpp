// The fuzz targets' temporary folder: one per process (libFuzzer's -jobs and -fork run several),
// so that parallel runs never read each other's inputs.
#include "FuzzInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Never freed: the exit handler that removes the folder runs after static objects are destroyed.
const std::string& ProcessFolder() {
  static const std::string* folder = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/voidrun-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // Removed at a normal exit; a crash leaves it behind, which only costs a few files in /tmp.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ProcessFolder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

}  // namespace

std::string WriteInputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  std::string path = ProcessFolder() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}
