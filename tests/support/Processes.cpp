// Test support: children found through /proc/<pid>/stat, memory through /proc/<pid>/status.
#include "support/Processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Both functions take a snapshot from /proc and keep no state, so a process that ends midway is
// left out or reported as 0.
std::set<int> Children(char state) {
  std::set<int> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
    int pid = 0;
    int parent = 0;
    char now = 0;
    // The "." entry leads to /proc/stat, whose first line starts with "cpu"; the failed number
    // match drops it.
    if (std::sscanf(line.c_str(), "%d", &pid) != 1 ||
        std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &now, &parent) != 2) {
      continue;
    }
    if (parent == getpid() && (state == 0 || now == state)) found.insert(pid);
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

ResidentMemory ResidentMemoryOf(int pid) {
  ResidentMemory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string field; std::getline(status, field);) {
    // rfind at position 0 tests for a prefix, and + 6 steps over "VmRSS:". The kernel counts in
    // kB, so 20480 becomes 20.
    if (field.rfind("VmRSS:", 0) == 0) memory.now = std::atol(field.c_str() + 6) / 1024;
    if (field.rfind("VmHWM:", 0) == 0) memory.peak = std::atol(field.c_str() + 6) / 1024;
  }
  return memory;
}
