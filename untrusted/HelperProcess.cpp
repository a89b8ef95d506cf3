// Helper processes for work on untrusted files: starting a copy of the game in a child role, the
// channel to it (bytes and memory files, waits that follow the child's CPU time), the one rule
// for how a child ended, the lines about the machine's faults, and the child's own limits.
#include "untrusted/HelperProcess.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define VOIDRUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOIDRUN_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The environment of a child. Under the address sanitizer the address-space limit cannot be
// used, so the sanitizer's own resident-memory limit takes its place; and a crash of a library
// in a child, which the child is there to contain, is reported on the child's standard error
// (silenced unless asked for) instead of in the game's sanitizer logs, and ends the child with
// kChildLibraryFailedExit (5), the file's verdict.
std::vector<char*> ChildEnvironment(std::vector<std::string>* storage) {
  std::vector<char*> env;
#ifdef VOIDRUN_ASAN
  storage->reserve(2);
  const char* const kOwn[2][2] = {
      {"ASAN_OPTIONS", "hard_rss_limit_mb=2048:detect_leaks=0:log_path=stderr:exitcode=5"},
      {"UBSAN_OPTIONS", "log_path=stderr"}};
  for (const auto& own : kOwn) {
    const char* given = std::getenv(own[0]);
    storage->push_back(std::string(own[0]) + "=" + (given ? std::string(given) + ":" : "") + own[1]);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0) {
      env.push_back(*e);
    }
  }
  for (std::string& entry : *storage) env.push_back(&entry[0]);
#else
  (void)storage;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
#endif
  env.push_back(nullptr);
  return env;
}


void OutOfMemory() { _exit(kChildOutOfMemoryExit); }

SpawnFunction spawnFunction = nullptr;  // a test's stand-in for posix_spawn
bool faultReported[static_cast<int>(MachineFault::kOther) + 1] = {};
std::size_t aheadBytesLeft = kAheadSendBudget;

// The children started and not yet reaped: every wait reads the CPU time of each, so that
// helpers stopped from outside are found out together, not one wait after another.
std::vector<ChildProcess*> running;

// Out of processes or memory for a moment: worth one more try after a short pause.
bool Passing(int error) { return error == EAGAIN || error == ENOMEM; }

// The roles of this executable, as RunChildRoleIfAsked was given them.
const ChildRoleEntry* knownRoles = nullptr;
std::size_t knownRoleCount = 0;

// The child's side from its first act: limits, the tie to the game (process `parent`), then the
// role. Never returns.
[[noreturn]] void RunChildRole(const char* role, const char* parentText) {
  // No core file, ever: a helper's crash is contained and reported, and a core of a child that
  // hit its memory limit fills the game's folder (hundreds of megabytes).
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  prctl(PR_SET_DUMPABLE, 0);
  // A child never outlives the game, whatever it is busy with. The signal comes when the thread
  // that started the child ends, not the process: the game starts its helpers from its main
  // thread only, whose end is the game's end.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A game that ended before that took effect has left this child to another parent. The game
  // names itself: "parent is 1" would be wrong when the game is process 1 (a container's entry
  // process without an init).
  char* end = nullptr;
  const long parent = std::strtol(parentText, &end, 10);
  if (end == parentText || *end != '\0' || parent <= 0 || getppid() != static_cast<pid_t>(parent)) {
    _exit(1);
  }
  // The out-of-memory killer takes a helper before the game.
  if (FILE* adjust = std::fopen("/proc/self/oom_score_adj", "w")) {
    std::fputs("1000", adjust);
    std::fclose(adjust);
  }
  signal(SIGPIPE, SIG_IGN);  // a game that went away is seen as a failed write
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit is seen as EFBIG, the machine's fault
  std::set_new_handler(OutOfMemory);
  // Work done ahead of need yields to the game's own start-up on a machine with few cores.
  setpriority(PRIO_PROCESS, 0, 10);
  int status = 2;
  for (std::size_t i = 0; i < knownRoleCount; ++i) {
    if (std::strcmp(role, knownRoles[i].name) == 0) {
      status = knownRoles[i].run();
      break;
    }
  }
  std::fflush(stdout);
  _exit(status);  // no exit-time teardown of libraries that may hold damaged state
}

// True while this process runs a single thread, so that a fork of it is a whole process: no
// lock of the C library or of any other is held by a thread the child would not have.
bool SingleThreaded() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int threads = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(tasks);
  return threads == 1;
}

// A helper made by fork: the game as it is now, with the standard streams, descriptor 3 and the
// signals of a newly started one, running its role at once. Costs a fraction of a millisecond,
// where starting the executable again maps and relocates its 91 libraries (40 ms of CPU each).
// 0, or fork's error.
int ForkChild(const char* role, const std::string& parent, int childEnd, int inputFd, pid_t* pid) {
  const bool quiet = std::getenv("VOIDRUN_CHILD_STDERR") == nullptr;
  *pid = fork();
  if (*pid < 0) return errno;
  if (*pid > 0) return 0;
  // What the game had buffered for its own output is not the child's to write.
  __fpurge(stdout);
  __fpurge(stderr);
  setpgid(0, 0);  // the terminal's Ctrl-C is the game's to act on, not its helpers'
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
  dup2(childEnd, 0);
  dup2(childEnd, 1);
  if (quiet) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
  }
  if (inputFd >= 0) dup2(inputFd, kChildInputFd);
  close_range(inputFd >= 0 ? kChildInputFd + 1 : 3, ~0u, 0);
  const std::string name = std::string("voidrun-") + role;
  prctl(PR_SET_NAME, name.c_str());
  RunChildRole(role, parent.c_str());
}

// A helper started as the executable again, by posix_spawn (safe while the game runs threads).
// 0, or the spawn's error.
int SpawnChild(const char* role, const std::string& parent, int childEnd, int inputFd, pid_t* pid) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // A group of its own: the terminal's Ctrl-C is the game's to act on, not its helpers'.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, 0);
  posix_spawn_file_actions_adddup2(&actions, childEnd, 1);
  // What a library prints in a child stays out of the player's terminal unless asked for.
  if (std::getenv("VOIDRUN_CHILD_STDERR") == nullptr) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, kChildInputFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, inputFd >= 0 ? kChildInputFd + 1 : 3);

  std::string roleArgument = role;
  std::string childArgument = kChildArgument;
  std::string name = "voidrun";
  std::string parentArgument = parent;
  char* argv[] = {&name[0], &childArgument[0], &roleArgument[0], &parentArgument[0], nullptr};
  std::vector<std::string> storage;
  std::vector<char*> env = ChildEnvironment(&storage);
  // The link itself, not the path it reads: that path ends in " (deleted)" once the game's
  // file has been replaced on disk, while the link still names the running image.
  const int error = (spawnFunction != nullptr ? spawnFunction : posix_spawn)(
      pid, "/proc/self/exe", &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// Whether a helper may be made by fork now: the roles are known, no test stands in for the
// spawn, and the process runs one thread. Under the address sanitizer helpers are always
// started anew, since their sanitizer options differ from the game's (ChildEnvironment).
bool MayFork() {
#ifdef VOIDRUN_ASAN
  return false;
#else
  return knownRoles != nullptr && spawnFunction == nullptr && SingleThreaded();
#endif
}

}  // namespace

void RunChildRoleIfAsked(int argc, char** argv, const ChildRoleEntry* roles, std::size_t count) {
  knownRoles = roles;
  knownRoleCount = count;
  if (argc < 4 || std::strcmp(argv[1], kChildArgument) != 0) return;
  RunChildRole(argv[2], argv[3]);
}

void PrepareProcessForHelpers() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free number: this very one, since the ones below are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) close(null);
  }
  signal(SIGXFSZ, SIG_IGN);
}

bool HelpersStartByFork() { return MayFork(); }

void SetSpawnFunctionForTesting(SpawnFunction spawn) {
  spawnFunction = spawn;
  for (bool& reported : faultReported) reported = false;
}

void RestoreAheadBudgetForTesting() { aheadBytesLeft = kAheadSendBudget; }

// --- How a helper ended ---

MachineFault MachineFaultOf(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
      return MachineFault::kNoDescriptors;
    case EFBIG:
      return MachineFault::kFileSizeLimit;
    case EAGAIN:
    case ENOMEM:
      return MachineFault::kCannotStart;
    default:
      return MachineFault::kOther;
  }
}

namespace {

HelperEnding Ended(MachineFault machine, bool crashed, const std::string& text) {
  HelperEnding ending;
  ending.machine = machine;
  ending.crashed = crashed;
  ending.text = text;
  return ending;
}

}  // namespace

HelperEnding ReadEnding(int status, KillCause cause) {
  constexpr MachineFault kFile = MachineFault::kNone;
  if (cause == KillCause::kNoProgress) {
    return Ended(MachineFault::kStopped, false, "it made no progress (stopped or starved)");
  }
  if (cause == KillCause::kAnswerTooLarge) return Ended(kFile, false, "its answer was larger than allowed");
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0) return HelperEnding();
    if (code == kChildOutOfMemoryExit) return Ended(kFile, false, "it needed more memory than allowed");
    if (code == kChildLibraryFailedExit) return Ended(kFile, true, "it crashed");
    if (code == kChildNoDescriptorsExit) {
      return Ended(MachineFault::kNoDescriptors, false, "it ran out of descriptors");
    }
    if (code == kChildFileSizeExit) return Ended(MachineFault::kFileSizeLimit, false, "it passed the file-size limit");
    return Ended(MachineFault::kOther, false, "it failed (exit code " + std::to_string(code) + ")");
  }
  if (!WIFSIGNALED(status)) return Ended(MachineFault::kOther, false, "it ended abnormally");
  const int number = WTERMSIG(status);
  const std::string signal = " (signal " + std::to_string(number) + ")";
  switch (number) {
    case SIGSEGV:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
      return Ended(kFile, true, "it crashed" + signal);
    case SIGXCPU:
      return Ended(kFile, false, "it took too long");
    case SIGKILL:
      return Ended(MachineFault::kKilled, false, "it was killed from outside the game");
    case SIGXFSZ:
      return Ended(MachineFault::kFileSizeLimit, false, "it passed the file-size limit");
    default:
      return Ended(MachineFault::kOther, false, "it ended" + signal);
  }
}

HelperResult ReportMachineFault(MachineFault fault, int error) {
  if (fault == MachineFault::kNone) fault = MachineFault::kOther;
  bool& reported = faultReported[static_cast<int>(fault)];
  if (!reported) {
    reported = true;
    const std::string cause = error != 0 ? std::string(" (") + std::strerror(error) + ")" : "";
    const char* what = "A helper process ended for a reason that is not its file's";
    switch (fault) {
      case MachineFault::kCannotStart: what = "No helper process could start"; break;
      case MachineFault::kStopped: what = "Helper processes were stopped or starved"; break;
      case MachineFault::kKilled: what = "Helper processes were killed from outside the game"; break;
      case MachineFault::kNoDescriptors: what = "The game ran out of open files"; break;
      case MachineFault::kFileSizeLimit: what = "The file-size limit is too small for the helper processes"; break;
      default: break;
    }
    std::printf("%s%s: the images, models and shader programs that need one are left out; their "
                "files are not at fault.\n", what, cause.c_str());
    std::fflush(stdout);
  }
  return HelperResult::LeftOut(fault);
}

// --- The game's side ---

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (Running()) Kill(KillCause::kNone);
  if (pid_ > 0 || socket_ >= 0) Finish();
}

bool ChildProcess::Start(const char* role, std::string* reason, int inputFd, MachineFault* fault) {
  if (role == nullptr) role = "";
  // The input goes to the child's descriptor 3 by dup2, which must not be a number it has itself
  // (or one of 0-2, which the socket takes).
  int movedInput = -1;
  if (inputFd >= 0 && inputFd <= kChildInputFd) {
    movedInput = fcntl(inputFd, F_DUPFD_CLOEXEC, kChildInputFd + 1);
    inputFd = movedInput;
  }
  const std::string parent = std::to_string(getpid());
  const bool forked = MayFork();
  pid_t pid = -1;
  int pair[2] = {-1, -1};
  int error = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      error = errno;
      if (Passing(error)) continue;
      break;
    }
    error = (forked ? ForkChild : SpawnChild)(role, parent, pair[1], inputFd, &pid);
    close(pair[1]);
    if (error == 0) break;
    close(pair[0]);
    pair[0] = -1;
    if (!Passing(error)) break;
  }
  if (movedInput >= 0) close(movedInput);
  if (error != 0) {
    const MachineFault kind =
        MachineFaultOf(error) == MachineFault::kNoDescriptors ? MachineFault::kNoDescriptors
                                                              : MachineFault::kCannotStart;
    ReportMachineFault(kind, error);
    if (reason) *reason = kNoHelperReason;
    if (fault) *fault = kind;
    return false;
  }
  // The game's end never blocks: every wait follows the child's progress.
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  socket_ = pair[0];
  reaped_ = false;
  status_ = 0;
  killed_ = KillCause::kNone;
  cpuNs_ = -1;
  progressed_ = Clock::now();
  running.push_back(this);
  return true;
}

double ChildProcess::CpuSeconds() {
  Sample();
  return cpuNs_ < 0 ? -1.0 : static_cast<double>(cpuNs_) * 1e-9;
}

void ChildProcess::Sample() {
  if (!Running()) return;
  clockid_t clock;
  timespec now{};
  if (clock_getcpuclockid(pid_, &clock) != 0 || clock_gettime(clock, &now) != 0) return;
  const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  if (ns != cpuNs_) progressed_ = Clock::now();
  cpuNs_ = ns;
}

bool ChildProcess::KillIfStalled(int stallMs) {
  if (killed_ == KillCause::kNoProgress) return true;
  if (!Running()) return false;
  Sample();
  if (Clock::now() - progressed_ < std::chrono::milliseconds(stallMs)) return false;
  // A child that has ended already keeps its own ending.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid_) {
    return false;
  }
  Kill(KillCause::kNoProgress);
  return true;
}

namespace {

// Reads the CPU time of every running child, so that each one's last progress is known.
void SampleAll() {
  for (ChildProcess* child : running) child->KillIfStalled(INT32_MAX);
}

// How long one poll waits before the children's CPU times are read again.
constexpr int kSampleMs = 100;

}  // namespace

int AwaitAnyReadable(const std::vector<ChildProcess*>& children, int stallMs, int timeoutMs) {
  std::vector<pollfd> entries;
  std::vector<int> indices;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (timeoutMs >= 0 && Clock::now() >= deadline) return kAwaitTimedOut;
    SampleAll();
    entries.clear();
    indices.clear();
    for (std::size_t i = 0; i < children.size(); ++i) {
      ChildProcess* child = children[i];
      if (child == nullptr || child->socket_ < 0 || !child->Running()) continue;
      entries.push_back(pollfd{child->socket_, POLLIN, 0});
      indices.push_back(static_cast<int>(i));
    }
    if (entries.empty()) return -1;
    const int wait = timeoutMs >= 0 ? std::min(kSampleMs, MillisecondsLeft(deadline)) : kSampleMs;
    const int ready = poll(entries.data(), entries.size(), wait);
    if (ready < 0 && errno != EINTR) return indices[0];
    for (std::size_t k = 0; ready > 0 && k < entries.size(); ++k) {
      if (entries[k].revents != 0) return indices[k];
    }
    // Every stalled child goes at once: helpers stopped together cost one bound in all.
    int stalled = -1;
    for (int index : indices) {
      if (children[index]->KillIfStalled(stallMs) && stalled < 0) stalled = index;
    }
    if (stalled >= 0) return stalled;
  }
}

bool ChildProcess::WaitOrKill(short events, int stallMs) {
  for (;;) {
    if (socket_ < 0) return false;
    SampleAll();
    pollfd entry{socket_, events, 0};
    const int ready = poll(&entry, 1, kSampleMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (KillIfStalled(stallMs)) return false;
  }
}

namespace {

// One sendmsg or recvmsg on `socket`, with memory file `fdOut` along (when not -1), or the first
// one that came along kept in `*fdIn` (others closed). What sendmsg or recvmsg returns.
ssize_t MoveOnce(int socket, bool sending, char* bytes, std::size_t size, int fdOut, int* fdIn,
                 int flags) {
  iovec io{bytes, size};
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  if (sending) {
    if (fdOut >= 0) {
      std::memset(control, 0, sizeof control);
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int));
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fdOut, sizeof(int));
    }
    return sendmsg(socket, &message, flags | MSG_NOSIGNAL);
  }
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
  if (got < 0) return got;
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
    if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t k = 0; k < count; ++k) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(h) + k * sizeof(int), sizeof(int));
      if (fdIn != nullptr && *fdIn < 0) {
        *fdIn = passed;
      } else {
        close(passed);
      }
    }
  }
  return got;
}

}  // namespace

bool ChildProcess::Transfer(bool sending, char* bytes, std::size_t size, int fdOut, int* fdIn,
                            int stallMs) {
  if (fdIn != nullptr) *fdIn = -1;
  if (sending) progressed_ = Clock::now();  // new work: its stall is counted from now
  bool moved = true;
  while (size > 0) {
    if (socket_ < 0) {
      moved = false;
      break;
    }
    const ssize_t done = MoveOnce(socket_, sending, bytes, size, fdOut, fdIn, MSG_DONTWAIT);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A child that stopped must not hold the game for good; one that works may take its time.
      if (!WaitOrKill(sending ? POLLOUT : POLLIN, stallMs)) {
        moved = false;
        break;
      }
      continue;
    }
    if (done <= 0) {
      moved = false;
      break;
    }
    fdOut = -1;  // the memory file went with the first bytes
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  if (!moved && fdIn != nullptr && *fdIn >= 0) {
    close(*fdIn);
    *fdIn = -1;
  }
  return moved;
}

bool ChildProcess::Send(const void* data, std::size_t size, int fd, int stallMs) {
  return Transfer(true, const_cast<char*>(static_cast<const char*>(data)), size, fd, nullptr,
                  stallMs);
}

bool ChildProcess::SendAhead(const void* data, std::size_t size) {
  if (size > aheadBytesLeft) return false;
  aheadBytesLeft -= size;
  return Send(data, size);
}

bool ChildProcess::Receive(void* data, std::size_t size, int stallMs, int* fd) {
  return Transfer(false, static_cast<char*>(data), size, -1, fd, stallMs);
}

int ChildProcess::ReadAvailable(std::vector<unsigned char>* out, std::size_t maxBytes) {
  unsigned char chunk[65536];
  for (;;) {
    if (socket_ < 0) return -1;
    const ssize_t got = recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (got < 0) return -1;
    if (got == 0) return 1;
    if (out->size() + static_cast<std::size_t>(got) > maxBytes) {
      Kill(KillCause::kAnswerTooLarge);
      out->clear();
      return -1;
    }
    out->insert(out->end(), chunk, chunk + got);
  }
}

bool ChildProcess::ReceiveAll(std::vector<unsigned char>* out, std::size_t maxBytes, int stallMs) {
  out->clear();
  return ReceiveRest(out, maxBytes, stallMs);
}

bool ChildProcess::ReceiveRest(std::vector<unsigned char>* out, std::size_t maxBytes,
                               int stallMs) {
  for (;;) {
    const int state = ReadAvailable(out, maxBytes);
    if (state != 0) return state > 0;
    if (!WaitOrKill(POLLIN, stallMs)) return false;
  }
}

bool ChildProcess::Collect(std::vector<unsigned char>* out, std::size_t maxBytes) {
  if (pid_ <= 0 || reaped_) return pid_ > 0;
  if (socket_ >= 0 && ReadAvailable(out, maxBytes) == 0) return false;
  // The child has closed its end, or was killed for its size: it is reaped once it has ended.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  reaped_ = true;
  running.erase(std::remove(running.begin(), running.end(), this), running.end());
  return true;
}

void ChildProcess::Kill(KillCause cause) {
  if (!Running()) return;
  if (killed_ == KillCause::kNone) killed_ = cause;
  kill(pid_, SIGKILL);
}

bool ChildProcess::Reap() {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  // A child whose input is closed, or that has closed its own end, ends at once; one that does
  // not is killed, and its ending says so (a kill of the game's own, never read as one from
  // outside).
  pid_t done = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  while ((done = waitpid(pid_, &status_, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done == 0) {
    Kill(KillCause::kNoProgress);  // it did not even end: stopped, or busy past all use
    done = waitpid(pid_, &status_, 0);
  }
  if (done != pid_) return false;
  reaped_ = true;
  running.erase(std::remove(running.begin(), running.end(), this), running.end());
  return true;
}

HelperEnding ChildProcess::Finish() {
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
  running.erase(std::remove(running.begin(), running.end(), this), running.end());
  if (pid_ <= 0) return ReadEnding(0, KillCause::kNone);
  if (!Reap()) {
    pid_ = -1;
    HelperEnding lost;
    lost.machine = MachineFault::kOther;
    lost.text = "it could not be waited for";
    return lost;
  }
  const HelperEnding ending = Ending();
  pid_ = -1;
  reaped_ = false;
  return ending;
}

HelperEnding ChildProcess::Ending() const { return ReadEnding(status_, killed_); }

// --- The child's side ---

[[noreturn]] void EndChildForError(int error) {
  const MachineFault fault = MachineFaultOf(error);
  _exit(fault == MachineFault::kNoDescriptors   ? kChildNoDescriptorsExit
        : fault == MachineFault::kFileSizeLimit ? kChildFileSizeExit
                                                : 1);
}

void LimitChild(int cpuSeconds, std::size_t extraBytes) {

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
  rlimit cpu{};
  getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = used + static_cast<rlim_t>(cpuSeconds);
  if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max) cpu.rlim_cur = cpu.rlim_max;
  setrlimit(RLIMIT_CPU, &cpu);
#ifndef VOIDRUN_ASAN
  rlimit space{};
  getrlimit(RLIMIT_AS, &space);
  space.rlim_cur = static_cast<rlim_t>(AddressSpaceBytes(false) + extraBytes);
  if (space.rlim_max != RLIM_INFINITY && space.rlim_cur > space.rlim_max) {
    space.rlim_cur = space.rlim_max;
  }
  setrlimit(RLIMIT_AS, &space);
#else
  (void)extraBytes;
#endif
}

void LimitChildStack(std::size_t bytes) {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0) return;
  if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur <= bytes) return;
  stack.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_STACK, &stack);
}

std::size_t AddressSpaceBytes(bool peak) {
  std::size_t bytes = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const char* format = peak ? "VmPeak: %lu kB" : "VmSize: %lu kB";
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned long kb = 0;
      if (std::sscanf(line, format, &kb) == 1) bytes = static_cast<std::size_t>(kb) << 10;
    }
    std::fclose(status);
  }
  return bytes;
}

std::size_t MainStackLimit() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur > (8u << 20)) {
    return 8u << 20;
  }
  return static_cast<std::size_t>(stack.rlim_cur);
}

bool ReadFromParent(void* data, std::size_t size, int* fd) {
  if (fd != nullptr) *fd = -1;
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t done = MoveOnce(0, false, bytes, size, -1, fd, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (fd != nullptr && *fd >= 0) close(*fd);
      if (fd != nullptr) *fd = -1;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool WriteToParent(const void* data, std::size_t size, int fd) {
  char* bytes = const_cast<char*>(static_cast<const char*>(data));
  while (size > 0) {
    const ssize_t done = MoveOnce(1, true, bytes, size, fd, nullptr, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    fd = -1;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool ParentHasSent() {
  pollfd socket{0, POLLIN, 0};
  return poll(&socket, 1, 0) > 0;
}
