// The image helpers, the game's side: the pool of helpers, the files sent ahead of need, the
// answers collected as they come from all helpers at once, and the pictures mapped from their
// sealed memory files. A helper's ending is read by the one rule of untrusted/HelperProcess.h:
// the machine's faults and crashes are retried once on a fresh helper.
#include "untrusted/ImageHelpers.h"

#include <GL/glew.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "untrusted/AheadCost.h"
#include "untrusted/Budgets.h"
#include "untrusted/DecodeCpuBudget.h"
#include "untrusted/HelperProcess.h"
#include "untrusted/ImageDecode.h"
#include "untrusted/ImageHeader.h"
#include "untrusted/ImageProtocol.h"
#include "untrusted/MemoryFile.h"
#include "untrusted/MipChain.h"
#include "untrusted/TextureCost.h"

using imageprotocol::Answer;
using imageprotocol::Request;

namespace {

// What a job came to: a picture's memory file and layout, a refusal, how its helper ended when
// it failed on it, or lost (its helper ended before it got to it, so it is decoded again).
struct Result {
  bool lost = false;
  bool failed = false;  // its helper failed on it: `ending` says how
  HelperEnding ending;
  Answer answer{};
  int fd = -1;
};

struct Helper {
  std::unique_ptr<ChildProcess> child;
  std::deque<std::uint32_t> jobs;  // sent and not yet answered, in order
  bool used = false;               // has been sent a file
};

// A file sent ahead: its path, the sealed memory file of the very bytes sent, its job, what its
// header says its texture counts for and what it holds in memory, and its pixels.
struct AheadFile {
  std::string path;
  int bytesFd = -1;
  std::uint32_t job = 0;
  std::size_t textureBytes = 0;
  AheadCost cost;
  std::uint64_t pixels = 0;
};

// A deque: a helper added for a retry leaves the others where they are.
std::deque<Helper> helpers;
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

// Ends a helper that failed on its first waiting job: that job gets how the helper ended; the
// jobs behind it are lost and will be decoded again.
void FailHelper(Helper* helper) {
  HelperEnding ending = helper->child ? helper->child->Finish() : HelperEnding();
  if (ending.Clean()) {
    // It quit without answering: not a verdict on the file.
    ending.machine = MachineFault::kOther;
    ending.text = "it gave no answer";
  }
  for (std::size_t i = 0; i < helper->jobs.size(); ++i) {
    Result result;
    result.lost = i != 0;
    result.failed = i == 0;
    result.ending = ending;
    Store(helper->jobs[i], std::move(result));
  }
  helper->jobs.clear();
  helper->child.reset();
}

void SendPending();

// True once the helpers have spent the start-up's CPU budget for images (looking at their
// clocks now).
bool StartupCpuRanOut() {
  if (!startupCpu.Counting()) return false;
  for (const Helper& helper : helpers) {
    if (helper.child) startupCpu.Note(helper.child->Pid(), helper.child->CpuSeconds());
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

// Forgets the start-up files not sent yet: they load one by one, if at all.
void DropPending() {
  pending.clear();
  if (nextAhead) close(nextAhead->bytesFd);
  nextAhead.reset();
}

// The budget ran out: every helper ends, and each job it had is refused for the folder's time.
// Decodes after this start on fresh helpers; start-up images not yet decoded are refused.
void EndStartupDecoding() {
  startupCpuSpent = true;
  startupCpu.Stop();
  DropPending();
  for (Helper& helper : helpers) {
    for (std::uint32_t job : helper.jobs) {
      Result result;
      std::snprintf(result.answer.reason, sizeof result.answer.reason, "%s", StartupCpuReason().c_str());
      Store(job, std::move(result));
    }
    helper.jobs.clear();
    helper.child.reset();
  }
}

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
  Result result;
  if (!helper->child->Receive(&result.answer, sizeof result.answer, kNoProgressMs, &result.fd) ||
      std::memcmp(result.answer.magic, imageprotocol::kAnswerMagic, 4) != 0 ||
      result.answer.job != helper->jobs.front()) {
    CloseResult(&result);
    FailHelper(helper);
    return;
  }
  result.answer.reason[sizeof result.answer.reason - 1] = '\0';
  const std::uint32_t job = helper->jobs.front();
  helper->jobs.pop_front();
  Store(job, std::move(result));
  SendPending();
}

// Starts the helper's child when it has none (Start itself tries twice: a process table that is
// full for a moment is not a verdict on any file).
bool EnsureRunning(Helper* helper, MachineFault* fault) {
  if (helper->child) return true;
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  std::string ignored;
  if (!child->Start(kImageDecodeRole, &ignored, -1, fault)) return false;
  helper->child = std::move(child);
  helper->used = false;
  return true;
}

// Sends the file in memory file `fd` to `helper` as a new job; 0 with `fault` when no helper can
// take it.
std::uint32_t Send(Helper* helper, int fd, MachineFault* fault) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureRunning(helper, fault)) return 0;
    const Request request{{'V', 'R', 'I', 'R'}, nextJob};
    if (helper->child->Send(&request, sizeof request, fd)) {
      helper->jobs.push_back(nextJob);
      helper->used = true;
      return nextJob++;
    }
    FailHelper(helper);  // it ended: what it had is decoded again
  }
  *fault = MachineFault::kOther;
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

// A helper that has decoded nothing yet: an idle one started afresh, or one more in the pool.
Helper* FreshHelper() {
  EnsurePool();
  for (Helper& helper : helpers) {
    if (helper.child && !helper.used) return &helper;
  }
  for (Helper& helper : helpers) {
    if (!helper.jobs.empty()) continue;
    if (helper.child) helper.child->Finish();
    helper.child.reset();
    return &helper;
  }
  helpers.emplace_back();
  return &helpers.back();
}

// Collects answers, from whichever helper answers first, until the one for `job` is in; false
// when no helper has `job` waiting (it was lost with a helper that failed, or never sent). The
// wait is one over every busy helper, so that helpers stopped together cost one bound in all.
bool CollectUntil(std::uint32_t job) {
  while (results.count(job) == 0) {
    bool waiting = false;
    std::vector<ChildProcess*> busy;
    std::vector<Helper*> owners;
    for (Helper& helper : helpers) {
      if (helper.jobs.empty()) continue;
      waiting = waiting || std::find(helper.jobs.begin(), helper.jobs.end(), job) != helper.jobs.end();
      busy.push_back(helper.child.get());
      owners.push_back(&helper);
    }
    if (!waiting) return false;
    // While the start-up's budget counts, the helpers' clocks are looked at between waits.
    const int ready = AwaitAnyReadable(busy, kNoProgressMs, startupCpu.Counting() ? kBudgetLookMs : -1);
    if (ready == kAwaitTimedOut) {
      if (StartupCpuRanOut()) EndStartupDecoding();
      continue;
    }
    if (ready < 0) {
      for (Helper* owner : owners) FailHelper(owner);
      continue;
    }
    CollectOne(owners[static_cast<std::size_t>(ready)]);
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

// The image header of the `size` bytes in memory file `fd`, read through one mapping of it.
bool ReadHeaderOf(int fd, std::size_t size, ImageHeader* header) {
  MemoryFileMap map;
  std::string ignored;
  return map.Map(fd, size, true) && ReadImageHeader(map.Bytes(), size, header, &ignored);
}

// Files that may wait ahead of their load: each holds two descriptors (its bytes and, once
// answered, its pixels) until then, and the game keeps kDescriptorsKeptFree of its open-file
// limit for everything else.
std::size_t AheadFileBound() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const std::size_t limit = static_cast<std::size_t>(files.rlim_cur);
  return limit > kDescriptorsKeptFree ? (limit - kDescriptorsKeptFree) / 2 : 0;
}

// Sends the start-up files still to send, in order, while what they hold until their loads take
// them fits within kMaxAheadImageBytes and the descriptors they hold within AheadFileBound (one
// at least is always under way). A file that cannot be read or whose header is refused is left
// to its load to report, and so is one whose texture would take the count past the total (its
// load refuses it before decoding; the files after it are counted without it). Each file goes to
// the helper with the fewest pixels to decode before it, so that a few large pictures spread
// over the helpers instead of queueing behind one another; a file that needs much memory to
// decode goes only to the first few helpers, so that no more of them than kDecodeMemoryAtOnce
// holds decode such files side by side.
void SendPending() {
  const std::size_t maxFiles = AheadFileBound();
  while (!startupCpuSpent && (nextAhead || !pending.empty())) {
    if (!nextAhead) {
      if (ahead.size() >= maxFiles) return;
      auto file = std::make_unique<AheadFile>();
      file->path = pending.front();
      pending.pop_front();
      std::size_t size = 0;
      ImageHeader header;
      file->bytesFd = SealedCopyOfFile(file->path.c_str(), kMaxImageFileBytes, &size);
      if (file->bytesFd < 0 && errno != 0) {
        // The machine's (descriptors, file size, memory): the rest load one by one.
        DropPending();
        everyStartupFileSent = false;
        return;
      }
      const bool read = file->bytesFd >= 0 && ReadHeaderOf(file->bytesFd, size, &header);
      file->textureBytes = read ? HeaderTextureBytes(header) : 0;
      if (!read || aheadTextureBytes + file->textureBytes > kTextureMemoryBudget) {
        if (file->bytesFd >= 0) close(file->bytesFd);
        everyStartupFileSent = false;
        continue;
      }
      aheadTextureBytes += file->textureBytes;
      file->cost = AheadCostOf(header, size);
      file->pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
      nextAhead = std::move(file);
    }
    // (A file is read only while fewer than maxFiles wait, so only memory can hold it back.)
    if (!ahead.empty() && aheadMemoryBytes + nextAhead->cost.answered > kMaxAheadImageBytes) return;
    const std::size_t lanes =
        std::max<std::size_t>(1, kDecodeMemoryAtOnce / std::max<std::size_t>(1, nextAhead->cost.decoding));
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
    MachineFault ignored = MachineFault::kNone;
    nextAhead->job = Send(least, nextAhead->bytesFd, &ignored);
    if (nextAhead->job == 0) {  // no helper: the rest load one by one
      DropPending();
      everyStartupFileSent = false;
      return;
    }
    aheadMemoryBytes += nextAhead->cost.answered;
    ahead.push_back(std::move(*nextAhead));
    nextAhead.reset();
  }
}

// True when the result is one the game should try again, on a fresh helper: its helper was lost
// to the machine or crashed (a file that crashes two fresh helpers is the file's fault).
bool WorthARetry(const Result& result) {
  return result.failed && (result.ending.MachinesFault() || result.ending.crashed);
}

}  // namespace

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
      pictureHeight > kMaxImageSide || static_cast<long long>(pictureWidth) * pictureHeight > kMaxImagePixels) {
    return false;
  }
  // A chain is whole or absent: a texture missing its last levels would draw as no texture.
  if (chainLevels == 0) chainLevels = 1;
  if (chainLevels != 1 && chainLevels != MipLevelCount(pictureWidth, pictureHeight)) return false;
  const std::size_t size = MipChainBytes(pictureWidth, pictureHeight, pixelBytes, chainLevels);
  // Every page is read by the upload right after: mapped all at once, not one fault at a time.
  if (!map_.Map(fd, size, true)) return false;
  width = pictureWidth;
  height = pictureHeight;
  bytesPerPixel = pixelBytes;
  format = pixelFormat;
  levels = chainLevels;
  pixels = map_.Bytes();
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
    const std::uint32_t job = ahead[i].job;
    const std::size_t textureBytes = ahead[i].textureBytes;
    if (!CollectUntil(job)) return false;
    // A picture whose texture counts for more than its header said would break the count the
    // early menu relies on.
    const Result& result = results[job];
    if (result.lost || result.failed || result.answer.ok == 0 ||
        TextureBytes(result.answer.width, result.answer.height, result.answer.bytesPerPixel, true) > textureBytes) {
      return false;
    }
  }
  return everyStartupFileSent && pending.empty() && !nextAhead;
}

HelperResult DecodeImageInHelper(const char* path, const std::vector<unsigned char>& bytes,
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
  // A start-up image is not decoded once the start-up's CPU budget ran out.
  if (result.lost && startupImage && (startupCpuSpent || StartupCpuRanOut())) {
    if (!startupCpuSpent) EndStartupDecoding();
    *reason = StartupCpuReason();
    return HelperResult::Refused();
  }
  // Not sent ahead, sent for other bytes, lost with a helper that failed on another file, or
  // worth one retry on a fresh helper.
  bool retried = false;
  for (int round = 0; round < 3 && (result.lost || (WorthARetry(result) && !retried)); ++round) {
    const bool fresh = !result.lost;
    retried = retried || fresh;
    const int fd = MakeSealedMemoryFile("voidrun-image", {{bytes.data(), bytes.size()}});
    if (fd < 0) return ReportMachineFault(MachineFaultOf(errno), errno);
    MachineFault fault = MachineFault::kNone;
    const std::uint32_t job = Send(fresh ? FreshHelper() : LeastBusy(), fd, &fault);
    close(fd);
    if (job == 0) return ReportMachineFault(fault);
    result = Await(job);
  }
  if (result.lost) return ReportMachineFault(MachineFault::kOther);
  if (result.failed) {
    if (result.ending.MachinesFault()) return ReportMachineFault(result.ending.machine);
    *reason = "the image decoder failed on it: " + result.ending.text;
    return HelperResult::Refused();
  }
  const bool ok = result.answer.ok != 0 && result.fd >= 0 &&
                  out->Map(result.fd, result.answer.width, result.answer.height, result.answer.bytesPerPixel,
                           result.answer.format, result.answer.levels);
  if (!ok) {
    *reason = result.answer.ok != 0     ? "the image decoder's answer is malformed"
              : result.answer.reason[0] ? std::string(result.answer.reason)
                                        : "the image decoder refused it";
  }
  CloseResult(&result);
  return ok ? HelperResult::Done() : HelperResult::Refused();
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
  DropPending();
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
