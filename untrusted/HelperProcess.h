// Helper processes for work on untrusted files: a copy of the game (a fork, or its executable
// started again) in a child role, with resource limits, talking to the game over one channel (a
// socket that carries bytes and memory files). A crash, an abort, a runaway allocation or an
// endless loop in a library ends the child, never the game; how a child ended is read by one
// rule here, which tells the file's own verdict from a fault of the machine.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "untrusted/Budgets.h"

// The internal argument that starts a child role: "<exe> --voidrun-child <role> <game's pid>".
constexpr const char* kChildArgument = "--voidrun-child";

// One role a child can play: its name on the command line and the function that runs it on the
// child's descriptors, returning the process's exit code. The users of this file hand in a
// table of them; this file knows none of its users.
struct ChildRoleEntry {
  const char* name;
  int (*run)();
};

// Called first in main (and in every test, benchmark or fuzzing executable that loads models or
// makes shader programs): when argv asks for one of the `count` roles, runs it and ends the
// process; otherwise returns at once, and the table is kept for helpers made by fork (the table
// must live as long as the process). An unknown role ends the child with exit code 2.
void RunChildRoleIfAsked(int argc, char** argv, const ChildRoleEntry* roles, std::size_t count);

// Called first in the game's own run: opens descriptors 0, 1 and 2 on /dev/null when they are
// closed (else the next socket or file takes their number and the game's output goes there),
// and ignores SIGXFSZ, so that a file-size limit shows as EFBIG, a fault of the machine.
void PrepareProcessForHelpers();

// --- How a helper ended ---

// The faults of the machine, each reported in one line of its own, once per run.
enum class MachineFault {
  kNone,
  kCannotStart,    // no helper process could start (processes or memory run out)
  kStopped,        // stopped or starved: its CPU time did not advance while the game waited
  kKilled,         // SIGKILL from outside the game (a user, the out-of-memory killer)
  kNoDescriptors,  // the game or a helper ran out of descriptors (EMFILE, ENFILE)
  kFileSizeLimit,  // a memory file passed the file-size limit (EFBIG)
  kOther,          // any other ending that is not the file's own verdict
};

// How a helper ended. The file is at fault only on its own verdict: a crash of the library
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), a limit of the helper's own CPU time or memory, an
// answer larger than allowed; everything else is the machine's.
struct HelperEnding {
  MachineFault machine = MachineFault::kNone;  // kNone: clean, or the file's verdict
  bool crashed = false;  // the file's verdict is a crash: worth one more fresh helper
  std::string text;      // "" for a clean exit 0, else e.g. "it crashed (signal 11)"

  bool Clean() const { return text.empty(); }
  bool FilesFault() const { return !text.empty() && machine == MachineFault::kNone; }
  bool MachinesFault() const { return machine != MachineFault::kNone; }
};

// Why the game itself killed a helper, if it did.
enum class KillCause { kNone, kNoProgress, kAnswerTooLarge };

// The one rule: the ending of a child whose waitpid status is `status`, given why the game killed
// it (if it did).
HelperEnding ReadEnding(int status, KillCause cause);
// The machine fault that the system error `error` stands for (EMFILE and ENFILE, EFBIG, EAGAIN
// and ENOMEM; any other error is kOther).
MachineFault MachineFaultOf(int error);

// What work in a helper came to, for the engine's callers: done, refused on the file's own
// verdict (the caller names the file), or left out for a fault of the machine (already reported
// in its one line; the caller names no file and takes its usual failure path).
class HelperResult {
 public:
  static HelperResult Done() { return HelperResult(MachineFault::kNone, true); }
  static HelperResult Refused() { return HelperResult(MachineFault::kNone, false); }
  static HelperResult LeftOut(MachineFault fault) { return HelperResult(fault, false); }

  explicit operator bool() const { return done_; }
  bool MachinesFault() const { return fault_ != MachineFault::kNone; }
  MachineFault Fault() const { return fault_; }

 private:
  HelperResult(MachineFault fault, bool done) : fault_(fault), done_(done) {}
  MachineFault fault_;
  bool done_;
};

// Prints the one line for `fault` (with the system's text for `error` when not 0), once per run
// per kind, naming no file (a second call for the same kind prints nothing). Returns
// HelperResult::LeftOut(fault) for the caller to hand on.
HelperResult ReportMachineFault(MachineFault fault, int error = 0);

// The reason ChildProcess::Start gives when no helper process could start, even after one retry.
constexpr const char* kNoHelperReason = "no helper process could start";

// --- The game's side ---

// The game's side of one child process. Not copyable; the destructor kills and reaps the child.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts a child in the role named `role`: while the process runs one thread (the game before
  // its window opens), a fork of it that runs the role at once; otherwise /proc/self/exe again,
  // by posix_spawn (safe while the game runs threads). Either way it retries once after a short
  // pause when the machine is out of processes or memory. The child's standard input and output
  // are one end of a socket pair; `inputFd`, when given, becomes its descriptor 3; every other
  // descriptor is closed. False, with `reason` (kNoHelperReason) and `fault`, when it cannot
  // start.
  bool Start(const char* role, std::string* reason, int inputFd = -1,
             MachineFault* fault = nullptr);
  // True from a successful Start until the child is reaped (by Collect or Finish).
  bool Running() const { return pid_ > 0 && !reaped_; }
  // The child's process id while it runs; -1 before Start.
  pid_t Pid() const { return pid_; }
  // The game's end of the socket.
  int Socket() const { return socket_; }

  // The channel. Each call moves all of `size` bytes, and a memory file along with the first of
  // them when `fd` is given, waiting while the child makes progress; a child whose CPU time stops
  // advancing for `stallMs` is killed ("it made no progress"). Send false when the child is gone
  // or killed; the child gets its own copy of `fd`, the caller keeps its own.
  bool Send(const void* data, std::size_t size, int fd = -1, int stallMs = kNoProgressMs);
  // Send for work sent ahead of need: false, sending nothing, when `size` bytes would pass what
  // is left of the process's kAheadSendBudget (the work is then sent when it is needed).
  bool SendAhead(const void* data, std::size_t size);
  // Reads exactly `size` bytes; the first memory file sent along is kept in `*fd` (-1 when none;
  // the caller closes it), any other is closed. False on end of stream or a stall.
  bool Receive(void* data, std::size_t size, int stallMs, int* fd = nullptr);
  // Reads until the child closes its end, at most `maxBytes`; false when more comes (the child is
  // then killed), it stalls, or the read fails. ReceiveRest appends to `out` (with `maxBytes`
  // counting what it holds already); ReceiveAll empties it first.
  bool ReceiveAll(std::vector<unsigned char>* out, std::size_t maxBytes, int stallMs);
  bool ReceiveRest(std::vector<unsigned char>* out, std::size_t maxBytes, int stallMs);
  // Never waits: appends what the child has written so far to `out` (at most `maxBytes` in all;
  // more kills the child) and reaps the child once it has closed its end and exited. True once
  // the child is reaped; Finish then says how it ended without waiting.
  bool Collect(std::vector<unsigned char>* out, std::size_t maxBytes);
  // Kills the child when its CPU time has not advanced for `stallMs` (counted from its last
  // progress seen or the last work sent to it); true when it was killed so, now or before.
  bool KillIfStalled(int stallMs);

  // Waits for a child that has closed its end (or been killed) to end, killing it when it does
  // not within a short grace period, and reaps it. True once it is reaped; Ending then says how
  // it ended, and Finish no longer waits.
  bool Reap();
  // CPU seconds the child has used, as read now (or last read, once it has ended); -1 before it
  // could be read.
  double CpuSeconds();

  // Closes the socket, waits for the child (killing it if it does not end within a short grace
  // period) and says how it ended (ReadEnding).
  HelperEnding Finish();
  // How a child that Collect or Reap has reaped ended, as Finish would say it, without finishing
  // it.
  HelperEnding Ending() const;

 private:
  friend int AwaitAnyReadable(const std::vector<ChildProcess*>& children, int stallMs, int timeoutMs);
  void Kill(KillCause cause);
  bool Transfer(bool sending, char* bytes, std::size_t size, int fdOut, int* fdIn, int stallMs);
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT) or the child stalls (it is
  // then killed and false returned).
  bool WaitOrKill(short events, int stallMs);
  // Reads what can be read without waiting: 1 at end of stream, 0 when nothing more is there
  // yet, -1 on a failed read or an answer over `maxBytes` (the child is then killed).
  int ReadAvailable(std::vector<unsigned char>* out, std::size_t maxBytes);
  // Reads the child's CPU time and notes when it last advanced.
  void Sample();

  pid_t pid_ = -1;
  int socket_ = -1;
  bool reaped_ = false;
  int status_ = 0;  // waitpid's status, once reaped
  KillCause killed_ = KillCause::kNone;
  long long cpuNs_ = -1;                               // last CPU time read, -1 before any
  std::chrono::steady_clock::time_point progressed_;   // when it last advanced, or work was sent
};

// One wait over several children: returns the index of one whose socket can be read (or has
// closed), waiting while any of them makes progress; children that stall for `stallMs` are killed
// on the way, and such a child counts as readable (its read then fails). -1 when `children` holds
// no running child; kAwaitTimedOut when `timeoutMs` (when not negative) passed first, for a
// caller that looks at something else between waits.
constexpr int kAwaitTimedOut = -2;
int AwaitAnyReadable(const std::vector<ChildProcess*>& children, int stallMs, int timeoutMs = -1);

// True when ChildProcess::Start would make a helper by fork now (the process runs one thread).
bool HelpersStartByFork();

// Test hook: the function that spawns a child in place of posix_spawn (null: posix_spawn), so
// that a test can make starting fail; also lets the machine-fault lines be printed again.
using SpawnFunction = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                              const posix_spawnattr_t*, char* const*, char* const*);
void SetSpawnFunctionForTesting(SpawnFunction spawn);
// Test hook: gives the process its whole kAheadSendBudget again.
void RestoreAheadBudgetForTesting();

// --- The child's side ---

// Exit codes a child ends with on its own: its allocation failed under its address-space limit
// (the file's), the library failed on the file in a way that ended the process (a sanitizer's
// report, an exception out of the library: the file's), or the machine refused it descriptors or
// file size (the machine's).
constexpr int kChildOutOfMemoryExit = 3;
constexpr int kChildLibraryFailedExit = 5;
constexpr int kChildNoDescriptorsExit = 6;
constexpr int kChildFileSizeExit = 7;
// Ends the child for the system error `error` met while making or passing its memory files: the
// machine's exit code for it (kChildNoDescriptorsExit, kChildFileSizeExit, else exit code 1).
[[noreturn]] void EndChildForError(int error);

// Limits the calling child process from now on: `cpuSeconds` more seconds of CPU time (SIGXCPU
// ends it), and an address space of its present size plus `extraBytes` (no limit under the
// address sanitizer, whose shadow memory needs terabytes of address space).
void LimitChild(int cpuSeconds, std::size_t extraBytes);
// Lowers the child's own stack limit to `bytes` (never raises it).
void LimitChildStack(std::size_t bytes);

// The calling process's address space in bytes: its present size, or its peak when `peak`.
std::size_t AddressSpaceBytes(bool peak);

// The stack the game's main thread may grow to (its soft limit, 8 MB when unlimited).
std::size_t MainStackLimit();

// Descriptor 3 of a child started with an input descriptor.
constexpr int kChildInputFd = 3;

// Reads exactly `size` bytes from the parent, keeping the first memory file sent along in `*fd`
// when given (-1 when none); false at end of stream.
bool ReadFromParent(void* data, std::size_t size, int* fd = nullptr);
// Writes all bytes to the parent, with memory file `fd` along when not -1; false when the parent
// is gone.
bool WriteToParent(const void* data, std::size_t size, int fd = -1);
// True when the parent has sent bytes that are not read yet.
bool ParentHasSent();
