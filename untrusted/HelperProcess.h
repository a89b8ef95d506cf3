// Helper processes for work on untrusted files: a copy of the game (a fork, or its executable
// started again) in a child role, with resource limits, talking to the game over one socket. A crash, an abort, a
// runaway allocation or an endless loop in a library ends the child, never the game.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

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

// The reason ChildProcess::Start gives when no helper process could start, even after one retry.
// That is a fault of the machine, not of any file: the game then goes without the work (no model,
// no shader program) and names no file for it. Start prints one line about it, once per run.
constexpr const char* kNoHelperReason = "no helper process could start";
// True when `reason` (maybe with a prefix) says that no helper could start.
bool NoHelperCouldStart(const std::string& reason);

// Most bytes the whole process sends to helpers ahead of need (SendAhead), far within a
// socket's buffer, so that work sent before the window opens never waits on a child.
constexpr std::size_t kAheadSendBudget = 96u << 10;
// How long Send waits for a child to take the bytes, by default.
constexpr int kSendTimeoutMs = 10000;

// The game's side of one child process. Not copyable; the destructor kills and reaps the child.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts a child in the role named `role`: while the process runs one thread (the game before
  // its window opens), a fork of it that runs the role at once; otherwise /proc/self/exe again,
  // by posix_spawn (safe while the game runs threads). Either way it retries once after a short
  // pause when the machine is out of processes or memory. The child's standard input and output
  // are one end of a socket pair; `inputFd`, when given, becomes its descriptor 3; every other
  // descriptor is closed. False, with `reason`, when it cannot start (kNoHelperReason when
  // starting itself failed).
  bool Start(const char* role, std::string* reason, int inputFd = -1);
  // True from a successful Start until the child is reaped (by Collect or Finish).
  bool Running() const { return pid_ > 0 && !reaped_; }
  // The child's process id while it runs (for reading its CPU clock); -1 before Start.
  pid_t Pid() const { return pid_; }
  // The game's end of the socket, for a role that passes descriptors with its messages.
  int Socket() const { return socket_; }
  // Waits at most `timeoutMs` until the socket can be read; false on time-out (the child is then
  // killed, and Finish says it took too long) or when the child is gone.
  bool AwaitReadable(int timeoutMs);
  // The same for writing: at most `timeoutMs` until the socket takes more bytes.
  bool AwaitWritable(int timeoutMs);

  // Writes all of `size` bytes, waiting at most `timeoutMs` in all for the child to take them;
  // false when the child is gone or the time runs out (the child is then killed: "it took too
  // long").
  bool Send(const void* data, std::size_t size, int timeoutMs = kSendTimeoutMs);
  // Send for work sent ahead of need: false, sending nothing, when `size` bytes would pass what
  // is left of the process's kAheadSendBudget (the work is then sent when it is needed).
  bool SendAhead(const void* data, std::size_t size);
  // Reads exactly `size` bytes, waiting at most `timeoutMs` in all; false on end of stream or
  // time-out (the child is then killed).
  bool Receive(void* data, std::size_t size, int timeoutMs);
  // Reads until the child closes its end, at most `maxBytes` and `timeoutMs`; false when either
  // runs out (the child is then killed) or the read fails. ReceiveRest appends to `out` (with
  // `maxBytes` counting what it holds already); ReceiveAll empties it first.
  bool ReceiveAll(std::vector<unsigned char>* out, std::size_t maxBytes, int timeoutMs);
  bool ReceiveRest(std::vector<unsigned char>* out, std::size_t maxBytes, int timeoutMs);
  // Never waits: appends what the child has written so far to `out` (at most `maxBytes` in all;
  // more kills the child) and reaps the child once it has closed its end and exited. True once
  // the child is reaped; Finish then says how it ended without waiting.
  bool Collect(std::vector<unsigned char>* out, std::size_t maxBytes);

  // Closes the socket, waits for the child (killing it if it does not end within a short grace
  // period) and says how it ended: "" for a clean exit 0, else a short text such as "it crashed
  // (signal 11)", "it needed more memory than allowed" or "it took too long".
  std::string Finish();
  // How a child that Collect has reaped ended, as Finish would say it, without finishing it.
  std::string Ending() const;

 private:
  void Kill();
  // Sends or receives all of `size` bytes within `timeoutMs`, waiting whenever the socket is
  // not ready; at the deadline kills the child. False when the child is gone or time runs out.
  bool Transfer(bool sending, char* bytes, std::size_t size, int timeoutMs);
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT); at the deadline kills the
  // child ("it took too long") and returns false.
  bool WaitOrKill(short events, std::chrono::steady_clock::time_point deadline);
  // Reads what can be read without waiting: 1 at end of stream, 0 when nothing more is there
  // yet, -1 on a failed read or an answer over `maxBytes` (the child is then killed).
  int ReadAvailable(std::vector<unsigned char>* out, std::size_t maxBytes);

  pid_t pid_ = -1;
  int socket_ = -1;
  bool reaped_ = false;
  int status_ = 0;  // waitpid's status, once reaped
  bool killedForTime_ = false;
  bool killedForSize_ = false;
};

// True when ChildProcess::Start would make a helper by fork now (the process runs one thread).
bool HelpersStartByFork();

// Test hook: the function that spawns a child in place of posix_spawn (null: posix_spawn), so
// that a test can make starting fail; also lets the no-helper line be printed again.
using SpawnFunction = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                              const posix_spawnattr_t*, char* const*, char* const*);
void SetSpawnFunctionForTesting(SpawnFunction spawn);

// --- The child's side ---

// Exit code of a child whose allocation failed under its address-space limit.
constexpr int kChildOutOfMemoryExit = 3;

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

// Reads exactly `size` bytes from the parent; false at end of stream.
bool ReadFromParent(void* data, std::size_t size);
// Writes all bytes to the parent; false when the parent is gone.
bool WriteToParent(const void* data, std::size_t size);
