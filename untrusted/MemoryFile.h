// Sealed memory files: the one place where the game and its helpers make, check, read and map
// the memory files that carry a file's bytes or a decoded picture between them. A sealed file
// can no longer change, grow or shrink, so what one side checked is what the other side reads.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

// A stretch of bytes to put in a memory file.
struct MemoryPiece {
  const void* bytes;
  std::size_t size;
};

// A memory file named `name` holding `pieces` one after another, sealed against every change;
// -1 with errno set when none can be made (EMFILE, EFBIG under a file-size limit, ENOMEM: the
// machine's). The caller closes it.
int MakeSealedMemoryFile(const char* name, std::initializer_list<MemoryPiece> pieces);

// A sealed memory file holding the whole regular file at `path` (at most `maxBytes`), copied by
// the kernel: none of it passes through the caller's pages. -1 when it cannot be made: errno is
// then 0 when the file itself cannot be read whole (missing, too large, changed while copied),
// else the machine's error.
int SealedCopyOfFile(const char* path, std::size_t maxBytes, std::size_t* size);

// The size of `fd` when it is a memory file sealed against writing, growing and shrinking; false
// otherwise.
bool SealedSize(int fd, std::size_t* size);

// The whole content of sealed memory file `fd`, at most `maxBytes`, read with pread; false when
// it is not sealed, larger, or cannot be read.
bool ReadMemoryFile(int fd, std::size_t maxBytes, std::vector<unsigned char>* out);

// True when memory file `fd` holds exactly `bytes`.
bool HoldsTheseBytes(int fd, const std::vector<unsigned char>& bytes);

// A read-only mapping of a whole sealed memory file; unmapped with the object.
class MemoryFileMap {
 public:
  MemoryFileMap() = default;
  ~MemoryFileMap();
  MemoryFileMap(const MemoryFileMap&) = delete;
  MemoryFileMap& operator=(const MemoryFileMap&) = delete;

  // Maps `fd` when it is sealed at exactly `size` bytes (more than 0), every page brought in at
  // once when `populate` (for bytes read right after); false, keeping what was mapped, otherwise.
  bool Map(int fd, std::size_t size, bool populate);
  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(map_); }
  std::size_t Size() const { return size_; }

 private:
  void* map_ = nullptr;
  std::size_t size_ = 0;
};
