// Running a piece of work on a thread with a large stack, for library code that recurses once
// per level of its input (the model importer reading a file, inside the import helper process).
#pragma once

#include <cstddef>
#include <functional>

// Default stack for RunOnLargeStack: far more than the deepest input our checks let through needs.
constexpr std::size_t kLargeStackBytes = 256u << 20;

// Runs `work` to completion on a new thread with a stack of `stackBytes` (address space only;
// pages are touched as used) and waits for it. An exception leaving `work` is swallowed. When no
// such thread can be made, runs `work` on the calling thread instead.
void RunOnLargeStack(const std::function<void()>& work, std::size_t stackBytes = kLargeStackBytes);
