/*
 * Drives animations with hand-picked times and checks what comes out: the easing curves first,
 * then single animations, the engine that ticks them, and picture sequences. A probe subclass
 * writes its callbacks into a record owned by the test, and one helper builds the descriptions.
 * The animation tests hold a shared view as the target, because an animation whose target is gone
 * ends at its next tick. The times passed to Tick and Request are the only clock, so no test
 * sleeps.
 */
#include "media_core/plugin_qel/video_render/animation/animation.h"

#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/animation/anim_engine.h"
#include "media_core/plugin_qel/video_render/animation/equation.h"
#include "media_core/plugin_qel/video_render/stage/basic_view.h"

namespace avcore {
namespace {

TEST(Equation, ValueTable) {
  struct Case {
    int32_t type;
    float x;
    float expected;
  };
  // Type 2 dips below zero at the middle: 0.25 * (4.4 * 0.5 - 3.4) = -0.3. Type 5 at 5/6 is
  // already on its way down: 3 - 2.5 = 0.5. Types 9 and -1 lie outside the table and give the
  // constant 1.
  const Case cases[] = {
      {0, 0.3f, 1.0f},           {1, 0.3f, 0.3f},        {2, 0.5f, -0.3f}, {4, 0.5f, 0.75f},
      {5, 0.5f, 1.0f},           {5, 5.0f / 6.0f, 0.5f}, {5, 0.0f, 0.0f},  {6, 0.0f, 0.0f},
      {7, 0.25f, 0.5f},          {7, 0.75f, 0.5f},       {9, 0.4f, 1.0f},  {-1, 0.4f, 1.0f},
      {6, 32.0f / 202.0f, 1.0f},  // the top of the pull
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(EquaBox::Get(c.type)->Value(c.x), c.expected, 1e-5f)
        << "type " << c.type << " at " << c.x;
  }
  EXPECT_EQ(EquaBox::Get(3), EquaBox::Get(3));  // one shared object per type
  // Elastic out settles at 1 and overshoots on the way.
  EXPECT_NEAR(EquaBox::Get(3)->Value(1.0f), 1.0f, 0.002f);
}

struct Record {
  std::vector<std::pair<int64_t, float>> updates;
  int finishes = 0;
  int repeats = 0;
};

// The record is borrowed, so it must outlive every tick of the probe. The overrides replace the
// base callbacks without calling them; a test therefore sees the raw eased values and not their
// effect on a view.
class ProbeAnimation : public Animation {
 public:
  ProbeAnimation(const RenderOperation& op, Record* record) : Animation(op), record_(record) {}
  // Pairs the value with the base class's last tick time; the tests read the value through second.
  void Update(int64_t, float value) override { record_->updates.push_back({last_tick_, value}); }
  void OnFinish() override { ++record_->finishes; }
  void OnRepeat() override { ++record_->repeats; }

 private:
  Record* record_;
};

// With the default linear easing and no hold, the value a probe records is simply the elapsed
// fraction of the duration. The tests attach the target themselves with SetTarget, so no id lookup
// takes place.
std::unique_ptr<RenderOpAnimation> Description(int64_t start, int64_t duration, int32_t repeat,
                                               int64_t interval, int32_t easing = 1,
                                               int64_t hold = 0) {
  auto op = std::make_unique<RenderOpAnimation>(RENDER_OP_ADD_DEL_ANIMATION, 5);
  op->data0_ = start;
  op->data1_ = duration;
  op->repeat_mode_ = repeat;
  op->interval_ = interval;
  op->easing_type_ = easing;
  op->hold_ = hold;
  return op;
}

TEST(Animation, LinearOnceFinishesInTheTickThatReachesOne) {
  auto view = std::make_shared<BasicView>(5, 0);
  Record record;
  ProbeAnimation a(*Description(1000, 100, 0, 0), &record);
  a.SetTarget(view);
  a.Start();
  EXPECT_TRUE(a.Tick(1050));
  // 1050 is 50 into a run of 100 that starts at 1000, hence 0.5.
  EXPECT_NEAR(record.updates.back().second, 0.5f, 1e-6f);
  EXPECT_FALSE(a.Tick(1100));
  EXPECT_FLOAT_EQ(record.updates.back().second, 1.0f);
  EXPECT_EQ(record.finishes, 1);
  // A finished animation has its start put back to -1, and the tick at 1200 must neither revive it
  // nor call OnFinish a second time.
  EXPECT_EQ(a.start(), -1);
  EXPECT_FALSE(a.Tick(1200));
  EXPECT_EQ(record.finishes, 1);
}

TEST(Animation, RepeatModes) {
  struct Case {
    const char* what;
    int32_t repeat;
    int cycles;            // cycles run before finishing
    bool second_reversed;  // second cycle runs from 1 down to 0
  };
  const Case cases[] = {
      {"two more cycles", 2, 3, false},
      {"once back", -8, 2, true},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<BasicView>(5, 0);
    Record record;
    ProbeAnimation a(*Description(0, 100, c.repeat, 10), &record);
    a.SetTarget(view);
    a.Start();
    int cycles = 0;
    int64_t cycle_start = 0;
    bool alive = true;
    // The bound of 10 cycles keeps a repeat count that never runs out from hanging the test; the
    // cycle check below then fails instead.
    while (alive && cycles < 10) {
      // Mid-cycle, then the end of the cycle.
      EXPECT_TRUE(a.Tick(cycle_start + 25)) << c.what;
      const float quarter = record.updates.back().second;
      // Only the second cycle tells the modes apart. It starts at 110, so the tick at 135 is a
      // quarter in: 0.25 when the cycle simply repeats, 0.75 when it runs backwards.
      if (cycles == 1) {
        EXPECT_NEAR(quarter, c.second_reversed ? 0.75f : 0.25f, 1e-5f) << c.what;
      }
      alive = a.Tick(cycle_start + 100);
      ++cycles;
      if (alive) {
        EXPECT_EQ(a.start(), cycle_start + 110) << c.what;  // duration + interval later
        cycle_start += 110;
      }
    }
    EXPECT_EQ(cycles, c.cycles) << c.what;
    EXPECT_EQ(record.finishes, 1) << c.what;
  }
}

TEST(Animation, PingPongAndLoopKeepGoing) {
  auto view = std::make_shared<BasicView>(5, 0);
  Record record;
  ProbeAnimation ping(*Description(0, 100, kRepeatPingPong, 0), &record);
  ping.SetTarget(view);
  ping.Start();
  // With no interval the tick at 100 ends the first cycle and turns the direction. At 125 the
  // reversed run has come down to 0.75, and the tick at 200 turns it forward again.
  EXPECT_TRUE(ping.Tick(100));
  EXPECT_TRUE(ping.Tick(125));
  EXPECT_NEAR(record.updates.back().second, 0.75f, 1e-5f);  // 1 down to 0
  EXPECT_TRUE(ping.Tick(200));
  EXPECT_TRUE(ping.Tick(225));
  EXPECT_NEAR(record.updates.back().second, 0.25f, 1e-5f);

  Record loop_record;
  ProbeAnimation loop(*Description(0, 100, kRepeatLoop, 0), &loop_record);
  loop.SetTarget(view);
  loop.Start();
  // Ticks fall on 0, 50 and so on up to 950, which passes the cycle ends at 100, 200 up to 900:
  // nine repeats and no finish.
  for (int64_t t = 0; t < 1000; t += 50) EXPECT_TRUE(loop.Tick(t));
  EXPECT_EQ(loop_record.finishes, 0);
  EXPECT_GE(loop_record.repeats, 9);
}

TEST(Animation, HoldKeepsAFinishedAnimation) {
  auto view = std::make_shared<BasicView>(5, 0);
  Record record;
  // A duration of 100 and a hold of 50 keep the animation alive until 150, exclusive: the tick at
  // 149 still returns true. Holding must not repeat OnFinish.
  ProbeAnimation a(*Description(0, 100, 0, 0, 1, 50), &record);
  a.SetTarget(view);
  a.Start();
  EXPECT_TRUE(a.Tick(100));
  EXPECT_TRUE(a.Tick(149));
  EXPECT_FALSE(a.Tick(150));
  EXPECT_EQ(record.finishes, 1);
}

TEST(Animation, DisplayAnimationShowsWhileBelowOne) {
  auto view = std::make_shared<BasicView>(5, 0);
  auto op = Description(100, 100, 0, 0, 1);
  op->code_ = RENDER_OP_ADD_DISPLAY_ANIMATION;
  auto display = MakeAnimation(*op);
  ASSERT_NE(dynamic_cast<DisplayAnimation*>(display.get()), nullptr);
  display->SetTarget(view);
  display->Start();
  // Before the start at 100 the animation is alive but the view stays hidden. At 150 the value is
  // 0.5, which shows it; at 200 the value reaches 1, which hides it and ends the animation.
  EXPECT_TRUE(display->Tick(50));
  EXPECT_EQ(view->visibility() & View::kDisplayed, 0);
  EXPECT_TRUE(display->Tick(150));
  EXPECT_NE(view->visibility() & View::kDisplayed, 0);
  EXPECT_FALSE(display->Tick(200));
  EXPECT_EQ(view->visibility() & View::kDisplayed, 0);

  auto still = std::make_shared<BasicView>(6, 0);
  // Easing type 0 is the constant 1, which is never below one, so the view stays hidden even
  // halfway through the run.
  auto constant = Description(0, 100, 0, 0, 0);
  constant->code_ = RENDER_OP_ADD_DISPLAY_ANIMATION;
  auto hidden = MakeAnimation(*constant);
  hidden->SetTarget(still);
  hidden->Start();
  EXPECT_TRUE(hidden->Tick(50));
  EXPECT_EQ(still->visibility() & View::kDisplayed, 0);
}

TEST(Animation, RemovalMarksTheViewAndIgnoresAGoneOne) {
  auto view = std::make_shared<BasicView>(5, 0);
  auto del = MakeAnimation(*Description(0, 10, 0, 0));
  ASSERT_NE(dynamic_cast<DelAnimation*>(del.get()), nullptr);
  del->SetTarget(view);
  del->Start();
  EXPECT_FALSE(del->Tick(10));
  EXPECT_FALSE(view->IsAlive());

  auto gone = MakeAnimation(*Description(0, 10, 0, 0));
  {
    // The view dies with this block, which shows that the animation does not keep its target
    // alive. The tick at 5 is mid-run, so its false result comes from the lost target and not from
    // the end of the duration.
    auto doomed = std::make_shared<BasicView>(7, 0);
    gone->SetTarget(doomed);
  }
  gone->Start();
  EXPECT_FALSE(gone->Tick(5));
}

TEST(AnimEngine, AddedAnimationsEnterInReverseOrderAndLeaveWhenDone) {
  auto view = std::make_shared<BasicView>(5, 0);
  AnimEngineSync engine;
  Record record;
  auto first = std::make_shared<ProbeAnimation>(*Description(0, 100, 0, 0), &record);
  auto second = std::make_shared<ProbeAnimation>(*Description(0, 50, 0, 0), &record);
  first->SetTarget(view);
  second->SetTarget(view);
  engine.Add(first);
  engine.Add(second);
  engine.Request(10);  // paused: nothing happens
  EXPECT_TRUE(engine.live().empty());
  engine.Resume();
  // The first pass after Resume picks up what was added while paused. Additions come out last in,
  // first out, so second leads the list.
  engine.Request(10);
  ASSERT_EQ(engine.live().size(), 2u);
  EXPECT_EQ(engine.live().front(), second);
  // At 60 the animation of 50 is over and leaves, while the one of 100 stays.
  engine.Request(60);
  ASSERT_EQ(engine.live().size(), 1u);
  EXPECT_EQ(engine.live().front(), first);
  // Marking is enough: the next pass drops the animation at 70, well before its own end at 100.
  first->MarkFinished();
  engine.Request(70);
  EXPECT_TRUE(engine.live().empty());
}

TEST(AnimEngine, AddFromManyThreadsLosesNothing) {
  auto view = std::make_shared<BasicView>(5, 0);
  AnimEngineSync engine;
  engine.Resume();
  Record record;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        // The long duration keeps every animation running at times 1 and 2, so the final count can
        // only fall short if an addition was lost.
        auto a = std::make_shared<Animation>(*Description(0, 1000000, 0, 0));
        a->SetTarget(view);
        engine.Add(a);
      }
    });
  }
  for (int i = 0; i < 20; ++i) engine.Request(1);  // drains while others add
  for (auto& t : threads) t.join();
  // The threads are joined before this pass, so it collects whatever the earlier 20 missed: 4 *
  // 250 = 1000.
  engine.Request(2);
  EXPECT_EQ(engine.live().size(), 1000u);
}

TEST(FramesAnimation, ShowsTheFrameDueAtTheTime) {
  auto view = std::make_shared<BasicView>(5, 0);
  RenderOpFramesAnimation op(5);
  op.data0_ = 0;
  op.data1_ = 300000;
  op.natural_duration_ = 300000;
  op.cache_mode_ = 0;
  // The paths lead nowhere on purpose: the test checks which index the time selects, and that
  // needs no decoded picture.
  op.file_paths_ = {"/nonexistent/a.png", "/nonexistent/b.png", "/nonexistent/c.png"};
  op.file_index_ = {0, 1, 2};
  op.frame_times_ = {0, 100000, 200000};
  op.position_[0] = 0.25f;
  op.position_[1] = 0.25f;
  op.size_[0] = 0.5f;
  op.size_[1] = 0.2f;
  FramesAnimation frames(op);
  frames.SetTarget(view);
  frames.Start();
  struct Step {
    int64_t t;
    int32_t frame;
  };
  // A picture becomes current exactly at its own time: 99999 still gives index 0 and 100000 gives
  // 1.
  for (const Step& s : {Step{0, 0}, Step{99999, 0}, Step{100000, 1}, Step{150000, 1},
                        Step{199999, 1}, Step{200000, 2}}) {
    frames.Tick(s.t);
    EXPECT_EQ(frames.current_frame(), s.frame) << s.t;
  }
  // Placed once, in device coordinates.
  EXPECT_FLOAT_EQ(view->position()[0], -0.5f);
  // Positions go from 0..1 with y down to -1..1 with y up: x is 2 * 0.25 - 1 = -0.5 and y is 1 - 2
  // * 0.25 = 0.5. Sizes stay as given.
  EXPECT_FLOAT_EQ(view->position()[1], 0.5f);
  EXPECT_FLOAT_EQ(view->size()[0], 0.5f);
  EXPECT_FLOAT_EQ(view->size()[1], 0.2f);
  EXPECT_EQ(frames.MapTime(12345), 12345);  // equal durations: no mapping
}

// A sticker's default start time is 0 while passes are stamped with the wall clock: the loop is
// then some 10^9 cycles behind. It still plays every picture within one loop of wall-clock passes.
TEST(FramesAnimation, StartTimeZeroAnimatesAgainstTheWallClock) {
  auto view = std::make_shared<BasicView>(5, 0);
  RenderOpFramesAnimation op(5);
  op.data0_ = 0;
  op.data1_ = 300000;
  op.interval_ = 100000;  // as a sticker: its duration less its last picture's time
  op.repeat_mode_ = kRepeatLoop;
  op.natural_duration_ = 300000;
  op.cache_mode_ = 0;
  op.file_paths_ = {"/nonexistent/a.png", "/nonexistent/b.png", "/nonexistent/c.png"};
  op.file_index_ = {0, 1, 2};
  op.frame_times_ = {0, 100000, 200000};
  FramesAnimation frames(op);
  frames.SetTarget(view);
  frames.Start();
  const int64_t wall = 1767139200LL * 1000000 + 123457;  // some time in 2026, in microseconds
  std::set<int32_t> shown;
  // One loop is 300000 of duration plus 100000 of interval, and steps of 40000 put at least two
  // passes inside each picture's 100000.
  for (int64_t t = wall; t < wall + 400000; t += 40000) {
    EXPECT_TRUE(frames.Tick(t));
    // -1 right after a repeat: no new picture yet, the view keeps the last one.
    if (frames.current_frame() >= 0) shown.insert(frames.current_frame());
  }
  EXPECT_EQ(shown, (std::set<int32_t>{0, 1, 2}));
  // The start must have caught up to within one loop of the wall clock; moving one cycle per pass
  // would leave it far behind.
  EXPECT_LE(frames.start(), wall + 400000);
  EXPECT_GT(frames.start(), wall - 400000);
}

TEST(FramesAnimation, OutOfRangeIndicesAreSkipped) {
  auto view = std::make_shared<BasicView>(5, 0);
  RenderOpFramesAnimation op(5);
  op.data1_ = 100;
  op.natural_duration_ = 100;
  op.cache_mode_ = 2;  // prefetching
  op.file_paths_ = {"/nonexistent/a.png"};
  // Only index 0 names one of the paths, so 7 and -3 must add nothing to the cache, and the third
  // entry has no time either.
  op.file_index_ = {0, 7, -3};
  op.frame_times_ = {0, 10};  // fewer times than indices
  FramesAnimation frames(op);
  frames.SetTarget(view);
  frames.Start();
  for (int64_t t = 0; t <= 100; t += 5) frames.Tick(t);
  EXPECT_EQ(frames.cache().size(), 1u);
}

}  // namespace
}  // namespace avcore
