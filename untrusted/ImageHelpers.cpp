// Image helpers: the game's side (the helper pool, jobs sent ahead, answers collected in order,
// pictures mapped from sealed memory files) and the child's decode loop. Messages are fixed-size
// records on the helper's socket, each carrying at most one memory file as SCM_RIGHTS.
#include "untrusted/ImageHelpers.h"

#include <GL/glew.h>
#include <IL/il.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "untrusted/AheadCost.h"
#include "untrusted/DecodeCpuBudget.h"
#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/HugePageHeap.h"
#include "untrusted/MipChain.h"
#include "untrusted/SafeFile.h"
#include "untrusted/TextureCost.h"
#include "untrusted/Budgets.h"

namespace {

constexpr char kRequestMagic[4] = {'V', 'R', 'I', 'R'};
constexpr char kAnswerMagic[4] = {'V', 'R', 'I', 'A'};

// The game asks: decode the file in the memory file sent along.
struct Request {
  char magic[4];
  std::uint32_t job;
};

// The helper answers, in the order it was asked: the picture's layout and the memory file of
// its pixels (with its mipmap levels after it when `levels` is above 1), or why it was refused.
struct Answer {
  char magic[4];
  std::uint32_t job;
  std::int32_t ok;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bytesPerPixel;
  std::uint32_t format;
  std::int32_t levels;
  char reason[148];
};

// Limits of one decode in a helper, set again before each file: CPU seconds (a 16-Mpixel
// picture decodes, converts and halves in well under one) and memory beyond the helper's size
// (the decoder's picture, one conversion and the answer, at the pixel limit about 300 MB).
constexpr int kDecodeCpuSeconds = 3;
constexpr std::size_t kDecodeExtraBytes = std::size_t{1} << 30;
// The heap stretch on huge pages for a run of files: a 16-Mpixel picture at 4 bytes a pixel,
// its copy and its converted form, the halved picture and its mipmaps fit. Growth beyond it
// takes this much more each time.
constexpr std::size_t kDecodeHeapStretch = std::size_t{256} << 20;
constexpr std::size_t kDecodeHeapGrowth = std::size_t{16} << 20;
// Wall-clock bound on the wait for one answer, for a helper that waits instead of working.
constexpr int kAnswerTimeoutMs = 30000;

// ---- Memory files and messages ----

// Seals memory file `fd` against every change; false when it cannot be sealed.
bool Seal(int fd) { return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0; }

// A memory file holding first[0..firstSize) and then second[0..secondSize), sealed against every
// change; -1 when none can be made.
int SealedMemoryFile(const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                     const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const struct {
    const char* bytes;
    std::size_t size;
  } pieces[] = {{static_cast<const char*>(first), firstSize}, {static_cast<const char*>(second), secondSize}};
  for (const auto& piece : pieces) {
    for (std::size_t done = 0; done < piece.size;) {
      const ssize_t n = write(fd, piece.bytes + done, piece.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return -1;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (!Seal(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

int SealedMemoryFile(const void* data, std::size_t size, const char* name) {
  return SealedMemoryFile(data, size, nullptr, 0, name);
}

// A sealed memory file holding the whole regular file at `path` (at most `maxBytes`), copied by
// the kernel: none of it passes through the game's own pages, each of which would cost a fault.
// -1 when the file cannot be read whole, or grows or shrinks while it is copied.
int SealedCopyOfFile(const char* path, std::size_t maxBytes, std::size_t* size) {
  std::string ignored;
  FILE* file = OpenRegularFile(path, &ignored);
  if (file == nullptr) return -1;
  const int in = fileno(file);
  struct stat info;
  int out = -1;
  if (fstat(in, &info) == 0 && info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
    out = memfd_create("voidrun-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  }
  const std::size_t want = out >= 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t done = 0;
  while (out >= 0 && done < want) {
    const ssize_t n = sendfile(out, in, nullptr, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  char extra;
  const bool whole = out >= 0 && done == want && read(in, &extra, 1) == 0;
  std::fclose(file);
  if (out >= 0 && (!whole || !Seal(out))) {
    close(out);
    out = -1;
  }
  *size = want;
  return out;
}

// The image header of the `size` bytes in memory file `fd`, read through one mapping of it.
bool ReadHeaderOf(int fd, std::size_t size, ImageHeader* header) {
  if (size == 0) return false;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return false;
  std::string ignored;
  const bool read = ReadImageHeader(static_cast<const unsigned char*>(map), size, header, &ignored);
  munmap(map, size);
  return read;
}

// True when `fd` is a memory file that can no longer shrink or change.
bool IsSealed(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK) && (seals & F_SEAL_WRITE);
}

// Sends a record with memory file `fd` (when not -1) along; false when the other side is gone.
// `wait` is called whenever a non-blocking socket is full, and may refuse.
template <typename Wait>
bool SendRecord(int socket, const void* data, std::size_t size, int fd, Wait wait) {
  const char* bytes = static_cast<const char*>(data);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  bool first = true;
  while (size > 0) {
    iovec io{const_cast<char*>(bytes), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (first && fd >= 0) {
      std::memset(control, 0, sizeof control);
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait()) return false;
      continue;
    }
    if (sent <= 0) return false;
    first = false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads exactly `size` bytes of a record, keeping the first descriptor sent along in *fd (-1 when
// none; any other is closed). `wait`, when given, is called before each read and may refuse.
template <typename Wait>
bool ReceiveRecord(int socket, void* data, std::size_t size, int* fd, Wait wait) {
  *fd = -1;
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    if (!wait()) break;
    iovec io{bytes, size};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t k = 0; k < count; ++k) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(h) + k * sizeof(int), sizeof(int));
        if (*fd < 0) {
          *fd = passed;
        } else {
          close(passed);
        }
      }
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  if (size == 0) return true;
  if (*fd >= 0) close(*fd);
  *fd = -1;
  return false;
}

// The whole content of memory file `fd`, at most `maxBytes`; false when it cannot be read.
bool ReadMemoryFile(int fd, std::size_t maxBytes, std::vector<unsigned char>* out) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return false;
  }
  out->resize(static_cast<std::size_t>(info.st_size));
  for (std::size_t done = 0; done < out->size();) {
    const ssize_t n = pread(fd, out->data() + done, out->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when memory file `fd` holds exactly `bytes`.
bool HoldsTheseBytes(int fd, const std::vector<unsigned char>& bytes) {
  struct stat info;
  if (fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != bytes.size()) return false;
  if (bytes.empty()) return true;
  void* map = mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  const bool same = std::memcmp(map, bytes.data(), bytes.size()) == 0;
  munmap(map, bytes.size());
  return same;
}

// ---- The game's side ----

// What a job came to: a picture's memory file and layout, a refusal, or lost (its helper ended
// before it got to it, so it is decoded again).
struct Result {
  bool lost = false;
  Answer answer{};
  int fd = -1;
  std::string reason;
};

struct Helper {
  std::unique_ptr<ChildProcess> child;
  std::deque<std::uint32_t> jobs;  // sent and not yet answered, in order
};

// A file sent ahead: its path, the sealed memory file of the very bytes sent, its job.
struct AheadFile {
  std::string path;
  int bytesFd = -1;
  std::uint32_t job = 0;
  std::size_t textureBytes = 0;  // what its header says its texture counts for
  AheadCost cost;                // what it holds in memory, by its header
  std::uint64_t pixels = 0;
};

std::vector<Helper> helpers;
std::map<std::uint32_t, Result> results;   // answered, not yet taken
std::set<std::uint32_t> abandoned;         // sent ahead for bytes that changed since
std::vector<AheadFile> ahead;
std::uint32_t nextJob = 1;
bool everyStartupFileSent = false;  // false once a start-up file is left to its load

// Start-up files not sent yet, in load order; the first of them read and checked, waiting for
// room; the textures counted so far (render targets and the files sent ahead); the memory the
// files sent ahead hold, within kMaxAheadImageBytes.
std::deque<std::string> pending;
std::unique_ptr<AheadFile> nextAhead;
std::size_t aheadTextureBytes = 0;
std::size_t aheadMemoryBytes = 0;

// The start-up's images: their paths until each is loaded, the helpers' CPU counted against
// kStartupDecodeCpuSeconds, and whether it ran out (every start-up image not decoded by then is
// refused, without waiting for its decode).
std::set<std::string> startupPaths;
DecodeCpuBudget startupCpu;
bool startupCpuSpent = false;
double startupCpuSeconds = kStartupDecodeCpuSeconds;  // a test may lower it
// How often a wait for an answer looks at the helpers' clocks during start-up.
constexpr int kBudgetLookMs = 50;

void CloseResult(Result* result) {
  if (result->fd >= 0) close(result->fd);
  result->fd = -1;
}

void Store(std::uint32_t job, Result result) {
  if (abandoned.erase(job) != 0) {
    CloseResult(&result);
    return;
  }
  results[job] = std::move(result);
}

// Ends a helper that failed on its first waiting job: that job is refused with how the helper
// ended; the jobs behind it are lost and will be decoded again.
void FailHelper(Helper* helper) {
  std::string ending = helper->child ? helper->child->Finish() : "it was not running";
  if (ending.empty()) ending = "it gave no answer";
  for (std::size_t i = 0; i < helper->jobs.size(); ++i) {
    Result result;
    if (i == 0) {
      result.reason = "the image decoder failed on it: " + ending;
    } else {
      result.lost = true;
    }
    Store(helper->jobs[i], std::move(result));
  }
  helper->jobs.clear();
  helper->child.reset();
}

// The wait that SendRecord and ReceiveRecord call whenever the socket is not ready: each call
// gives `child` what is left of `timeoutMs`, counted from now, through `await` (AwaitReadable or
// AwaitWritable, which kill the child when that runs out).
auto WaitAtMost(ChildProcess* child, bool (ChildProcess::*await)(int), int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return [child, await, deadline] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return (child->*await)(left > 0 ? static_cast<int>(left) : 0);
  };
}

// True once the helpers have spent the start-up's CPU budget for images (looking at their
// clocks now).
bool StartupCpuRanOut() {
  if (!startupCpu.Counting()) return false;
  for (const Helper& helper : helpers) {
    if (helper.child) startupCpu.Note(helper.child->Pid());
  }
  return startupCpu.Spent();
}

// The refusal of every start-up image not decoded when the budget ran out.
std::string StartupCpuReason() {
  char text[120];
  std::snprintf(text, sizeof text, "the folder's images took all %g s of CPU time that the start-up gives to decoding",
                startupCpuSeconds);
  return text;
}

// The budget ran out: every helper ends, and each job it had is refused for the folder's time.
// Decodes after this start on fresh helpers; start-up images not yet decoded are refused.
void EndStartupDecoding() {
  startupCpuSpent = true;
  startupCpu.Stop();
  pending.clear();
  if (nextAhead) close(nextAhead->bytesFd);
  nextAhead.reset();
  for (Helper& helper : helpers) {
    for (std::uint32_t job : helper.jobs) {
      Result result;
      std::snprintf(result.answer.reason, sizeof result.answer.reason, "%s", StartupCpuReason().c_str());
      result.reason = result.answer.reason;
      Store(job, std::move(result));
    }
    helper.jobs.clear();
    helper.child.reset();
  }
}

// The wait for an answer of `child`: kAnswerTimeoutMs of wall-clock time, looked at in short
// steps while the start-up's CPU budget counts; false (without killing) once it ran out.
auto WaitForAnswer(ChildProcess* child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  return [child, deadline] {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (StartupCpuRanOut()) return false;
      if (!startupCpu.Counting() || left <= kBudgetLookMs) {
        return child->AwaitReadable(left > 0 ? static_cast<int>(left) : 0);
      }
      pollfd socket{child->Socket(), POLLIN, 0};
      if (poll(&socket, 1, kBudgetLookMs) > 0) return true;  // an answer, or the helper is gone
    }
  };
}

void SendPending();

// Takes the file sent ahead at `it` out of those sent ahead (its memory file of bytes closed);
// returns its job.
std::uint32_t TakeAhead(std::vector<AheadFile>::iterator it) {
  close(it->bytesFd);
  aheadMemoryBytes -= it->cost.answered;
  const std::uint32_t job = it->job;
  ahead.erase(it);
  return job;
}

// Reads the next answer of `helper`, which must be for its first waiting job.
void CollectOne(Helper* helper) {
  ChildProcess* child = helper->child.get();
  Result result;
  if (!ReceiveRecord(child->Socket(), &result.answer, sizeof result.answer, &result.fd, WaitForAnswer(child)) ||
      std::memcmp(result.answer.magic, kAnswerMagic, 4) != 0 ||
      result.answer.job != helper->jobs.front()) {
    CloseResult(&result);
    if (startupCpu.Spent()) {
      EndStartupDecoding();
    } else {
      FailHelper(helper);
    }
    return;
  }
  result.answer.reason[sizeof result.answer.reason - 1] = '\0';
  result.reason = result.answer.reason;
  const std::uint32_t job = helper->jobs.front();
  helper->jobs.pop_front();
  Store(job, std::move(result));
  SendPending();
}

// Starts the helper's child when it has none (Start itself tries twice: a process table that is
// full for a moment is not a verdict on any file).
bool EnsureRunning(Helper* helper, std::string* reason) {
  if (helper->child) return true;
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  if (!child->Start(kImageDecodeRole, reason)) return false;
  helper->child = std::move(child);
  return true;
}

// Sends the file in memory file `fd` to `helper` as a new job; 0 with `reason` when no helper
// can take it.
std::uint32_t Send(Helper* helper, int fd, std::string* reason) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureRunning(helper, reason)) return 0;
    const Request request{{kRequestMagic[0], kRequestMagic[1], kRequestMagic[2], kRequestMagic[3]}, nextJob};
    ChildProcess* child = helper->child.get();
    // A helper that takes nothing more within the send deadline is killed, as any other.
    if (SendRecord(child->Socket(), &request, sizeof request, fd,
                   WaitAtMost(child, &ChildProcess::AwaitWritable, kSendTimeoutMs))) {
      helper->jobs.push_back(nextJob);
      return nextJob++;
    }
    FailHelper(helper);  // it ended: what it had is decoded again
  }
  *reason = "no helper process: it ended before it was given the file";
  return 0;
}

void EnsurePool() {
  if (helpers.empty()) helpers.resize(ImageHelperCount());
}

// The helper with the fewest waiting jobs.
Helper* LeastBusy() {
  EnsurePool();
  return &*std::min_element(helpers.begin(), helpers.end(), [](const Helper& a, const Helper& b) {
    return a.jobs.size() < b.jobs.size();
  });
}

// Sends the start-up files still to send, in order, while what they hold until their loads take
// them fits within kMaxAheadImageBytes (one at least is always under way). A file that cannot be
// read or whose header is refused is left to its load to report, and so is one whose texture
// would take the count past the total (its load refuses it before decoding; the files after it
// are counted without it). Each file goes to the helper with the fewest pixels to decode before
// it, so that a few large pictures spread over the helpers instead of queueing behind one
// another; a file that needs much memory to decode goes only to the first few helpers, so that
// no more of them than kDecodeMemoryAtOnce holds decode such files side by side.
void SendPending() {
  while (!startupCpuSpent && (nextAhead || !pending.empty())) {
    if (!nextAhead) {
      auto file = std::make_unique<AheadFile>();
      file->path = pending.front();
      pending.pop_front();
      std::size_t size = 0;
      ImageHeader header;
      file->bytesFd = SealedCopyOfFile(file->path.c_str(), kMaxImageFileBytes, &size);
      if (file->bytesFd < 0 || !ReadHeaderOf(file->bytesFd, size, &header) ||
          aheadTextureBytes + HeaderTextureBytes(header) > kTextureMemoryBudget) {
        if (file->bytesFd >= 0) close(file->bytesFd);
        everyStartupFileSent = false;
        continue;
      }
      file->textureBytes = HeaderTextureBytes(header);
      aheadTextureBytes += file->textureBytes;
      file->cost = AheadCostOf(header, size);
      file->pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
      nextAhead = std::move(file);
    }
    if (!ahead.empty() && aheadMemoryBytes + nextAhead->cost.answered > kMaxAheadImageBytes) return;
    const std::size_t lanes = std::max<std::size_t>(1, kDecodeMemoryAtOnce / std::max<std::size_t>(1, nextAhead->cost.decoding));
    Helper* least = nullptr;
    std::uint64_t leastPixels = 0;
    for (std::size_t lane = 0; lane < std::min(lanes, helpers.size()); ++lane) {
      Helper& helper = helpers[lane];
      std::uint64_t queued = 0;
      for (const AheadFile& file : ahead) {
        if (std::find(helper.jobs.begin(), helper.jobs.end(), file.job) != helper.jobs.end()) queued += file.pixels;
      }
      if (least == nullptr || queued < leastPixels) {
        least = &helper;
        leastPixels = queued;
      }
    }
    std::string ignored;
    nextAhead->job = Send(least, nextAhead->bytesFd, &ignored);
    if (nextAhead->job == 0) {  // no helper: the rest load one by one
      close(nextAhead->bytesFd);
      nextAhead.reset();
      pending.clear();
      everyStartupFileSent = false;
      return;
    }
    aheadMemoryBytes += nextAhead->cost.answered;
    ahead.push_back(std::move(*nextAhead));
    nextAhead.reset();
  }
}

// Collects answers until the one for `job` is in; false when no helper has `job` waiting (it was
// lost with a helper that failed, or never sent).
bool CollectUntil(std::uint32_t job) {
  while (results.count(job) == 0) {
    Helper* owner = nullptr;
    for (Helper& helper : helpers) {
      if (std::find(helper.jobs.begin(), helper.jobs.end(), job) != helper.jobs.end()) owner = &helper;
    }
    if (owner == nullptr) return false;
    CollectOne(owner);
  }
  return true;
}

// Waits for the result of `job`, collecting the answers before it.
Result Await(std::uint32_t job) {
  Result result;
  result.lost = true;
  if (!CollectUntil(job)) return result;
  auto found = results.find(job);
  result = std::move(found->second);
  results.erase(found);
  return result;
}

bool ValidAnswer(const Result& result, HelperPicture* out) {
  const Answer& a = result.answer;
  return result.fd >= 0 && out->Map(result.fd, a.width, a.height, a.bytesPerPixel, a.format, a.levels);
}

}  // namespace

HelperPicture::~HelperPicture() {
  if (map_ != nullptr) munmap(map_, size_);
}

bool HelperPicture::Map(int fd, int pictureWidth, int pictureHeight, int pixelBytes, unsigned pixelFormat,
                        int chainLevels) {
  static const struct {
    unsigned format;
    int bytes;
  } kLayouts[] = {{GL_LUMINANCE, 1}, {GL_LUMINANCE_ALPHA, 2}, {GL_RGB, 3},
                  {GL_BGR, 3},       {GL_RGBA, 4},            {GL_BGRA, 4}};
  bool known = false;
  for (const auto& layout : kLayouts) known = known || (layout.format == pixelFormat && layout.bytes == pixelBytes);
  if (!known || pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > kMaxImageSide ||
      pictureHeight > kMaxImageSide ||
      static_cast<long long>(pictureWidth) * pictureHeight > kMaxImagePixels || !IsSealed(fd)) {
    return false;
  }
  // A chain is whole or absent: a texture missing its last levels would draw as no texture.
  if (chainLevels == 0) chainLevels = 1;
  if (chainLevels != 1 && chainLevels != MipLevelCount(pictureWidth, pictureHeight)) return false;
  const std::size_t size = MipChainBytes(pictureWidth, pictureHeight, pixelBytes, chainLevels);
  struct stat info;
  if (size == 0 || fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size) return false;
  // Every page is read by the upload right after: mapped all at once, not one fault at a time.
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return false;
  if (map_ != nullptr) munmap(map_, size_);
  map_ = map;
  size_ = size;
  width = pictureWidth;
  height = pictureHeight;
  bytesPerPixel = pixelBytes;
  format = pixelFormat;
  levels = chainLevels;
  pixels = static_cast<const unsigned char*>(map);
  return true;
}

const unsigned char* HelperPicture::LevelPixels(int level) const {
  return pixels + MipChainBytes(width, height, bytesPerPixel, level);
}

std::size_t ImageHelperCount() {
  cpu_set_t cpus;
  int cores = 2;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) cores = CPU_COUNT(&cpus);
  // The game's own thread keeps a core; on two cores the helpers share the second.
  return static_cast<std::size_t>(std::min(4, std::max(2, cores - 1)));
}

void StartImageDecoding(const char* const* paths, std::size_t count, std::size_t reservedTextureBytes) {
  EnsurePool();
  startupPaths.insert(paths, paths + count);
  pending.insert(pending.end(), paths, paths + count);
  startupCpu.Start(startupCpuSeconds);
  startupCpuSpent = false;
  aheadTextureBytes = reservedTextureBytes;
  everyStartupFileSent = true;
  SendPending();
}

bool StartupImagesDecoded() {
  // Answers make room for the files still to send: collecting goes on until each is in.
  for (std::size_t i = 0; i < ahead.size(); ++i) {
    const AheadFile& file = ahead[i];
    const std::uint32_t job = file.job;
    const std::size_t textureBytes = file.textureBytes;
    if (!CollectUntil(job)) return false;
    // A picture whose texture counts for more than its header said would break the count the
    // early menu relies on.
    const Result& result = results[job];
    if (result.lost || result.answer.ok == 0 ||
        TextureBytes(result.answer.width, result.answer.height, result.answer.bytesPerPixel, true) > textureBytes) {
      return false;
    }
  }
  return everyStartupFileSent && pending.empty() && !nextAhead;
}

bool DecodeImageInHelper(const char* path, const std::vector<unsigned char>& bytes,
                         HelperPicture* out, std::string* reason) {
  Result result;
  result.lost = true;
  const bool startupImage = startupPaths.erase(path) != 0;
  if (startupImage) {
    pending.erase(std::remove(pending.begin(), pending.end(), std::string(path)), pending.end());
    if (nextAhead && nextAhead->path == path) {
      close(nextAhead->bytesFd);
      nextAhead.reset();
    }
  }
  for (auto it = ahead.begin(); it != ahead.end(); ++it) {
    if (it->path != path) continue;
    if (HoldsTheseBytes(it->bytesFd, bytes)) {
      result = Await(TakeAhead(it));
      SendPending();  // the room it held
    } else {
      DropImageSentAhead(path);
    }
    break;
  }
  // Not sent ahead, sent for other bytes, or lost with a helper that failed on another file. A
  // start-up image is not decoded once the start-up's CPU budget ran out.
  if (result.lost && startupImage && (startupCpuSpent || StartupCpuRanOut())) {
    if (!startupCpuSpent) EndStartupDecoding();
    *reason = StartupCpuReason();
    return false;
  }
  for (int attempt = 0; result.lost && attempt < 2; ++attempt) {
    const int fd = SealedMemoryFile(bytes.data(), bytes.size(), "voidrun-image");
    if (fd < 0) {
      *reason = "no memory file for the image decoder";
      return false;
    }
    const std::uint32_t job = Send(LeastBusy(), fd, reason);
    close(fd);
    if (job == 0) return false;
    result = Await(job);
  }
  if (result.lost) {
    *reason = "the image decoder failed on it: it ended before it got to it";
    return false;
  }
  const bool ok = result.answer.ok != 0 && ValidAnswer(result, out);
  if (!ok) {
    *reason = result.answer.ok != 0 ? "the image decoder's answer is malformed"
              : result.reason.empty() ? "the image decoder refused it" : result.reason;
  }
  CloseResult(&result);
  return ok;
}

bool StartupTimeRefuses(const char* path, std::string* reason) {
  if (!startupCpuSpent || startupPaths.count(path) == 0) return false;
  // Its answer may have come in before the time ran out: then it is used.
  for (const AheadFile& file : ahead) {
    if (file.path == path && results.count(file.job) != 0 && results[file.job].answer.ok != 0) return false;
  }
  startupPaths.erase(path);
  DropImageSentAhead(path);
  *reason = StartupCpuReason();
  return true;
}

void EndImageStartup() {
  startupCpu.Stop();
  startupPaths.clear();
  pending.clear();
  if (nextAhead) close(nextAhead->bytesFd);
  nextAhead.reset();
}

void DropImageSentAhead(const char* path) {
  for (auto it = ahead.begin(); it != ahead.end(); ++it) {
    if (it->path != path) continue;
    const std::uint32_t job = TakeAhead(it);
    if (results.count(job) != 0) {
      CloseResult(&results[job]);
      results.erase(job);
    } else {
      abandoned.insert(job);
    }
    SendPending();
    return;
  }
}

unsigned ImageDecodesSent() { return nextJob - 1; }

void SetStartupDecodeCpuForTesting(double seconds) { startupCpuSeconds = seconds; }

void StopImageHelpers() {
  for (Helper& helper : helpers) {
    if (helper.child) helper.child->Finish();
  }
  helpers.clear();
  for (auto& entry : results) CloseResult(&entry.second);
  results.clear();
  abandoned.clear();
  for (AheadFile& file : ahead) close(file.bytesFd);
  ahead.clear();
  EndImageStartup();
  startupCpuSpent = false;
  aheadMemoryBytes = 0;
  aheadTextureBytes = 0;
}

namespace {

// True when the game has already sent the next request.
bool RequestWaiting() {
  pollfd socket{0, POLLIN, 0};
  return poll(&socket, 1, 0) > 0;
}

}  // namespace

int RunImageDecodeChild() {
  // Every block comes from the heap, and what a picture freed stays there for the next. A fresh
  // page costs a fault (on a virtual machine a trip to its host): a 4096-pixel picture's buffers
  // are 28,000 pages, which took 300 of the 400 ms its decode took. So each run of files starts
  // on a stretch of huge pages (90 ms for that picture), and later pictures reuse its memory
  // (50 ms). When no request waits, all of it goes back to the system.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  bool busy = false;
  UseZeroedDecoderMemory();  // before DevIL allocates anything
  ilInit();
  // Tests only: a helper that crashes, never finishes, or claims one mipmap level too few on
  // every file.
  const char* fault = std::getenv("VOIDRUN_TEST_IMAGE_HELPER_FAULT");
  std::vector<unsigned char> mipLevels;  // levels 1 and on of the current picture's chain
  for (;;) {
    if (!RequestWaiting()) {
      malloc_trim(0);
      busy = false;
    }
    Request request;
    int file = -1;
    if (!ReceiveRecord(0, &request, sizeof request, &file, [] { return true; })) return 0;
    if (!busy) {
      ReserveHugePageHeap(kDecodeHeapStretch, kDecodeHeapGrowth);
      busy = true;
    }
    if (std::memcmp(request.magic, kRequestMagic, 4) != 0) return 1;
    LimitChild(kDecodeCpuSeconds, kDecodeExtraBytes);
    std::vector<unsigned char> bytes;
    const bool read = file >= 0 && ReadMemoryFile(file, kMaxImageFileBytes, &bytes);
    if (file >= 0) close(file);
    if (fault != nullptr && std::strcmp(fault, "crash") == 0) raise(SIGSEGV);
    if (fault != nullptr && std::strcmp(fault, "spin") == 0) {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }

    Answer answer{};
    std::memcpy(answer.magic, kAnswerMagic, 4);
    answer.job = request.job;
    std::string reason = "the image decoder could not read it";
    DecodedPicture picture;
    int levels = 0;
    int pixels = -1;
    if (read && DecodeImageForUpload(std::move(bytes), &picture, &reason)) {
      // The mipmaps are made here, in parallel, rather than on the game's one thread, into a
      // buffer kept from file to file: fresh pages cost more than the halving.
      levels = std::max(1, MipLevelCount(picture.width, picture.height));
      const std::size_t levelsBytes =
          MipChainBytes(picture.width, picture.height, picture.bytesPerPixel, levels) - picture.pixels.size();
      if (mipLevels.size() < levelsBytes) mipLevels.resize(levelsBytes);
      BuildMipLevels(picture.pixels.data(), picture.width, picture.height, picture.bytesPerPixel, mipLevels.data());
      pixels = SealedMemoryFile(picture.pixels.data(), picture.pixels.size(), mipLevels.data(), levelsBytes,
                                "voidrun-pixels");
      if (pixels < 0) reason = "no memory file for its pixels";
    }
    if (pixels >= 0) {
      answer.ok = 1;
      answer.width = picture.width;
      answer.height = picture.height;
      answer.bytesPerPixel = picture.bytesPerPixel;
      answer.format = picture.format;
      answer.levels = levels;
      if (fault != nullptr && std::strcmp(fault, "short-chain") == 0) answer.levels = levels - 1;
    } else {
      std::snprintf(answer.reason, sizeof answer.reason, "%s", reason.c_str());
    }
    const bool sent = SendRecord(1, &answer, sizeof answer, pixels, [] { return true; });
    if (pixels >= 0) close(pixels);
    if (!sent) return 0;
  }
}
