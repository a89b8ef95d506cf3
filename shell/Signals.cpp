// The exit-signal handlers: async-signal-safe recording of SIGTERM, SIGINT and SIGHUP, with a
// second signal as the way out when the first is not acted on (start-up stuck, shut-down hung).
#include "shell/Signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

const int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t pendingSignal = 0;

// Only async-signal-safe work here: the game itself is not reentrant.
void OnExitSignal(int number) {
  if (pendingSignal != 0) _exit(128 + number);
  pendingSignal = number;
}

}  // namespace

void InstallExitSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnExitSignal;
  action.sa_flags = SA_RESTART;  // reads and waits of the libraries go on undisturbed
  // The three handlers never interrupt each other, so "already recorded" is never missed.
  sigemptyset(&action.sa_mask);
  for (int number : kExitSignals) sigaddset(&action.sa_mask, number);
  for (int number : kExitSignals) sigaction(number, &action, nullptr);
}

int PendingExitSignal() { return pendingSignal; }
