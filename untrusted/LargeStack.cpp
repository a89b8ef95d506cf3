// A joined helper thread with a large stack for deeply recursive library calls.
#include "untrusted/LargeStack.h"

#include <pthread.h>

namespace {

void RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    // The callers report failure through their own results.
  }
}

void* ThreadMain(void* arg) {
  RunGuarded(*static_cast<const std::function<void()>*>(arg));
  return nullptr;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& work, std::size_t stackBytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    RunGuarded(work);
    return;
  }
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
      pthread_create(&thread, &attr, ThreadMain, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    RunGuarded(work);
    return;
  }
  pthread_join(thread, nullptr);
}
