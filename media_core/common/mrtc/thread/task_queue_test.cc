#include "media_core/common/mrtc/thread/task_queue.h"

#include <event2/event.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/base/event.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/mrtc/thread/thread.h"
#include "media_core/common/mrtc/thread/thread_test_util.h"
#include "tests/support/log_capture.h"

namespace rtc {
namespace {

constexpr int kLongWaitMs = 60000;

// These tests run once per libevent back end; the environment picks it.
TEST(TaskQueueBackendTest, EventBaseUsesTheBackEndTheEnvironmentAsksFor) {
  const char* expected = "epoll";
  if (getenv("EVENT_NOEPOLL")) expected = getenv("EVENT_NOPOLL") ? "select" : "poll";
  event_base* base = event_base_new();
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(event_base_get_method(base), expected);
  event_base_free(base);
}

// A task whose life is visible from outside: ran, destroyed, and where.
struct TaskLog {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  std::atomic<pthread_t> destroyed_on{0};
};

class LoggedTask : public QueuedTask {
 public:
  explicit LoggedTask(TaskLog* log) : log_(log) {}
  ~LoggedTask() override {
    log_->destroyed_on = pthread_self();
    ++log_->destroyed;
  }
  bool Run() override {
    ++log_->runs;
    return true;
  }

 private:
  TaskLog* const log_;
};

TEST(TaskQueueTest, TasksRunOnTheQueueThreadAndSeeTheirQueue) {
  TaskQueue queue("tq_current");
  EXPECT_EQ(TaskQueue::Current(), nullptr);
  EXPECT_FALSE(queue.IsCurrent());
  Event done(false, false);
  TaskQueue* seen = nullptr;
  bool is_current = false;
  EXPECT_TRUE(queue.PostTask([&] {
    seen = TaskQueue::Current();
    is_current = queue.IsCurrent();
    done.Set();
  }));
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  EXPECT_EQ(seen, &queue);
  EXPECT_TRUE(is_current);

  // Not on an rtc::Thread either.
  Thread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_EQ(thread.Invoke<TaskQueue*>(RTC_FROM_HERE, [] { return TaskQueue::Current(); }), nullptr);
  thread.Stop();
}

TEST(TaskQueueTest, CrossThreadTasksRunInPostingOrder) {
  TaskQueue queue("tq_order");
  std::vector<int> order;
  Event done(false, false);
  constexpr int kTasks = 2000;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(queue.PostTask([&order, &done, i] {
      order.push_back(i);
      if (i == kTasks - 1) done.Set();
    }));
  }
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
}

TEST(TaskQueueTest, SelfPostedTasksRunInOrder) {
  TaskQueue queue("tq_self");
  std::vector<int> order;
  Event done(false, false);
  queue.PostTask([&] {
    for (int i = 0; i < 100; ++i) {
      TaskQueue::Current()->PostTask([&order, &done, i] {
        order.push_back(i);
        if (i == 99) done.Set();
      });
    }
  });
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskQueueTest, MoveOnlyClosuresArePosted) {
  TaskQueue queue("tq_move");
  Event done(false, false);
  int value = 0;
  auto owned = std::make_unique<int>(9);
  queue.PostTask([&, p = std::move(owned)] {
    value = *p;
    done.Set();
  });
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  EXPECT_EQ(value, 9);
}

// Run returning false hands the task its own ownership: the queue never deletes it.
class SelfOwningTask : public QueuedTask {
 public:
  SelfOwningTask(TaskLog* log, std::unique_ptr<QueuedTask>* keeper, Event* ran)
      : log_(log), keeper_(keeper), ran_(ran) {}
  ~SelfOwningTask() override { ++log_->destroyed; }
  bool Run() override {
    ++log_->runs;
    keeper_->reset(this);
    ran_->Set();
    return false;
  }

 private:
  TaskLog* const log_;
  std::unique_ptr<QueuedTask>* const keeper_;
  Event* const ran_;
};

TEST(TaskQueueTest, TaskThatKeepsItselfIsNeverDeletedByTheQueue) {
  TaskLog log;
  std::unique_ptr<QueuedTask> kept_cross;
  std::unique_ptr<QueuedTask> kept_self;
  std::unique_ptr<QueuedTask> kept_delayed;
  Event ran(false, false);
  {
    TaskQueue queue("tq_keep");
    queue.PostTask(std::unique_ptr<QueuedTask>(new SelfOwningTask(&log, &kept_cross, &ran)));
    ASSERT_TRUE(ran.Wait(kLongWaitMs));
    queue.PostTask([&] {
      TaskQueue::Current()->PostTask(
          std::unique_ptr<QueuedTask>(new SelfOwningTask(&log, &kept_self, &ran)));
    });
    ASSERT_TRUE(ran.Wait(kLongWaitMs));
    queue.PostDelayedTask(
        std::unique_ptr<QueuedTask>(new SelfOwningTask(&log, &kept_delayed, &ran)), 1);
    ASSERT_TRUE(ran.Wait(kLongWaitMs));
  }
  EXPECT_EQ(log.runs.load(), 3);
  EXPECT_EQ(log.destroyed.load(), 0);
  kept_cross.reset();
  kept_self.reset();
  kept_delayed.reset();
  EXPECT_EQ(log.destroyed.load(), 3);
}

TEST(TaskQueueTest, DelayedTaskRunsNoEarlierThanItsDelay) {
  TaskQueue queue("tq_delay");
  struct Case {
    uint32_t delay_ms;
    bool from_queue;
  };
  const Case kCases[] = {{0, false}, {30, false}, {30, true}, {1500, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.delay_ms << " ms, from the queue: " << c.from_queue);
    Event done(false, false);
    std::atomic<int64_t> ran_at{0};
    const int64_t posted_at = TimeMillis();
    auto post = [&] {
      queue.PostDelayedTask(
          [&] {
            ran_at = TimeMillis();
            done.Set();
          },
          c.delay_ms);
    };
    if (c.from_queue) {
      queue.PostTask(post);
    } else {
      post();
    }
    ASSERT_TRUE(done.Wait(kLongWaitMs));
    EXPECT_GE(ran_at.load() - posted_at, static_cast<int64_t>(c.delay_ms));
  }
}

// libevent keeps its own clock (a coarse one, cached per loop pass) and rounds its timeouts,
// so it may fire a timer a millisecond or more before rtc::TimeMillis says the delay is over.
// Many short delays from both sides of the queue, so that the clocks' phases vary.
TEST(TaskQueueTest, DelayedTaskNeverRunsBeforeItsDelayByTimeMillis) {
  TaskQueue queue("tq_early");
  constexpr int kTasks = 400;
  std::atomic<int> remaining{kTasks};
  std::atomic<int> early{0};
  std::mutex mutex;
  std::string first_early;
  Event done(false, false);
  auto post = [&](int i) {
    const uint32_t delay_ms = 1 + i % 23;
    const int64_t posted_at = TimeMillis();
    queue.PostDelayedTask(
        [&, delay_ms, posted_at] {
          const int64_t waited = TimeMillis() - posted_at;
          if (waited < delay_ms && early.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            first_early = std::to_string(delay_ms) + " ms ran after " + std::to_string(waited);
          }
          if (remaining.fetch_sub(1) == 1) done.Set();
        },
        delay_ms);
  };
  for (int i = 0; i < kTasks; ++i) {
    if (i % 2 == 0) {
      post(i);
    } else {
      queue.PostTask([&post, i] { post(i); });
    }
    if (i % 16 == 0) usleep(700);  // spread the posts over the clocks' ticks
  }
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(0, early.load()) << "first: " << first_early;
}

TEST(TaskQueueTest, ShorterDelayRunsFirst) {
  TaskQueue queue("tq_delays");
  std::mutex mutex;
  std::vector<int> order;
  Event done(false, false);
  queue.PostDelayedTask(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(200);
        done.Set();
      },
      200);
  queue.PostDelayedTask(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(20);
      },
      20);
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{20, 200}));
}

// The holder that carries a delayed task across may arrive after the delay has passed: the
// task is then due at once, never scheduled for a negative or wrapped-around delay.
TEST(TaskQueueTest, DelayThatPassedWhileInTransitRunsAtOnce) {
  TaskQueue queue("tq_late");
  Event release(false, false);
  Event done(false, false);
  queue.PostTask([&] { release.Wait(kLongWaitMs); });
  queue.PostDelayedTask([&] { done.Set(); }, 5);
  usleep(50 * 1000);  // The holder waits behind the blocked task past its 5 ms.
  release.Set();
  EXPECT_TRUE(done.Wait(kLongWaitMs));
}

TEST(TaskQueueTest, DestructionRunsQueuedTasksAndDestroysPendingTimersOnTheQueue) {
  TaskLog cross;
  TaskLog delayed;
  TaskLog self_delayed;
  auto queue = std::make_unique<TaskQueue>("tq_stop");
  for (int i = 0; i < 50; ++i) queue->PostTask(std::unique_ptr<QueuedTask>(new LoggedTask(&cross)));
  queue->PostDelayedTask(std::unique_ptr<QueuedTask>(new LoggedTask(&delayed)), 60000);
  Event posted(false, false);
  pthread_t queue_thread = 0;
  queue->PostTask([&] {
    queue_thread = pthread_self();
    TaskQueue::Current()->PostDelayedTask(
        std::unique_ptr<QueuedTask>(new LoggedTask(&self_delayed)), 60000);
    posted.Set();
  });
  ASSERT_TRUE(posted.Wait(kLongWaitMs));
  // These are in the pipe before the destructor's quit byte, so they run too.
  for (int i = 0; i < 50; ++i) queue->PostTask(std::unique_ptr<QueuedTask>(new LoggedTask(&cross)));
  queue.reset();
  EXPECT_EQ(cross.runs.load(), 100);
  EXPECT_EQ(cross.destroyed.load(), 100);
  // Timers not yet due: destroyed unrun, on the queue's thread, before the destructor returned.
  for (TaskLog* log : {&delayed, &self_delayed}) {
    EXPECT_EQ(log->runs.load(), 0);
    EXPECT_EQ(log->destroyed.load(), 1);
    EXPECT_TRUE(pthread_equal(log->destroyed_on.load(), queue_thread));
  }
}

// A poster streaming tasks keeps the queue's thread taking them batch after batch; the queue is
// destroyed right after the stream's last post, while the thread may still be busy with it or
// back in its loop for a timer's turn. Every task posted before the destructor runs exactly once,
// none twice, and the order holds, whatever the thread was doing when the quit came.
TEST(TaskQueueTest, DestructionDuringAStreamRunsEveryTaskPostedBeforeIt) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    constexpr int kTasks = 20000;
    std::vector<int> order;
    order.reserve(kTasks);
    auto queue = std::make_unique<TaskQueue>("tq_stream_stop");
    std::thread poster([&] {
      for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(queue->PostTask([&order, i] { order.push_back(i); }));
      }
    });
    poster.join();
    queue.reset();
    ASSERT_EQ(static_cast<int>(order.size()), kTasks) << "attempt " << attempt;
    for (int k = 0; k < kTasks; ++k) ASSERT_EQ(order[k], k) << "attempt " << attempt;
  }
}

// Posting more tasks than the wake-up pipe has room for bytes while the queue is busy: one byte
// wakes the queue for all that are pending, so every post is accepted, nothing is refused or
// warned about, and every task runs, in order.
TEST(TaskQueueTest, PostsBeyondThePipeCapacityAreAllAcceptedAndRunInOrder) {
  qx::test::LogCapture log(LS_WARNING);
  TaskQueue queue("tq_full");
  Event release(false, false);
  Event started(false, false);
  queue.PostTask([&] {
    started.Set();
    release.Wait(kLongWaitMs);
  });
  ASSERT_TRUE(started.Wait(kLongWaitMs));

  constexpr int kTasks = 80000;  // More than a default pipe (64 KiB) holds bytes.
  std::vector<int> order;
  order.reserve(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(queue.PostTask([&order, i] { order.push_back(i); })) << i;
  }
  release.Set();
  Event done(false, false);
  ASSERT_TRUE(queue.PostTask([&] { done.Set(); }));
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  ASSERT_EQ(static_cast<int>(order.size()), kTasks);
  for (int k = 0; k < kTasks; ++k) ASSERT_EQ(order[k], k);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("Failed to queue task."), std::string::npos) << line;
  }
}

// Several posters while the queue is busy and then while it drains: each task runs exactly once
// and is destroyed after it ran, and each poster's tasks run in its order.
TEST(TaskQueueTest, ConcurrentPostersLoseNoTaskAndKeepTheirOrder) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 25000;
  enum State : int { kNew = 0, kRan = 1, kRanAndDestroyed = 2, kDestroyedUnrun = 3, kBroken = 4 };
  std::vector<std::atomic<int>> states(kPosters * kPerPoster);
  std::vector<std::vector<int>> ran_order(kPosters);

  class StressTask : public QueuedTask {
   public:
    StressTask(std::atomic<int>* state, std::vector<int>* order, int index)
        : state_(state), order_(order), index_(index) {}
    ~StressTask() override {
      const int s = state_->load();
      state_->store(s == kRan ? kRanAndDestroyed : (s == kNew ? kDestroyedUnrun : kBroken));
    }
    bool Run() override {
      state_->store(state_->load() == kNew ? kRan : kBroken);
      order_->push_back(index_);
      return true;
    }

   private:
    std::atomic<int>* const state_;
    std::vector<int>* const order_;
    const int index_;
  };

  qx::test::LogCapture log(LS_WARNING);
  TaskQueue queue("tq_stress");
  Event release(false, false);
  queue.PostTask([&] { release.Wait(kLongWaitMs); });
  // The queue goes once every poster is half-way, so that posts meet a queue that is taking
  // tasks at the same time.
  std::atomic<int> half_way{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        const int id = p * kPerPoster + i;
        EXPECT_TRUE(queue.PostTask(
            std::unique_ptr<QueuedTask>(new StressTask(&states[id], &ran_order[p], i))));
        if (i == kPerPoster / 2 && ++half_way == kPosters) release.Set();
      }
    });
  }
  for (std::thread& t : posters) t.join();
  Event done(false, false);
  ASSERT_TRUE(queue.PostTask([&] { done.Set(); }));
  ASSERT_TRUE(done.Wait(kLongWaitMs));

  for (int p = 0; p < kPosters; ++p) {
    for (int i = 0; i < kPerPoster; ++i) {
      ASSERT_EQ(states[p * kPerPoster + i].load(), kRanAndDestroyed)
          << "poster " << p << " task " << i;
    }
    ASSERT_EQ(static_cast<int>(ran_order[p].size()), kPerPoster) << "poster " << p;
    for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(ran_order[p][i], i) << "poster " << p;
  }
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("Failed to queue task."), std::string::npos) << line;
  }
}

// Another thread posting as fast as the queue runs, each task slower than a post, keeps the
// queue's list from ever being found empty; the queue still goes back to its loop now and then, so
// a delayed task becomes due and runs while the stream goes on.
TEST(TaskQueueTest, AStreamOfPostsDoesNotHoldBackADueTimer) {
  TaskQueue queue("tq_stream");
  std::atomic<bool> timer_ran{false};
  std::atomic<int64_t> ran{0};
  Event started(false, false);
  ASSERT_TRUE(queue.PostTask([&] {
    TaskQueue::Current()->PostDelayedTask([&] { timer_ran.store(true); }, 20);
    started.Set();
  }));
  ASSERT_TRUE(started.Wait(kLongWaitMs));
  const int64_t deadline = TimeMillis() + kLongWaitMs;
  int64_t posted = 0;
  // The poster keeps a bounded backlog: posting without any bound outruns the queue, and each
  // wake-up then takes a batch many times longer than the one before, so the backlog left when
  // the timer runs could take longer to drain than the wait below allows.
  constexpr int64_t kMaxBacklog = 1000;
  while (!timer_ran.load() && TimeMillis() < deadline) {
    while (posted - ran.load() >= kMaxBacklog && !timer_ran.load() && TimeMillis() < deadline) {
    }
    ASSERT_TRUE(queue.PostTask([&ran] {
      const int64_t until = TimeNanos() + 2000;
      while (TimeNanos() < until) {
      }
      ran.fetch_add(1);
    }));
    ++posted;
  }
  EXPECT_TRUE(timer_ran.load()) << ran.load() << " of " << posted << " tasks ran";
  Event done(false, false);
  ASSERT_TRUE(queue.PostTask([&] { done.Set(); }));
  ASSERT_TRUE(done.Wait(kLongWaitMs));
  EXPECT_EQ(posted, ran.load());
}

TEST(TaskQueueTest, ThreadIsNamedAfterTheQueue) {
  struct Case {
    const char* name;
    const char* kernel_name;
  };
  const Case kCases[] = {
      {"AudioDeviceBufferTimer", "AudioDeviceBuff"},
      {"hovt_call_worker_queue", "hovt_call_worke"},
      {"hovt_vdc_queue", "hovt_vdc_queue"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskQueue queue(c.name);
    Event done(false, false);
    PlatformThreadId tid = 0;
    queue.PostTask([&] {
      tid = CurrentThreadId();
      done.Set();
    });
    ASSERT_TRUE(done.Wait(kLongWaitMs));
    EXPECT_EQ(test::KernelThreadName(tid), c.kernel_name);
  }
}

// Where the system grants SCHED_FIFO the queue's thread runs at the level of its priority;
// where it refuses (an application process), the queue runs all the same at the default.
TEST(TaskQueueTest, PriorityMapsOntoTheThreadPriorities) {
  struct Case {
    TaskQueue::Priority priority;
    ThreadPriority thread_priority;
  };
  const Case kCases[] = {
      {TaskQueue::Priority::NORMAL, kNormalPriority},
      {TaskQueue::Priority::HIGH, kRealtimePriority},
      {TaskQueue::Priority::LOW, kLowPriority},
      {static_cast<TaskQueue::Priority>(7), kNormalPriority},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    TaskQueue queue("tq_prio", c.priority);
    Event done(false, false);
    int policy = -1;
    int level = -1;
    queue.PostTask([&] {
      struct sched_param param;
      pthread_getschedparam(pthread_self(), &policy, &param);
      level = param.sched_priority;
      done.Set();
    });
    ASSERT_TRUE(done.Wait(kLongWaitMs));
    if (policy == SCHED_FIFO) {
      EXPECT_EQ(level, internal::FifoSchedulingPriority(c.thread_priority,
                                                        sched_get_priority_min(SCHED_FIFO),
                                                        sched_get_priority_max(SCHED_FIFO)));
    } else {
      EXPECT_EQ(policy, SCHED_OTHER);
    }
  }
}

TEST(TaskQueueDeathTest, RefusedPriorityLeavesTheQueueWorking) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!test::DropPrivileges(-1)) _exit(10);
        TaskQueue queue("tq_unprivileged", TaskQueue::Priority::HIGH);
        Event done(false, false);
        int policy = -1;
        queue.PostTask([&] {
          struct sched_param param;
          pthread_getschedparam(pthread_self(), &policy, &param);
          done.Set();
        });
        if (!done.Wait(kLongWaitMs)) _exit(11);
        _exit(policy == SCHED_OTHER ? 0 : 12);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rtc
