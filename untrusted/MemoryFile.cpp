// Sealed memory files made, checked, read and mapped in one place (see MemoryFile.h).
#include "untrusted/MemoryFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "untrusted/SafeFile.h"

namespace {

// Builds memory files by writing bytes first and adding the seals last, since a file sealed
// against writing takes no more writes. The makers return an open descriptor or -1, closing what
// they opened on failure. On the reading side SealedSize is the gate: reading, comparing and
// mapping go through it before they touch content, so the size they work with can no longer
// change.
constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Closes `fd` and gives -1 with errno set to `error`.
int CloseKeepingError(int fd, int error) {
  // close may change errno itself, so the wanted error is set after it.
  close(fd);
  errno = error;
  return -1;
}

// Seals `fd` and hands it back, or closes it and gives -1 (errno kept).
int SealOrClose(int fd) {
  return fcntl(fd, F_ADD_SEALS, kAllSeals) == 0 ? fd : CloseKeepingError(fd, errno);
}

}  // namespace

int MakeSealedMemoryFile(const char* name, std::initializer_list<MemoryPiece> pieces) {
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  for (const MemoryPiece& piece : pieces) {
    const char* bytes = static_cast<const char*>(piece.bytes);
    for (std::size_t done = 0; done < piece.size;) {
      const ssize_t n = write(fd, bytes + done, piece.size - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so ENOSPC stands in; looping on would never end.
      if (n <= 0) return CloseKeepingError(fd, n < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(n);
    }
  }
  return SealOrClose(fd);
}

int SealedCopyOfFile(const char* path, std::size_t maxBytes, std::size_t* size) {
  *size = 0;
  std::string ignored;
  errno = 0;
  FILE* file = OpenRegularFile(path, &ignored);
  if (file == nullptr) {
    // Only a shortage of descriptors or memory keeps its errno; other failures to open count as
    // the file's own, marked by 0.
    if (errno != EMFILE && errno != ENFILE && errno != ENOMEM) errno = 0;
    return -1;
  }
  const int in = fileno(file);
  struct stat info;
  if (fstat(in, &info) != 0 || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    std::fclose(file);
    errno = 0;
    return -1;
  }
  const int out = memfd_create("voidrun-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (out < 0) {
    const int error = errno;
    std::fclose(file);
    errno = error;
    return -1;
  }
  const std::size_t want = static_cast<std::size_t>(info.st_size);
  std::size_t done = 0;
  int error = 0;
  while (done < want) {
    // With a null offset, sendfile moves the position of `in` itself, which the one-byte read
    // below relies on.
    const ssize_t n = sendfile(out, in, nullptr, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  char extra;
  // Reading on must meet the end: a file of 10 bytes that grew to 12 during the copy yields a byte
  // here and is refused.
  const bool whole = done == want && read(in, &extra, 1) == 0;
  std::fclose(file);
  // A write refused by the machine (EFBIG, ENOSPC, ENOMEM) is its fault; a read that came short
  // is the file's (it changed while it was copied).
  const bool machine = error == EFBIG || error == ENOSPC || error == ENOMEM;
  if (!whole) return CloseKeepingError(out, machine ? error : 0);
  *size = want;
  return SealOrClose(out);
}

bool SealedSize(int fd, std::size_t* size) {
  const int seals = fcntl(fd, F_GET_SEALS);
  struct stat info;
  // The sign is tested first because -1 has every bit set and would pass the seal tests.
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || !(seals & F_SEAL_GROW) || !(seals & F_SEAL_WRITE) ||
      fstat(fd, &info) != 0 || info.st_size < 0) {
    return false;
  }
  *size = static_cast<std::size_t>(info.st_size);
  return true;
}

bool ReadMemoryFile(int fd, std::size_t maxBytes, std::vector<unsigned char>* out) {
  std::size_t size = 0;
  if (!SealedSize(fd, &size) || size > maxBytes) return false;
  out->resize(size);
  for (std::size_t done = 0; done < size;) {
    // The position of a file just written stands at its end, so a plain read would find nothing;
    // pread takes its own offset.
    const ssize_t n = pread(fd, out->data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HoldsTheseBytes(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t size = 0;
  if (!SealedSize(fd, &size) || size != bytes.size()) return false;
  // Map refuses size 0, so two empty contents are matched here.
  if (bytes.empty()) return true;
  MemoryFileMap map;
  return map.Map(fd, size, false) && std::memcmp(map.Bytes(), bytes.data(), size) == 0;
}

MemoryFileMap::~MemoryFileMap() {
  if (map_ != nullptr) munmap(map_, size_);
}

bool MemoryFileMap::Map(int fd, std::size_t size, bool populate) {
  std::size_t sealed = 0;
  if (size == 0 || !SealedSize(fd, &sealed) || sealed != size) return false;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (map == MAP_FAILED) return false;
  // The old mapping goes only once the new one has succeeded.
  if (map_ != nullptr) munmap(map_, size_);
  map_ = map;
  size_ = size;
  return true;
}
