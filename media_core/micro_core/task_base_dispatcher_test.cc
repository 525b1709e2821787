#include "media_core/micro_core/task_base_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/micro_core/test_support.h"
#include "tests/support/test_kit.h"

namespace avcore {
namespace {

// Starts the dispatcher for one test and stops it afterwards.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher_->Start(); }
  void TearDown() override { dispatcher_->Stop(); }
  TaskBaseDispatcher* dispatcher_ = TaskBaseDispatcher::Instance();
};

TEST_F(DispatcherTest, LooperRegistrationResults) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "looper_tid");
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  };
  const Case cases[] = {
      {"first 100 ms looper", [&] { return queue->RegisterLooper(100, [] {}); }, 0},
      {"same queue and period", [&] { return queue->RegisterLooper(100, [] {}); },
       kMcAlreadyExists},
      {"same queue, other period", [&] { return queue->RegisterLooper(200, [] {}); }, 0},
      {"period 0",
       [&] {
         return dispatcher_->RegisterLooper(
             queue, 0, [] {}, false);
       },
       kMcInvalidArgument},
      {"no queue",
       [&] {
         return dispatcher_->RegisterLooper(
             nullptr, 10, [] {}, false);
       },
       kMcInvalidArgument},
      {"unregister unknown period", [&] { return queue->UnRegisterLooper(300); }, kMcNotFound},
      {"unregister registered", [&] { return queue->UnRegisterLooper(100); }, 0},
      {"register again after removal", [&] { return queue->RegisterLooper(100, [] {}); }, 0},
      {"timer without id",
       [&] {
         return dispatcher_->RegisterTimer(queue, CoreTask::Create(RTC_FROM_HERE, "t", [] {}), 10,
                                           nullptr, false);
       },
       kMcInvalidArgument},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
  queue->Stop();
  EXPECT_EQ(kMcNotFound, dispatcher_->UnRegisterLooper(queue, 200));  // Stop removed it
}

// A dispatcher of its own on a simulated clock: time moves only when a test advances it, and
// the queues' tasks are waited for with Flush, so nothing here depends on how fast the machine
// is.
class DispatcherClockTest : public ::testing::Test {
 protected:
  DispatcherClockTest() : clock_(int64_t{1000000} * 1000), dispatcher_(&clock_) {
    dispatcher_.Start();
  }
  ~DispatcherClockTest() override { dispatcher_.Stop(); }

  // Moves the clock on and waits until the dispatcher has looked for due work at the new time:
  // the look under way may have read the time before the move, the one after it has not.
  void Advance(int64_t ms) {
    clock_.AdvanceTimeMilliseconds(ms);
    const uint64_t seen = dispatcher_.passes();
    ASSERT_TRUE(qx::test::WaitFor(
        [&] {
          dispatcher_.Wake();
          return dispatcher_.passes() >= seen + 2;
        },
        std::chrono::seconds(30)));
  }

  // Advance, then run what the dispatcher posted to `queue`.
  void AdvanceAndRun(int64_t ms, SerialTaskQueue* queue) {
    Advance(ms);
    queue->Flush(true, true);
  }

  mrtc::SimulatedClock clock_;
  TaskBaseDispatcher dispatcher_;
};

TEST_F(DispatcherClockTest, LooperTicksOnItsQueueAfterEachPeriodAndDropsMissedTicks) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "tick_tid");
  std::atomic<int> ticks{0};
  std::atomic<bool> on_queue{true};
  SerialTaskQueue* raw = queue.get();
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 5,
                   [&] {
                     if (!raw->IsCurrent()) on_queue = false;
                     ++ticks;
                   },
                   false));
  struct Step {
    int64_t advance_ms;
    int ticks;
  };
  // A tick is due once its time has passed; a late one runs once and keeps the phase.
  const Step steps[] = {{5, 0}, {1, 1}, {4, 1}, {1, 2}, {50, 3}, {4, 3}, {1, 4}};
  int64_t elapsed = 0;
  for (const Step& step : steps) {
    elapsed += step.advance_ms;
    AdvanceAndRun(step.advance_ms, raw);
    EXPECT_EQ(step.ticks, ticks.load()) << "at " << elapsed << " ms";
  }
  EXPECT_TRUE(on_queue);
  dispatcher_.RemoveQueue(queue);
  AdvanceAndRun(100, raw);
  EXPECT_EQ(4, ticks.load());
  queue->Stop();
}

TEST_F(DispatcherClockTest, CompensatingLooperMakesUpMissedTicksUpToThreeSecondsOfWork) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "catch_tid");
  std::atomic<int> ticks{0};
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 5, [&] { ++ticks; }, true));
  AdvanceAndRun(51, queue.get());
  EXPECT_EQ(10, ticks.load());  // due at 5, 10, ..., 50
  AdvanceAndRun(4, queue.get());
  EXPECT_EQ(10, ticks.load());
  AdvanceAndRun(1, queue.get());
  EXPECT_EQ(11, ticks.load());

  // While the queue is stuck the copies pile up until they stand for more than 3 s of ticks.
  test::Gate gate, entered;
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "block", [&] {
    entered.Open();
    gate.Wait();
  })));
  entered.Wait();
  Advance(10000);
  EXPECT_EQ(601, queue->CommandTaskCount());  // 5 ms x 601 is the first above 3000 ms
  gate.Open();
  queue->Flush(true, true);
  EXPECT_EQ(11 + 601, ticks.load());
  dispatcher_.RemoveQueue(queue);
  queue->Stop();
}

TEST_F(DispatcherClockTest, BusyQueueGetsOneLooperCopyAtATime) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "busy_tid");
  test::Gate gate, entered;
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "block", [&] {
    entered.Open();
    gate.Wait();
  })));
  entered.Wait();
  std::atomic<int> ticks{0};
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 2, [&] { ++ticks; }, false));
  for (int i = 0; i < 50; ++i) Advance(2);  // many periods pass
  EXPECT_EQ(1, queue->CommandTaskCount());
  gate.Open();
  queue->Flush(true, true);
  EXPECT_EQ(1, ticks.load());
  dispatcher_.RemoveQueue(queue);
  queue->Stop();
}

TEST_F(DispatcherClockTest, TimersFireOnceOrRepeatOncePerMissedInterval) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "timer_tid");
  std::atomic<int> once{0}, repeated{0};
  int64_t id1 = 0, id2 = 0;
  ASSERT_EQ(
      0, dispatcher_.RegisterTimer(queue, CoreTask::Create(RTC_FROM_HERE, "once", [&] { ++once; }),
                                   20, &id1, false));
  ASSERT_EQ(0,
            dispatcher_.RegisterTimer(
                queue, CoreTask::Create(RTC_FROM_HERE, "rep", [&] { ++repeated; }), 5, &id2, true));
  EXPECT_GT(id2, id1);
  struct Step {
    int64_t advance_ms;
    int once;
    int repeated;
  };
  // A timer is due at its deadline; a late repeating one runs once for every interval missed.
  const Step steps[] = {{4, 0, 0}, {1, 0, 1}, {15, 1, 4}, {60, 1, 16}};
  int64_t elapsed = 0;
  for (const Step& step : steps) {
    elapsed += step.advance_ms;
    AdvanceAndRun(step.advance_ms, queue.get());
    EXPECT_EQ(step.once, once.load()) << "at " << elapsed << " ms";
    EXPECT_EQ(step.repeated, repeated.load()) << "at " << elapsed << " ms";
  }
  dispatcher_.RemoveQueue(queue);
  queue->Stop();
}

// The thread's idle wait is the shortest looper period (40 ms at most), shorter when a timer is
// due sooner, and 10 ms for good once a looper under 11 ms came along.
TEST_F(DispatcherClockTest, WaitFollowsTheShortestLooperAndTheNextTimer) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "idle_tid");
  EXPECT_EQ(40, dispatcher_.ComputeWaitMs());
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 60, [] {}, false));
  EXPECT_EQ(40, dispatcher_.ComputeWaitMs());
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 25, [] {}, false));
  EXPECT_EQ(25, dispatcher_.ComputeWaitMs());
  int64_t id = 0;
  ASSERT_EQ(0, dispatcher_.RegisterTimer(queue, CoreTask::Create(RTC_FROM_HERE, "t", [] {}), 7, &id,
                                         false));
  EXPECT_EQ(7, dispatcher_.ComputeWaitMs());
  Advance(3);
  EXPECT_EQ(4, dispatcher_.ComputeWaitMs());
  ASSERT_EQ(0, dispatcher_.RegisterLooper(
                   queue, 5, [] {}, false));
  ASSERT_EQ(0, dispatcher_.UnRegisterLooper(queue, 5));
  EXPECT_EQ(5, dispatcher_.looper_mini_wait_ms());
  EXPECT_EQ(10, dispatcher_.ComputeWaitMs());  // the 10 ms tick stays after removal
  dispatcher_.RemoveQueue(queue);
  queue->Stop();
}

TEST(DispatcherOwnTest, DestroyingAStartedDispatcherStopsItsThread) {
  mrtc::SimulatedClock clock(0);
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "own_tid");
  std::weak_ptr<SerialTaskQueue> weak = queue;
  {
    TaskBaseDispatcher dispatcher(&clock);
    dispatcher.Start();
    dispatcher.Start();
    ASSERT_EQ(0, dispatcher.RegisterLooper(
                     queue, 10, [] {}, false));
  }
  queue->Stop();
  queue.reset();
  EXPECT_TRUE(weak.expired());  // the destroyed dispatcher no longer holds the queue
}

TEST(DispatcherLifeTest, StartIsCountedAndStopForgetsRegistrations) {
  TaskBaseDispatcher* dispatcher = TaskBaseDispatcher::Instance();
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "life_tid");
  EXPECT_EQ(kMcWrongState, queue->RegisterLooper(10, [] {}));
  dispatcher->Start();
  dispatcher->Start();
  dispatcher->Stop();
  EXPECT_TRUE(dispatcher->running());
  EXPECT_EQ(0, queue->RegisterLooper(10, [] {}));
  std::weak_ptr<SerialTaskQueue> weak = queue;
  dispatcher->Stop();
  EXPECT_FALSE(dispatcher->running());
  EXPECT_EQ(kMcWrongState, queue->RegisterLooper(20, [] {}));
  queue->Stop();
  queue.reset();
  EXPECT_TRUE(weak.expired());  // the forgotten looper no longer holds the queue
}

}  // namespace
}  // namespace avcore
