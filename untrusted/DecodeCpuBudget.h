// The CPU time that the image helpers may spend together on the start-up's images
// (kStartupDecodeCpuSeconds), counted from their processes' own clocks, so that a machine under
// load or helpers at a low priority only make the start-up slower, never spend the budget.
#pragma once

#include <sys/types.h>

#include <map>

class DecodeCpuBudget {
 public:
  // Starts counting against `seconds` from zero.
  void Start(double seconds);
  // Stops counting: Spent is false from now on.
  void Stop();
  bool Counting() const { return counting_; }
  // Notes that helper process `pid` has used `cpuSeconds` so far (ChildProcess::CpuSeconds). A
  // helper that ended keeps what it was last seen to use; a reading below that (-1: its clock
  // could not be read) changes nothing.
  void Note(pid_t pid, double cpuSeconds);
  // CPU seconds counted so far over every helper noted.
  double Used() const;
  // True while counting and the helpers have used more than the budget.
  bool Spent() const { return counting_ && Used() > seconds_; }

 private:
  bool counting_ = false;
  double seconds_ = 0;
  std::map<pid_t, double> used_;  // by helper process, as last seen
};
