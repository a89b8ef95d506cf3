// Test support: the test process's peak resident memory, for checks that a refused input did not
// make the game's own process grow.
#pragma once

// The largest resident set this process has had so far, in megabytes (whole MB, rounded down).
long PeakResidentMegabytes();
