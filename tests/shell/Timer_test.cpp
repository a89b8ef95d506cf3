// The frame timer's rules: when an entry first fires and then fires again, no catch-up after
// long frames, pausing, removal while the table is being walked, and the full table. Frames are
// measured on the held game clock, as the game measures them on the running one.
#include "shell/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Clock.h"

namespace {

// Records its calls; an entry bound to RemoveSelf takes its own entry out when it fires.
struct Recorder {
  Timer* owner = nullptr;
  std::vector<std::string> calls;
  std::vector<TFunctor*> byName;  // functor for "A", "B", ... (index = name[0] - 'A')
  void Tick() { calls.push_back("tick"); }
  void RemoveSelf(const char* name) {
    calls.push_back(name);
    owner->Remove(byName[name[0] - 'A']);
  }
};

typedef TSpecificFunctor<Recorder> RecorderFunctor;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HoldClock(0.0);
    t.Init();
    recorder.owner = &t;
  }
  void TearDown() override { ReleaseClock(); }
  // One frame of the given length: the clock moves on, then the game's Update.
  void Frame(double seconds) {
    MoveClock(seconds * 1000.0);
    t.Update();
  }
  Timer t;
  Recorder recorder;
};

TEST_F(TimerTest, NewEntryFirstFiresAfterPeriodPlusOneSecondThenEveryPeriod) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  ASSERT_TRUE(t.Add(&tick, 1.0, 0));
  t.Activate(&tick);
  EXPECT_EQ(t.elapsed[0], -1.0);
  struct Step {
    double seconds;
    size_t callsAfter;
  };
  const Step steps[] = {
      {1.0, 0},  // elapsed 0
      {1.0, 0},  // elapsed exactly 1.0: equal to the period does not fire
      {0.5, 1},  // 1.5 > 1.0: fires, restarts at 0
      {1.0, 1},  // exactly the period again
      {0.25, 2},
  };
  for (const Step& s : steps) {
    Frame(s.seconds);
    EXPECT_EQ(recorder.calls.size(), s.callsAfter) << "after +" << s.seconds;
  }
  EXPECT_EQ(t.elapsed[0], 0.0);
}

TEST_F(TimerTest, LongFrameFiresOnceWithoutCatchUp) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 1.0, 0);
  t.Activate(&tick);
  Frame(5.0);
  EXPECT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(t.elapsed[0], 0.0);
  Frame(0.5);
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(TimerTest, DeactivatePausesWithoutResetting) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 1.0, 0);
  t.Activate(&tick);
  Frame(2.5);  // fires (1.5 > 1), elapsed 0
  ASSERT_EQ(recorder.calls.size(), 1u);
  Frame(0.625);
  t.Deactivate(&tick);
  Frame(10.0);
  EXPECT_EQ(t.elapsed[0], 0.625);
  EXPECT_EQ(recorder.calls.size(), 1u);
  t.Activate(&tick);
  Frame(0.375);  // back to exactly 1.0
  EXPECT_EQ(recorder.calls.size(), 1u);
  Frame(0.001);
  EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(TimerTest, InactiveNewEntryNeverGainsTime) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 0.5, 0);
  Frame(100.0);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(t.elapsed[0], -1.0);
}

TEST_F(TimerTest, SelfRemovingEntriesPassTheirOwnArgumentsAndFreeTheTable) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  RecorderFunctor a(&recorder, &Recorder::RemoveSelf);
  RecorderFunctor b(&recorder, &Recorder::RemoveSelf);
  recorder.byName = {&a, &b};
  t.Add(&tick, 100.0, 0);
  const int before = t.count;

  t.Add(&a, 2.0, 1);
  t.SetArgument(&a, "A");
  t.Activate(&a);
  Frame(1.0);  // A: 0
  t.Add(&b, 2.0, 1);
  t.SetArgument(&b, "B");
  t.Activate(&b);
  Frame(2.5);  // A: 2.5 fires and removes itself; B moves into A's place, not visited again
  ASSERT_EQ(recorder.calls, std::vector<std::string>({"A"}));
  ASSERT_EQ(t.count, before + 1);
  EXPECT_EQ(t.functors[1], &b);
  EXPECT_STREQ(t.arguments[1], "B");
  EXPECT_EQ(t.elapsed[1], -1.0);  // B's own elapsed time travelled with it
  EXPECT_EQ(t.functors[2], nullptr);
  EXPECT_EQ(t.elapsed[2], -1.0);
  EXPECT_FALSE(t.active[2]);

  Frame(3.5);  // B: 2.5 fires
  EXPECT_EQ(recorder.calls, std::vector<std::string>({"A", "B"}));
  EXPECT_EQ(t.count, before);
}

TEST_F(TimerTest, EntryMovedDownDuringAWalkWaitsForTheNextFrame) {
  RecorderFunctor a(&recorder, &Recorder::RemoveSelf);
  RecorderFunctor b(&recorder, &Recorder::RemoveSelf);
  recorder.byName = {&a, &b};
  for (RecorderFunctor* f : {&a, &b}) {
    t.Add(f, 1.0, 1);
    t.SetArgument(f, f == &a ? "A" : "B");
    t.Activate(f);
  }
  Frame(1.5);   // both at 0.5
  Frame(0.75);  // A fires and removes itself; B slides into position 0 and is skipped
  EXPECT_EQ(recorder.calls, std::vector<std::string>({"A"}));
  EXPECT_EQ(t.elapsed[0], 0.5);  // B missed this frame's time
  Frame(0.5);
  EXPECT_EQ(recorder.calls.size(), 1u);
  Frame(0.001);
  EXPECT_EQ(recorder.calls, std::vector<std::string>({"A", "B"}));
  EXPECT_EQ(t.count, 0);
}

TEST_F(TimerTest, FullTableRefusesFurtherEntries) {
  std::vector<RecorderFunctor> functors(Timer::kMaxEntries + 1,
                                        RecorderFunctor(&recorder, &Recorder::Tick));
  for (int i = 0; i < Timer::kMaxEntries; ++i) ASSERT_TRUE(t.Add(&functors[i], 1.0, 0));
  const int countBefore = t.count;
  EXPECT_FALSE(t.Add(&functors[Timer::kMaxEntries], 1.0, 0));
  EXPECT_EQ(t.count, countBefore);
  EXPECT_EQ(t.functors[Timer::kMaxEntries - 1], &functors[Timer::kMaxEntries - 1]);
  t.Activate(&functors[Timer::kMaxEntries]);  // refused: not registered
  Frame(3.0);
  EXPECT_EQ(recorder.calls.size(), 0u);  // none of the 50 was active

  t.Remove(&functors[0]);
  EXPECT_TRUE(t.Add(&functors[Timer::kMaxEntries], 1.0, 0));
  EXPECT_EQ(t.functors[Timer::kMaxEntries - 1], &functors[Timer::kMaxEntries]);
}

TEST_F(TimerTest, UnknownFunctorChangesNothing) {
  RecorderFunctor known(&recorder, &Recorder::Tick);
  RecorderFunctor unknown(&recorder, &Recorder::Tick);
  t.Add(&known, 1.0, 0);
  t.Remove(&unknown);
  t.Activate(&unknown);
  t.SetPeriod(&unknown, 0.1);
  t.SetArgument(&unknown, "x");
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.functors[0], &known);
  EXPECT_EQ(t.periods[0], 1.0);
  EXPECT_FALSE(t.active[0]);

  t.Add(&unknown, 2.0, 1);  // still a fresh, inactive entry
  EXPECT_FALSE(t.active[1]);
  EXPECT_EQ(t.elapsed[1], -1.0);
  EXPECT_EQ(t.arguments[1], nullptr);
}

TEST_F(TimerTest, OtherCallKindsFireWithoutACall) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 0.5, 7);
  t.Activate(&tick);
  Frame(2.0);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(t.elapsed[0], 0.0);
}

TEST_F(TimerTest, SetPeriodKeepsTheElapsedTime) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 5.0, 0);
  t.Activate(&tick);
  Frame(3.0);  // elapsed 2.0
  t.SetPeriod(&tick, 1.5);
  EXPECT_EQ(t.elapsed[0], 2.0);
  Frame(0.001);
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(TimerTest, MeasuresTheFrameOnTheGameClock) {
  const double frames[] = {0.016, 0.0165, 0.375, 2.0, 0.0};
  for (double seconds : frames) {
    Frame(seconds);
    EXPECT_DOUBLE_EQ(t.frameSeconds, seconds);
    EXPECT_EQ(t.last, t.now);
  }
}

TEST_F(TimerTest, AClockSteppingBackMeasuresAnEmptyFrame) {
  RecorderFunctor tick(&recorder, &Recorder::Tick);
  t.Add(&tick, 1.0, 0);
  t.Activate(&tick);
  Frame(1.5);
  HoldClock(-60000.0);  // a minute earlier
  t.Update();
  EXPECT_EQ(t.frameSeconds, 0.0);
  EXPECT_EQ(t.elapsed[0], 0.5);
  Frame(0.5001);
  EXPECT_EQ(recorder.calls.size(), 1u) << "time runs on from the new reading";
}

TEST(TimerInstance, CreatesTheGlobalOnceAndMeasuresFrames) {
  Timer* previous = timer;
  timer = nullptr;
  Timer* first = Timer::Instance();
  EXPECT_EQ(first, timer);
  EXPECT_EQ(Timer::Instance(), first);
  EXPECT_EQ(first->count, 0);
  first->Update();
  EXPECT_GE(first->frameSeconds, 0.0);
  EXPECT_EQ(first->last, first->now);
  delete first;
  timer = previous;
}

}  // namespace
