// Ending the game on SIGTERM, SIGINT and SIGHUP: the handler only records the signal; the frame
// loop and the start-up check points act on it through the normal shut-down.
#pragma once

// Installs the handlers of SIGTERM, SIGINT and SIGHUP. The first of them is only recorded; any
// of them arriving while one is recorded ends the process at once with 128 + its number.
void InstallExitSignalHandlers();
// The number of the recorded signal, 0 while none has arrived. Safe to poll every frame.
int PendingExitSignal();
