// Shared by the fuzz targets: the input written to a file in a temporary folder of this process,
// for the game's functions that take paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes data[0..size) to `name` inside this process's own temporary folder (made on first use,
// removed at exit) and returns the file's path. Aborts when the file cannot be written.
std::string WriteInputFile(const std::uint8_t* data, std::size_t size, const char* name);
