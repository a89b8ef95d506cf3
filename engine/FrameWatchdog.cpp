// The frame watchdog's rules: whole frames timed, programs measured only after a slow frame (or
// at their first draws), and the largest shares dropped while frames stay slow.
#include "engine/FrameWatchdog.h"

#include <algorithm>
#include <utility>

FrameWatchdog::FrameWatchdog(std::function<double()> now, std::function<void()> finish,
                             std::function<double()> busy)
    : now_(std::move(now)), finish_(std::move(finish)), busy_(busy ? std::move(busy) : now_) {}

bool FrameWatchdog::Seen(const char* program) const {
  return std::find(seen_.begin(), seen_.end(), program) != seen_.end();
}

bool FrameWatchdog::Dropped(const char* program) const {
  return std::find(dropped_.begin(), dropped_.end(), program) != dropped_.end();
}

namespace {

// Adds `seconds` to the program's entry in `charges`.
template <typename Charges>
void Add(Charges* charges, const char* program, double seconds) {
  auto charge = std::find_if(charges->begin(), charges->end(),
                             [program](const auto& c) { return c.program == program; });
  if (charge == charges->end()) {
    charges->push_back({program, seconds});
  } else {
    charge->seconds += seconds;
  }
}

}  // namespace

void FrameWatchdog::BeginFrame() {
  inFrame_ = true;
  measuring_ = measureNext_;
  charges_.clear();
  issued_.clear();
  waited_ = 0.0;
  drawing_ = nullptr;
  frameStart_ = now_();
}

// Finishing the GL work stalls the renderer's threads (about 5 % of a frame when done after
// every program), so a normal frame does it for no program. A program's first draws are measured
// all the same: the first frame of play is where a pair slow in the game's draw shows first,
// and the watchdog must be able to act on that one frame.
bool FrameWatchdog::BeginDraw(const char* program) {
  drawing_ = nullptr;
  if (!inFrame_ || program == nullptr) return true;
  if (std::any_of(sittingOut_.begin(), sittingOut_.end(),
                  [program](const Charge& c) { return c.program == program; })) {
    return false;
  }
  const bool first = !Seen(program);
  if (first) seen_.push_back(program);
  drawMeasured_ = measuring_ || first;
  if (drawMeasured_) finish_();  // what was drawn before is not this program's cost
  drawing_ = program;
  drawStart_ = drawMeasured_ ? now_() : busy_();
  return true;
}

void FrameWatchdog::EndDraw() {
  if (drawing_ == nullptr) return;
  if (drawMeasured_) finish_();
  if (drawMeasured_) {
    Add(&charges_, drawing_, now_() - drawStart_);
  } else {
    Add(&issued_, drawing_, busy_() - drawStart_);
  }
  drawing_ = nullptr;
}

void FrameWatchdog::Waited(double seconds) {
  if (inFrame_) waited_ += seconds;
}

// The programs of `charges` by share, largest first, while the frame, less what the ones picked
// so far took, is still slow.
std::vector<FrameWatchdog::Charge> FrameWatchdog::Blame(const std::vector<Charge>& charges,
                                                        double frameSeconds) const {
  std::vector<Charge> byShare;
  for (const Charge& c : charges) {
    if (!Dropped(c.program)) byShare.push_back(c);
  }
  std::stable_sort(byShare.begin(), byShare.end(),
                   [](const Charge& a, const Charge& b) { return a.seconds > b.seconds; });
  std::vector<Charge> blamed;
  double left = frameSeconds;
  for (const Charge& c : byShare) {
    if (left <= kSlowFrameSeconds || c.seconds < kBlameShare * frameSeconds) break;
    blamed.push_back(c);
    left -= c.seconds;
  }
  return blamed;
}

std::vector<FrameWatchdog::Drop> FrameWatchdog::EndFrame() {
  std::vector<Drop> drops;
  if (!inFrame_) return drops;
  inFrame_ = false;
  drawing_ = nullptr;
  const double frame = std::max(0.0, now_() - frameStart_ - waited_);
  if (quietFrames_ > 0) --quietFrames_;
  const std::vector<Charge> satOut = std::move(sittingOut_);
  sittingOut_.clear();
  if (frame <= kSlowFrameSeconds) {
    // Fast again (without the programs that sat out, which then made it slow): the next frames
    // are not measured.
    for (const Charge& c : satOut) {
      drops.push_back({c.program, c.seconds, sittingOutFrame_});
      dropped_.push_back(c.program);
    }
    slowStreak_ = 0.0;
    measureNext_ = false;
    return drops;
  }
  slowStreak_ += frame;
  const bool act = frame > kFrameBoundSeconds || slowStreak_ >= kSustainedSlowSeconds;
  // The measured programs that made the frame slow; programs that account for less than half of
  // what it is over by are not its cause (a slow machine with a program of some weight).
  std::vector<Charge> blamed = Blame(charges_, frame);
  double blamedSeconds = 0.0;
  for (const Charge& c : blamed) blamedSeconds += c.seconds;
  if (2.0 * blamedSeconds < frame - kSlowFrameSeconds) blamed.clear();
  if (act) {
    for (const Charge& c : blamed) {
      drops.push_back({c.program, c.seconds, frame});
      dropped_.push_back(c.program);
    }
  }
  if (act && drops.empty() && !measuring_ && satOut.empty()) {
    // Unmeasured: programs that took the frame's time just to issue their draws (their vertices
    // are run then; their pixels are not, so this sees only some causes) sit the next frame out
    // when without them it would have been fast: that frame shows at once whether they were the
    // cause, where measuring them would cost another frame as slow as this one.
    std::vector<Charge> slowToIssue = Blame(issued_, frame);
    double left = frame;
    for (const Charge& c : slowToIssue) left -= c.seconds;
    if (left <= kSlowFrameSeconds) {
      sittingOut_ = std::move(slowToIssue);
      sittingOutFrame_ = frame;
    }
  }
  const bool suspect = !blamed.empty() && drops.empty();
  if (!drops.empty()) {
    // Whether the frames come back is seen in the next, measured, frame.
    slowStreak_ = 0.0;
    measureNext_ = true;
  } else if (measuring_ && !suspect) {
    // Every program was measured and none made the frame slow: the fixed passes did.
    measureNext_ = false;
    quietFrames_ = kQuietFrames;
  } else {
    measureNext_ = suspect || quietFrames_ == 0 || !sittingOut_.empty();
  }
  return drops;
}
