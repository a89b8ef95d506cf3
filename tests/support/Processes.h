// Test support: this process's children, and the memory a process holds.
#pragma once

#include <set>

// This process's children in the given state ('Z' for a zombie; 0 for any).
std::set<int> Children(char state = 0);

// The resident memory (VmRSS) of process `pid` and its peak (VmHWM), in MB; 0 when it is gone.
struct ResidentMemory {
  long now = 0;
  long peak = 0;
};
ResidentMemory ResidentMemoryOf(int pid);
