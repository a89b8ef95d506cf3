// Regular-file-only opening and bounded whole-file reads for every asset loader.
#include "untrusted/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

// ReadWholeText is built on ReadRegularFile, and that on OpenRegularFile, so a path meets the same
// file-type check whichever one is called. Type and size are taken with fstat from the open
// descriptor, so they describe the file being read even if the path is replaced meanwhile.
// Failures come back as null or false, with the cause in `reason` when the caller gave one.
// FileIdentity's order is separate and works on stat fields alone.
static void SetReason(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
}

FILE* OpenRegularFile(const char* path, std::string* reason) {
  if (path == nullptr || path[0] == '\0') {
    SetReason(reason, "no file name");
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetReason(reason, std::strerror(errno));
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    SetReason(reason, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(reason, S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
    ::close(fd);
    return nullptr;
  }
  // Only the open needed O_NONBLOCK. When F_GETFL fails, its -1 must not be written back as a set
  // of flags.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "rb");
  // A failed fdopen leaves the descriptor with this function, which must close it; the reason is
  // taken first because close may change errno.
  if (file == nullptr) {
    SetReason(reason, std::strerror(errno));
    ::close(fd);
  }
  return file;
}

bool ReadRegularFile(const char* path, std::size_t maxBytes, std::vector<unsigned char>* out,
                     std::string* reason) {
  out->clear();
  FILE* file = OpenRegularFile(path, reason);
  if (file == nullptr) return false;
  struct stat info;
  if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) {
    SetReason(reason, "cannot read its size");
    std::fclose(file);
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    SetReason(reason, "file too large");
    std::fclose(file);
    return false;
  }
  // Read up to one byte past the bound: a file that grows while it is read is still refused.
  out->resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  unsigned char extra = 0;
  if (!out->empty()) got = std::fread(out->data(), 1, out->size(), file);
  // With a size of 10, an eleventh byte means the file grew; only 7 bytes read skips this probe
  // and fails below as a read error. An empty file passes, as 0 equals 0 and the probe meets the
  // end.
  bool grew = got == out->size() && std::fread(&extra, 1, 1, file) == 1;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || grew || got != out->size()) {
    SetReason(reason, grew ? "file changed while read" : "read error");
    out->clear();
    return false;
  }
  return true;
}

char* ReadWholeText(const char* path, std::size_t maxBytes, std::string* reason) {
  // Only regular files: a FIFO under a shader's name would block the start-up for good.
  std::vector<unsigned char> bytes;
  if (!ReadRegularFile(path, maxBytes, &bytes, reason)) return nullptr;
  if (bytes.empty()) {
    if (reason != nullptr) *reason = "empty file";
    return nullptr;
  }
  char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (text == nullptr) {
    if (reason != nullptr) *reason = "out of memory";
    return nullptr;
  }
  std::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = '\0';
  return text;
}

bool FileIdentity::operator<(const FileIdentity& o) const {
  // Seven fields compared in turn; operator== relies on this order, so a field left out here would
  // also stop telling files apart there.
  auto key = [](const FileIdentity& f) {
    return std::make_tuple(f.device, f.inode, f.size, f.modified.tv_sec, f.modified.tv_nsec, f.changed.tv_sec,
                           f.changed.tv_nsec);
  };
  return key(*this) < key(o);
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}
