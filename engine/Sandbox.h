// Helper processes for work on untrusted files: the game's own executable started again in a
// child role, with resource limits, talking to the game over one socket. A crash, an abort, a
// runaway allocation or an endless loop in a library ends the child, never the game.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The internal argument that starts a child role: "<exe> --voidrun-child <role>".
constexpr const char* kChildArgument = "--voidrun-child";

enum class ChildRole { kModelImport, kShaderCompile, kImageDecode };

// Called first in main (and in every test or fuzzing executable that loads models or makes
// shader programs): when argv asks for a child role, runs that role on standard input/output
// and ends the process; otherwise returns at once.
void RunChildRoleIfAsked(int argc, char** argv);

// The game's side of one child process. Not copyable; the destructor kills and reaps the child.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts /proc/self/exe in `role` with posix_spawn (safe while the game runs threads). Its
  // standard input and output are one end of a socket pair; `inputFd`, when given, becomes its
  // descriptor 3; every other descriptor is closed. False, with `reason`, when it cannot start.
  bool Start(ChildRole role, std::string* reason, int inputFd = -1);
  bool Running() const { return pid_ > 0; }
  // The game's end of the socket, for a role that passes descriptors with its messages.
  int Socket() const { return socket_; }
  // Waits at most `timeoutMs` until the socket can be read; false on time-out (the child is then
  // killed, and Finish says it took too long) or when the child is gone.
  bool AwaitReadable(int timeoutMs);

  // Writes all of `size` bytes; false when the child is gone.
  bool Send(const void* data, std::size_t size);
  // Reads exactly `size` bytes, waiting at most `timeoutMs` in all; false on end of stream or
  // time-out (the child is then killed).
  bool Receive(void* data, std::size_t size, int timeoutMs);
  // Reads until the child closes its end, at most `maxBytes` and `timeoutMs`; false when either
  // runs out (the child is then killed) or the read fails.
  bool ReceiveAll(std::vector<unsigned char>* out, std::size_t maxBytes, int timeoutMs);

  // Closes the socket, waits for the child (killing it if it does not end within a short grace
  // period) and says how it ended: "" for a clean exit 0, else a short text such as "it crashed
  // (signal 11)", "it needed more memory than allowed" or "it took too long".
  std::string Finish();

 private:
  void Kill();

  pid_t pid_ = -1;
  int socket_ = -1;
  bool killedForTime_ = false;
  bool killedForSize_ = false;
};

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
