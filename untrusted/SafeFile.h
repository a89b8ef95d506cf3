// Opening the game's input files safely: only regular files are opened (a FIFO, a device or a
// directory under an asset's name never blocks or feeds the game), and whole-file reads are
// bounded by a size the caller chooses.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// What tells one file from another under the same path: a file replaced, rewritten or touched
// since differs in one of these. Ordered, so that it can key a map.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileIdentity& o) const { return !(*this < o) && !(o < *this); }
  bool operator<(const FileIdentity& o) const;
};

FileIdentity IdentityOf(const struct stat& info);

// Opens `path` for binary reading if it names a regular file. The check is made on the open
// descriptor (opened without blocking), so a file swapped for a FIFO after a check cannot block.
// Returns nullptr on failure and, if `reason` is given, a short text such as "not a regular
// file" or the system's error text. The caller closes the FILE with fclose.
FILE* OpenRegularFile(const char* path, std::string* reason = nullptr);

// Reads the whole regular file `path` into `out`. Fails (false, with `reason`) when the file
// cannot be opened, is not a regular file, is larger than `maxBytes`, or cannot be read.
bool ReadRegularFile(const char* path, std::size_t maxBytes, std::vector<unsigned char>* out,
                     std::string* reason = nullptr);

// The whole regular file at `path` as a NUL-terminated text in a malloc'ed block (the caller
// frees it with free); null when it is missing, empty, not a regular file or larger than
// `maxBytes`, with the cause in `reason` when given.
char* ReadWholeText(const char* path, std::size_t maxBytes, std::string* reason = nullptr);
