// Fuzz target: the settings file's first line as the start-up reads it (ReadSettingsFrom), into
// the game's own buffer size and a few smaller ones, each exactly as large as it claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "shell/Startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteInputFile(data, size, "settings.ini");
  for (int bufferSize : {static_cast<int>(sizeof gameModeString), 254, 16, 2, 1}) {
    // A heap buffer of the exact size, so that a write past it is caught.
    std::vector<char> line(static_cast<std::size_t>(bufferSize));
    std::string reason;
    if (!ReadSettingsFrom(path.c_str(), line.data(), bufferSize, &reason)) __builtin_trap();
    if (std::strlen(line.data()) >= static_cast<std::size_t>(bufferSize)) __builtin_trap();
  }
  return 0;
}
