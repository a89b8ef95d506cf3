// Helper processes for work on untrusted files: starting a copy of the game in a child role,
// talking to it over a socket with deadlines, the child's own limits, and how a child ended.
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

#include <cerrno>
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

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until the socket can be read (POLLIN) or written (POLLOUT), or the deadline passes;
// false on time-out.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The environment of a child. Under the address sanitizer the address-space limit cannot be
// used, so the sanitizer's own resident-memory limit takes its place; and a crash of a library
// in a child, which the child is there to contain, is reported on the child's standard error
// (silenced unless asked for) instead of in the game's sanitizer logs.
std::vector<char*> ChildEnvironment(std::vector<std::string>* storage) {
  std::vector<char*> env;
#ifdef VOIDRUN_ASAN
  storage->reserve(2);
  const char* const kOwn[2][2] = {
      {"ASAN_OPTIONS", "hard_rss_limit_mb=2048:detect_leaks=0:log_path=stderr"},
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
bool noHelperReported = false;
std::size_t aheadBytesLeft = kAheadSendBudget;

// The one line, once per run, when no helper process can start.
void ReportNoHelper(int error) {
  if (noHelperReported) return;
  noHelperReported = true;
  std::printf("No helper process could start (%s): the images, models and shader programs that "
              "need one are left out; their files are not at fault.\n", std::strerror(error));
  std::fflush(stdout);
}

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
  signal(SIGPIPE, SIG_IGN);  // a game that went away is seen as a failed write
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

bool HelpersStartByFork() { return MayFork(); }

bool NoHelperCouldStart(const std::string& reason) {
  return reason.find(kNoHelperReason) != std::string::npos;
}

void SetSpawnFunctionForTesting(SpawnFunction spawn) {
  spawnFunction = spawn;
  noHelperReported = false;
}

ChildProcess::~ChildProcess() {
  if (Running()) Kill();
  if (pid_ > 0 || socket_ >= 0) Finish();
}

bool ChildProcess::Start(const char* role, std::string* reason, int inputFd) {
  if (role == nullptr) role = "";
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
  if (error != 0) {
    ReportNoHelper(error);
    if (reason) *reason = kNoHelperReason;
    return false;
  }
  // The game's end never blocks: every wait has a deadline of its own.
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  socket_ = pair[0];
  reaped_ = false;
  status_ = 0;
  killedForTime_ = false;
  killedForSize_ = false;
  return true;
}

bool ChildProcess::Transfer(bool sending, char* bytes, std::size_t size, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    if (socket_ < 0) return false;
    const ssize_t done =
        sending ? send(socket_, bytes, size, MSG_NOSIGNAL) : recv(socket_, bytes, size, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A child that stopped, or works on something else, must not hold the game for good.
      if (!WaitOrKill(sending ? POLLOUT : POLLIN, deadline)) return false;
      continue;
    }
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool ChildProcess::Send(const void* data, std::size_t size, int timeoutMs) {
  return Transfer(true, const_cast<char*>(static_cast<const char*>(data)), size, timeoutMs);
}

bool ChildProcess::SendAhead(const void* data, std::size_t size) {
  if (size > aheadBytesLeft) return false;
  aheadBytesLeft -= size;
  return Send(data, size);
}

bool ChildProcess::Receive(void* data, std::size_t size, int timeoutMs) {
  return Transfer(false, static_cast<char*>(data), size, timeoutMs);
}

bool ChildProcess::AwaitReadable(int timeoutMs) {
  if (socket_ < 0) return false;
  return WaitOrKill(POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool ChildProcess::AwaitWritable(int timeoutMs) {
  if (socket_ < 0) return false;
  return WaitOrKill(POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

int ChildProcess::ReadAvailable(std::vector<unsigned char>* out, std::size_t maxBytes) {
  unsigned char chunk[65536];
  for (;;) {
    if (socket_ < 0) return -1;
    const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (got < 0) return -1;
    if (got == 0) return 1;
    if (out->size() + static_cast<std::size_t>(got) > maxBytes) {
      killedForSize_ = true;
      Kill();
      out->clear();
      return -1;
    }
    out->insert(out->end(), chunk, chunk + got);
  }
}

bool ChildProcess::ReceiveAll(std::vector<unsigned char>* out, std::size_t maxBytes,
                              int timeoutMs) {
  out->clear();
  return ReceiveRest(out, maxBytes, timeoutMs);
}

bool ChildProcess::ReceiveRest(std::vector<unsigned char>* out, std::size_t maxBytes,
                               int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int state = ReadAvailable(out, maxBytes);
    if (state != 0) return state > 0;
    if (!WaitOrKill(POLLIN, deadline)) return false;
  }
}

bool ChildProcess::Collect(std::vector<unsigned char>* out, std::size_t maxBytes) {
  if (pid_ <= 0 || reaped_) return pid_ > 0;
  if (socket_ >= 0 && ReadAvailable(out, maxBytes) == 0) return false;
  // The child has closed its end, or was killed for its size: it is reaped once it has ended.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  reaped_ = true;
  return true;
}

bool ChildProcess::WaitOrKill(short events, std::chrono::steady_clock::time_point deadline) {
  if (WaitReady(socket_, events, deadline)) return true;
  killedForTime_ = true;
  Kill();
  return false;
}

void ChildProcess::Kill() {
  if (Running()) kill(pid_, SIGKILL);
}

std::string ChildProcess::Finish() {
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
  if (pid_ <= 0) return "it was not running";
  if (!reaped_) {
    // With its input closed a child ends at once; one that does not is killed.
    pid_t done = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while ((done = waitpid(pid_, &status_, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
      Kill();
      done = waitpid(pid_, &status_, 0);
    }
    if (done < 0) {
      pid_ = -1;
      return "it could not be waited for";
    }
  }
  const std::string ending = Ending();
  pid_ = -1;
  reaped_ = false;
  return ending;
}

std::string ChildProcess::Ending() const {
  if (killedForTime_) return "it took too long";
  if (killedForSize_) return "its answer was larger than allowed";
  if (WIFEXITED(status_)) {
    const int code = WEXITSTATUS(status_);
    if (code == 0) return "";
    if (code == kChildOutOfMemoryExit) return "it needed more memory than allowed";
    return "it failed (exit code " + std::to_string(code) + ")";
  }
  if (WIFSIGNALED(status_)) {
    const int number = WTERMSIG(status_);
    if (number == SIGXCPU) return "it took too long";
    return "it crashed (signal " + std::to_string(number) + ")";
  }
  return "it ended abnormally";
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

namespace {

// Moves all of `size` bytes through descriptor 0 (reading) or 1 (writing), whatever the pieces.
bool TransferAll(bool writing, char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = writing ? write(1, bytes, size) : read(0, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

bool ReadFromParent(void* data, std::size_t size) {
  return TransferAll(false, static_cast<char*>(data), size);
}

bool WriteToParent(const void* data, std::size_t size) {
  return TransferAll(true, const_cast<char*>(static_cast<const char*>(data)), size);
}
