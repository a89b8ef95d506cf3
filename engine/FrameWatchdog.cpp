// The frame watchdog's rules: whole frames timed, programs measured only after a slow frame (or
// at their first draws), and the largest shares dropped while frames stay slow.
#include "engine/FrameWatchdog.h"

#include <algorithm>
#include <utility>

FrameWatchdog::FrameWatchdog(std::function<double()> now, std::function<void()> finish)
    : now_(std::move(now)), finish_(std::move(finish)) {}

bool FrameWatchdog::Seen(const char* program) const {
  return std::find(seen_.begin(), seen_.end(), program) != seen_.end();
}

bool FrameWatchdog::Dropped(const char* program) const {
  return std::find(dropped_.begin(), dropped_.end(), program) != dropped_.end();
}

void FrameWatchdog::BeginFrame() {
  inFrame_ = true;
  measuring_ = measureNext_;
  charges_.clear();
  waited_ = 0.0;
  drawing_ = nullptr;
  frameStart_ = now_();
}

// Finishing the GL work stalls the renderer's threads (about 5 % of a frame when done after
// every program), so a normal frame does it for no program. A program's first draws are measured
// all the same: the first frame of play is where a pair slow in the game's draw shows first,
// and the watchdog must be able to act on that one frame.
void FrameWatchdog::BeginDraw(const char* program) {
  drawing_ = nullptr;
  if (!inFrame_ || program == nullptr) return;
  const bool first = !Seen(program);
  if (first) seen_.push_back(program);
  if (!measuring_ && !first) return;
  finish_();  // what was drawn before is not this program's cost
  drawing_ = program;
  drawStart_ = now_();
}

void FrameWatchdog::EndDraw() {
  if (drawing_ == nullptr) return;
  finish_();
  const double seconds = now_() - drawStart_;
  auto charge = std::find_if(charges_.begin(), charges_.end(),
                             [this](const Charge& c) { return c.program == drawing_; });
  if (charge == charges_.end()) {
    charges_.push_back({drawing_, seconds});
  } else {
    charge->seconds += seconds;
  }
  drawing_ = nullptr;
}

void FrameWatchdog::Waited(double seconds) {
  if (inFrame_) waited_ += seconds;
}

// The measured programs by share, largest first, dropped while the frame, less what the ones
// dropped so far took, is still slow.
std::vector<FrameWatchdog::Drop> FrameWatchdog::Blame(double frameSeconds) {
  std::vector<Charge> byShare;
  for (const Charge& c : charges_) {
    if (!Dropped(c.program)) byShare.push_back(c);
  }
  std::stable_sort(byShare.begin(), byShare.end(),
                   [](const Charge& a, const Charge& b) { return a.seconds > b.seconds; });
  std::vector<Drop> drops;
  double left = frameSeconds;
  for (const Charge& c : byShare) {
    if (left <= kSlowFrameSeconds || c.seconds < kBlameShare * frameSeconds) break;
    drops.push_back({c.program, c.seconds, frameSeconds});
    dropped_.push_back(c.program);
    left -= c.seconds;
  }
  return drops;
}

std::vector<FrameWatchdog::Drop> FrameWatchdog::EndFrame() {
  std::vector<Drop> drops;
  if (!inFrame_) return drops;
  inFrame_ = false;
  drawing_ = nullptr;
  const double frame = std::max(0.0, now_() - frameStart_ - waited_);
  if (quietFrames_ > 0) --quietFrames_;
  if (frame <= kSlowFrameSeconds) {
    // Fast again: the next frames are not measured.
    slowStreak_ = 0.0;
    measureNext_ = false;
    return drops;
  }
  slowStreak_ += frame;
  if (!charges_.empty() && (frame > kFrameBoundSeconds || slowStreak_ >= kSustainedSlowSeconds)) {
    drops = Blame(frame);
  }
  const bool suspect = std::any_of(charges_.begin(), charges_.end(), [&](const Charge& c) {
    return !Dropped(c.program) && c.seconds >= kBlameShare * frame;
  });
  if (!drops.empty()) {
    // Whether the frames come back is seen in the next, measured, frame.
    slowStreak_ = 0.0;
    measureNext_ = true;
  } else if (measuring_ && !suspect) {
    // Every program was measured and none made the frame slow: the fixed passes did.
    measureNext_ = false;
    quietFrames_ = kQuietFrames;
  } else {
    measureNext_ = suspect || quietFrames_ == 0;
  }
  return drops;
}
