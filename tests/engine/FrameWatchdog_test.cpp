// The frame watchdog with a fake clock and a fake renderer that, like the software one, does a
// draw's work only when the GL work is finished or the frame is swapped: programs that keep
// frames slow are dropped, largest share first; a frame slow without them costs none its place;
// normal frames never finish the GL work.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/FrameWatchdog.h"

namespace {

const char kHull[] = "HULL";
const char kShield[] = "SHIELD";
const char kPortal[] = "PORTAL";
const char kPlanet[] = "PLANET";
const char kBlur[] = "BLUR";
const char* const kPrograms[] = {kHull, kShield, kPortal, kPlanet, kBlur};

// The renderer: work issued piles up and costs its time only when finished or swapped.
struct FakeRenderer {
  double clock = 0.0;
  double busy = 0.0;  // CPU seconds of the drawing thread
  double pending = 0.0;
  int finishes = 0;
  void Finish() {
    ++finishes;
    clock += pending;
    pending = 0.0;
  }
};

// How a program's draws cost: their pixels, deferred to the next finish or swap; their
// vertices, run as the draws are issued; their pixels after waiting for everything drawn before
// them (a copy of the screen); or the game waiting for a core while it issues them.
enum class Kind { kPixels, kVertices, kCopy, kNoCore };

// One program's draws in a frame: `slow` seconds in frames `from` to `until` (excluded),
// `normal` in the others.
struct Cost {
  const char* program;
  double normal;
  double slow;
  int from;
  int until = 1 << 30;
  Kind kind = Kind::kPixels;
};

struct Played {
  std::vector<double> frames;        // each frame's length in seconds
  std::vector<int> finishes;         // GL finishes in each frame
  std::vector<std::string> dropped;  // in the order dropped
  int slowFrames = 0;                // over kSlowFrameSeconds
  double longestSlowStretch = 0.0;   // seconds of frames over kSlowFrameSeconds in a row
  int overBoundAfterFirstSlow = 0;   // frames over kFrameBoundSeconds after the first slow one
  int satOut = 0;                    // draws left out for a frame
};

Played Play(int frameCount, double fixedSeconds, const std::vector<Cost>& costs) {
  FakeRenderer gl;
  FrameWatchdog watchdog([&gl] { return gl.clock; }, [&gl] { gl.Finish(); },
                         [&gl] { return gl.busy; });
  std::set<const char*> dropped;
  Played run;
  double stretch = 0.0;
  for (int frame = 0; frame < frameCount; ++frame) {
    const double start = gl.clock;
    const int finishesBefore = gl.finishes;
    watchdog.BeginFrame();
    gl.pending += fixedSeconds / 2;
    for (const Cost& cost : costs) {
      if (dropped.count(cost.program)) continue;
      if (!watchdog.BeginDraw(cost.program)) {
        ++run.satOut;
        continue;
      }
      const double seconds = frame >= cost.from && frame < cost.until ? cost.slow : cost.normal;
      if (cost.kind == Kind::kCopy) {
        gl.clock += gl.pending;
        gl.pending = 0.0;
      }
      if (cost.kind == Kind::kVertices) gl.busy += seconds;
      (cost.kind == Kind::kVertices || cost.kind == Kind::kNoCore ? gl.clock : gl.pending) += seconds;
      watchdog.EndDraw();
    }
    gl.pending += fixedSeconds / 2;
    gl.clock += gl.pending;  // the swap
    gl.pending = 0.0;
    for (const FrameWatchdog::Drop& drop : watchdog.EndFrame()) {
      EXPECT_TRUE(dropped.insert(drop.program).second) << drop.program << " dropped twice";
      run.dropped.push_back(drop.program);
    }
    const double length = gl.clock - start;
    run.frames.push_back(length);
    run.finishes.push_back(gl.finishes - finishesBefore);
    if (length > kFrameBoundSeconds && run.slowFrames > 0) ++run.overBoundAfterFirstSlow;
    if (length > kSlowFrameSeconds) {
      ++run.slowFrames;
      stretch += length;
      run.longestSlowStretch = std::max(run.longestSlowStretch, stretch);
    } else {
      stretch = 0.0;
    }
  }
  return run;
}

// Every program at `seconds` a frame, from the first frame.
std::vector<Cost> AllAt(double seconds) {
  std::vector<Cost> costs;
  for (const char* program : kPrograms) costs.push_back({program, seconds, seconds, 0});
  return costs;
}

// `costs` with `program` at `seconds` in frames `from` to `until` (excluded).
std::vector<Cost> With(std::vector<Cost> costs, const char* program, double seconds, int from,
                       int until = 1 << 30, Kind kind = Kind::kPixels) {
  for (Cost& cost : costs) {
    if (cost.program == program) cost = {program, cost.normal, seconds, from, until, kind};
  }
  return costs;
}

// `costs` with `program`'s draws of the given kind.
std::vector<Cost> Kinded(std::vector<Cost> costs, const char* program, Kind kind) {
  for (Cost& cost : costs) {
    if (cost.program == program) cost.kind = kind;
  }
  return costs;
}

TEST(FrameWatchdog, SlowProgramsAreDroppedLargestFirstUntilFramesComeBack) {
  const std::vector<Cost> cheap = AllAt(0.004);
  std::vector<Cost> fiveSlow;
  for (const char* program : kPrograms) fiveSlow.push_back({program, 0.004, 0.45, 20});
  std::vector<Cost> threeSlow = cheap;
  for (const char* program : {kHull, kPlanet, kBlur}) threeSlow = With(threeSlow, program, 0.35, 20);
  struct Case {
    const char* what;
    double fixed;
    std::vector<Cost> costs;
    std::vector<std::string> dropped;  // in this order; "*" any one program
    int slowFramesAtMost;
  };
  const Case cases[] = {
      {"one program at 40 s a frame from frame 20", 0.03, With(cheap, kHull, 40.0, 20), {"HULL"}, 2},
      {"one program at 3 s a frame, in its first frame", 0.03, With(cheap, kPortal, 3.0, 0),
       {"PORTAL"}, 1},
      {"five programs at 0.45 s each (2.3 s frames)", 0.05, fiveSlow, {"*", "*", "*"}, 2},
      {"three programs at 0.35 s each (1.1 s frames)", 0.03, threeSlow, {"*"}, 8},
      {"a program keeping frames at 1.5 s", 0.05, With(cheap, kPlanet, 1.45, 20), {"PLANET"}, 3},
      {"a program of 0.9 s over fixed passes of 0.6 s", 0.6, With(cheap, kShield, 0.9, 20),
       {"SHIELD"}, 3},
      {"a program of 0.7 s over fixed passes of 0.8 s", 0.8,
       With(cheap, kBlur, 0.7, 20), {"BLUR"}, 3},
      // Vertices run as the draws are issued: the program sits the next frame out and that
      // frame is fast, so it is dropped after one slow frame.
      {"a vertex stage at 6 s a frame from frame 20", 0.03,
       With(cheap, kPlanet, 6.0, 20, 1 << 30, Kind::kVertices), {"PLANET"}, 1},
      {"a vertex stage keeping frames at 1.5 s", 0.05,
       With(cheap, kPlanet, 1.45, 20, 1 << 30, Kind::kVertices), {"PLANET"}, 2},
      // The blur's copy of the screen waits for the hull's pixels, so the blur looks slow to
      // issue; it sits a frame out, which stays slow, and the measured hull is dropped.
      {"a hull at 5 s of pixels before the blur's copy", 0.03,
       Kinded(With(cheap, kHull, 5.0, 20), kBlur, Kind::kCopy), {"HULL"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played run = Play(80, c.fixed, c.costs);
    ASSERT_EQ(c.dropped.size(), run.dropped.size());
    for (std::size_t i = 0; i < c.dropped.size(); ++i) {
      if (c.dropped[i] != "*") {
        EXPECT_EQ(c.dropped[i], run.dropped[i]);
      }
    }
    EXPECT_LE(run.slowFrames, c.slowFramesAtMost);
    EXPECT_LE(run.overBoundAfterFirstSlow, 1) << "after the first slow frame";
    // Frames under the bound but slow last a few seconds at most (a program over it costs one
    // more frame: the one that measures it).
    if (*std::max_element(run.frames.begin(), run.frames.end()) <= kFrameBoundSeconds) {
      EXPECT_LE(run.longestSlowStretch, kSustainedSlowSeconds + kFrameBoundSeconds);
    }
    EXPECT_LE(run.frames.back(), kSlowFrameSeconds) << "frames came back";
  }
}

// A frame slow in the fixed passes (a slow machine), with the programs' draws small beside them,
// drops nothing, and finishes the GL work at most once in about ten frames.
TEST(FrameWatchdog, FramesSlowWithoutAProgramDropNothing) {
  struct Case {
    const char* what;
    double fixed;
    std::vector<Cost> costs;
  };
  const Case cases[] = {
      {"fixed passes at 1.5 s, programs at 4 ms", 1.5, AllAt(0.004)},
      {"fixed passes at 2.5 s, programs at 0.1 s", 2.5, AllAt(0.1)},
      {"no program drawn, 1.2 s frames", 1.2, {}},
      {"a program at 0.1 s over fixed passes of 1.4 s", 1.4, With(AllAt(0.004), kHull, 0.1, 0)},
      {"vertices at 0.3 s over fixed passes of 2.2 s", 2.2,
       With(AllAt(0.004), kPlanet, 0.3, 0, 1 << 30, Kind::kVertices)},
      {"the game waiting 2.5 s for a core while it issues the planet's draws", 0.03,
       With(AllAt(0.004), kPlanet, 2.5, 20, 21, Kind::kNoCore)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played run = Play(100, c.fixed, c.costs);
    EXPECT_TRUE(run.dropped.empty()) << run.dropped.front();
    EXPECT_EQ(0, run.satOut) << "no program left out of a frame it could not have made fast";
    int measured = 0;
    for (std::size_t frame = 1; frame < run.finishes.size(); ++frame) measured += run.finishes[frame] > 0;
    EXPECT_LE(measured, 10) << "frames measured of 99";
  }
}

// Normal frames finish the GL work for no program: only a program's first draws are measured.
TEST(FrameWatchdog, NormalFramesFinishNothing) {
  for (double fixed : {0.005, 0.03, 0.9}) {
    SCOPED_TRACE(fixed);
    const Played run = Play(200, fixed, AllAt(0.01));
    EXPECT_TRUE(run.dropped.empty());
    EXPECT_EQ(2 * 5, run.finishes.front()) << "each program's first draws, before and after";
    EXPECT_EQ(0, std::count_if(run.finishes.begin() + 1, run.finishes.end(), [](int n) { return n > 0; }));
  }
  // A frame that is slow once and then fast again is measured once, and then no more.
  const Played blip = Play(60, 0.03, With(AllAt(0.01), kPlanet, 2.5, 10, 11));
  EXPECT_TRUE(blip.dropped.empty());
  EXPECT_EQ(0, std::count_if(blip.finishes.begin() + 12, blip.finishes.end(), [](int n) { return n > 0; }));
}

}  // namespace
