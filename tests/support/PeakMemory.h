// Test support: the peak resident memory of the test process, and a way to start measuring it
// afresh so that a test sees its own peak, not the highest of every test run before it.
#pragma once

// Peak resident memory of this process in MB since start-up or the last ResetPeakResident.
long PeakResidentMegabytes();

// Makes the peak start again from what is resident now. False where the kernel does not allow
// it (then the peak stays the process's highest so far).
bool ResetPeakResident();
