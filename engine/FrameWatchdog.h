// The frame watchdog: times each frame of play as a whole, measures each shader program's share
// of a frame only when it has to, and names the programs to drop when frames stay slow.
#pragma once

#include <functional>
#include <vector>

// A frame over this many seconds is slow: the programs' shares are measured in the frames after
// it, and frames that stay slow for kSustainedSlowSeconds cost programs their place.
constexpr double kSlowFrameSeconds = 1.0;
// One frame over this bound is enough for a measured program to be dropped at once.
constexpr double kFrameBoundSeconds = 2.0;
constexpr double kSustainedSlowSeconds = 3.0;
// A program must take at least this share of a slow frame to be blamed for it: a frame slow in
// the fixed passes (a slow machine) costs no program its place.
constexpr double kBlameShare = 0.1;
// After measured frames that no program made slow, this many frames pass unmeasured before the
// next slow frame is measured again: a machine slow in itself finishes the GL work at most once
// in so many frames.
constexpr int kQuietFrames = 10;

class FrameWatchdog {
 public:
  // `now`: a monotonic clock in seconds. `finish`: waits until the GL work issued so far is
  // done (glFinish), called only in measured draws. `busy`: the CPU seconds of the thread that
  // draws, which time issuing draws (so that the process waiting for a core blames no program);
  // `now` when not given.
  FrameWatchdog(std::function<double()> now, std::function<void()> finish,
                std::function<double()> busy = nullptr);

  void BeginFrame();
  // A program's draws begin and end (names compared by address). Within a measured frame, or at
  // a program's first draws of all, the GL work is finished before and after them and the time
  // between is charged to the program; otherwise only the time the draws took to issue is noted
  // (the renderer defers their pixels, but runs their vertices there and then). False when the
  // program sits this frame out (see EndFrame): draw without it, and skip EndDraw.
  bool BeginDraw(const char* program);
  void EndDraw();
  // Seconds of this frame spent on no draw (waiting for a draw check's verdict).
  void Waited(double seconds);

  // One program to drop: its name, what its draws took of the frame, and the frame's length.
  struct Drop {
    const char* program;
    double seconds;
    double frameSeconds;
  };
  // Ends the frame. Returns the programs to drop now, largest share first: when the frame was
  // over kFrameBoundSeconds, or slow frames have lasted kSustainedSlowSeconds, the measured
  // programs with at least kBlameShare of it, as many as bring it back under kSlowFrameSeconds,
  // provided they took at least half of the time it was over that by.
  // When such a frame was not measured, the programs that took that share just to issue their
  // draws sit the next frame out instead; if that frame is fast they are dropped, else they
  // come back. Each program is returned at most once in the watchdog's life.
  std::vector<Drop> EndFrame();

  // True while the frames are measured per program (after a slow frame).
  bool Measuring() const { return measuring_; }

 private:
  struct Charge {
    const char* program;
    double seconds;
  };
  bool Seen(const char* program) const;
  bool Dropped(const char* program) const;
  std::vector<Charge> Blame(const std::vector<Charge>& charges, double frameSeconds) const;

  std::function<double()> now_;
  std::function<void()> finish_;
  std::function<double()> busy_;
  bool inFrame_ = false;          // between BeginFrame and EndFrame
  bool measuring_ = false;        // this frame's draws are finished and charged
  bool measureNext_ = false;      // the next frame's are
  int quietFrames_ = 0;           // frames left before a slow one is measured again
  double frameStart_ = 0.0;
  double waited_ = 0.0;
  double slowStreak_ = 0.0;       // seconds of slow frames in a row, this one included
  const char* drawing_ = nullptr; // the program of the draw in progress
  bool drawMeasured_ = false;     // its draws are finished
  double drawStart_ = 0.0;        // by now_ when measured, else by busy_
  std::vector<Charge> charges_;   // this frame's measured programs (a handful at most)
  std::vector<Charge> issued_;    // this frame's other programs, by the time to issue their draws
  std::vector<Charge> sittingOut_;  // programs left out of this frame, by their issue time
  double sittingOutFrame_ = 0.0;  // the length of the frame that left them out
  std::vector<const char*> seen_;
  std::vector<const char*> dropped_;
};
