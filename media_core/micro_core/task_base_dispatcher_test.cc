#include "media_core/micro_core/task_base_dispatcher.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/micro_core/test_support.h"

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

TEST_F(DispatcherTest, LooperRunsOnItsQueueAndStopsWithIt) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "tick_tid");
  std::atomic<int> ticks{0};
  std::atomic<bool> on_queue{true};
  SerialTaskQueue* raw = queue.get();
  ASSERT_EQ(0, queue->RegisterLooper(5, [&] {
    if (!raw->IsCurrent()) on_queue = false;
    ++ticks;
  }));
  while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  queue->Stop();
  const int after_stop = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after_stop, ticks);
  EXPECT_TRUE(on_queue);
}

TEST_F(DispatcherTest, BusyQueueGetsOneLooperCopyAtATime) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "busy_tid");
  test::Gate gate, entered;
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "block", [&] {
    entered.Open();
    gate.Wait();
  })));
  entered.Wait();
  std::atomic<int> ticks{0};
  ASSERT_EQ(0, queue->RegisterLooper(2, [&] { ++ticks; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // many periods pass
  EXPECT_EQ(1, queue->CommandTaskCount());
  gate.Open();
  queue->Flush(true, true);
  EXPECT_LE(ticks.load(), 2);
  queue->Stop();
}

TEST_F(DispatcherTest, TimersFireOnceOrRepeat) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "timer_tid");
  std::atomic<int> once{0}, repeated{0};
  int64_t id1 = 0, id2 = 0;
  ASSERT_EQ(0, queue->RegisterTimer(CoreTask::Create(RTC_FROM_HERE, "once", [&] { ++once; }), 20,
                                    &id1, false));
  ASSERT_EQ(0, queue->RegisterTimer(CoreTask::Create(RTC_FROM_HERE, "rep", [&] { ++repeated; }), 5,
                                    &id2, true));
  EXPECT_GT(id2, id1);
  while (once == 0 || repeated < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(1, once);
  queue->Stop();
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

// Voluntary context switches of the dispatcher thread over `ms`: every wake of its timed wait is
// one. Also finds the thread by the name Linux shows for it.
int DispatcherWakes(int ms) {
  int tid = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (test::ThreadComm(atoi(entry->d_name)) == "task_base_dispa") tid = atoi(entry->d_name);
    }
    closedir(dir);
  }
  EXPECT_NE(0, tid) << "no thread named task_base_dispa";
  auto read = [tid] {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoi(line.substr(24));
    }
    return -1;
  };
  const int before = read();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return read() - before;
}

// The smallest looper period only ever goes down in a process, so this test needs a process of
// its own (ctest runs every test case in one).
TEST_F(DispatcherTest, IdleWakeRateFollowsTheShortestLooper) {
  ASSERT_EQ(40, dispatcher_->looper_mini_wait_ms()) << "run this test in a fresh process";
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "idle_tid");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int idle = DispatcherWakes(1000);  // about 25
  EXPECT_GE(idle, 12);
  EXPECT_LE(idle, 40);
  ASSERT_EQ(0, queue->RegisterLooper(5, [] {}));
  ASSERT_EQ(0, queue->UnRegisterLooper(5));  // the 10 ms tick stays after removal
  EXPECT_EQ(5, dispatcher_->looper_mini_wait_ms());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int fast = DispatcherWakes(1000);  // about 100
  EXPECT_GE(fast, 60);
  EXPECT_LE(fast, 150);
  queue->Stop();
}

}  // namespace
}  // namespace avcore
