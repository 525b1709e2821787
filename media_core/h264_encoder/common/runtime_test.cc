/*
 * Tests the encoder's runtime support: the counting allocator, semaphore helpers, pointer list,
 * CPU feature mask and shared worker pool. The pool tests queue small tasks whose gates hold a
 * worker at a known point, while sinks count finished and dropped tasks through atomics that the
 * test thread polls. The pool and its thread count are shared by the whole process, so a pool test
 * must start without users, release what it adds, and set the count it needs before adding an
 * instance. Polling loops are bounded, so a failure shows as a failed expectation and not as an
 * endless wait.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/enc_thread.h"
#include "media_core/h264_encoder/common/memory_align.h"
#include "media_core/h264_encoder/common/pointer_list.h"
#include "media_core/h264_encoder/common/worker_pool.h"

namespace lumo {
namespace {

// A requested alignment is kept when it is a power of two and a multiple of 16. Others fall back
// to 16: 8 is too small, 24 and 48 are not powers of two, and 0 and -16 are not positive.
TEST(CountingAllocatorTest, AlignmentIsAMultipleOf16PowerOfTwo) {
  const struct {
    int32_t asked, kept;
  } cases[] = {{0, 16}, {8, 16}, {24, 16}, {48, 16}, {16, 16}, {32, 32}, {64, 64}, {-16, 16}};
  for (const auto& c : cases) {
    CountingAllocator allocator(c.asked);
    EXPECT_EQ(allocator.alignment(), c.kept) << c.asked;
    void* block = allocator.Malloc(33, "block");
    ASSERT_NE(block, nullptr);
    // The returned address itself must be aligned, whatever bookkeeping precedes it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(c.kept), 0u);
    allocator.Free(block, "block");
  }
}

TEST(CountingAllocatorTest, UsageCountsSizeAlignmentAndHeader) {
  CountingAllocator allocator(16);
  void* a = allocator.Malloc(100, "a");
  ASSERT_NE(a, nullptr);
  // At alignment 16 a block costs 27 bytes more than was asked: 100 counts as 127, and the single
  // byte below as 28.
  EXPECT_EQ(allocator.GetUsage(), 127);
  void* b = allocator.Mallocz(1, "b");
  EXPECT_EQ(allocator.GetUsage(), 127 + 28);
  allocator.Free(a, "a");
  EXPECT_EQ(allocator.GetUsage(), 28);
  // Freeing null must leave the count alone.
  allocator.Free(nullptr, "none");
  EXPECT_EQ(allocator.GetUsage(), 28);
  allocator.Free(b, "b");
  EXPECT_EQ(allocator.GetUsage(), 0);
}

TEST(CountingAllocatorTest, MalloczClearsTheBlockOnly) {
  CountingAllocator allocator(32);
  // Dirty the heap first so that a missing clear shows.
  void* dirty = allocator.Malloc(4096, "dirty");
  std::memset(dirty, 0xA5, 4096);
  allocator.Free(dirty, "dirty");
  uint8_t* block = static_cast<uint8_t*>(allocator.Mallocz(4000, "clean"));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(block[i], 0) << i;
  int32_t stored_size = 0;
  // The requested size sits as a 32-bit value 12 bytes before the block. Reading it back shows
  // that the clearing did not run backwards over the header.
  std::memcpy(&stored_size, block - 12, 4);
  EXPECT_EQ(stored_size, 4000);
  allocator.Free(block, "clean");
}

TEST(CountingAllocatorTest, SizesThatWouldWrapAreRefused) {
  CountingAllocator allocator(16);
  // INT32_MAX - 26 is the smallest size that overflows once the 27 extra bytes are added. A
  // refused request must leave the usage at zero.
  for (int32_t size : {-1, INT32_MAX, INT32_MAX - 26}) {
    EXPECT_EQ(allocator.Malloc(size, "huge"), nullptr) << size;
    EXPECT_EQ(allocator.GetUsage(), 0);
  }
}

TEST(CountdownSignalTest, PostsOnlyWhenTheCountdownRunsOut) {
  EncSemaphore sem = nullptr;
  ASSERT_EQ(EncSemaphoreCreate(&sem), 0);
  ASSERT_NE(sem, nullptr);
  int32_t countdown = 3;
  int value = -1;
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(EncCountdownSignal(sem, &countdown), 0);
    sem_getvalue(sem, &value);
    // The first two calls take the countdown to 2 and 1 without posting; the third reaches 0 and
    // posts.
    EXPECT_EQ(value, call == 3 ? 1 : 0) << call;
  }
  EXPECT_EQ(countdown, 0);
  // Takes the post just made, so that a value of 1 further down can come only from the next call.
  EncSemaphoreWait(sem);
  // A countdown that starts at 0 goes to -1 and still posts: the condition is zero or below, not
  // exactly zero.
  countdown = 0;
  EXPECT_EQ(EncCountdownSignal(sem, &countdown), 0);
  EXPECT_EQ(countdown, -1);
  sem_getvalue(sem, &value);
  EXPECT_EQ(value, 1);
  int32_t other = 1;
  // With a null semaphore the countdown still runs and the call reports success.
  EXPECT_EQ(EncCountdownSignal(nullptr, &other), 0);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(EncSemaphoreDestroy(&sem), 0);
  // Destroying through the address also resets the handle to null.
  EXPECT_EQ(sem, nullptr);
}

TEST(CountdownSignalTest, ASpinningWaitTakesAPostMadeBeforeOrDuringOrAfterTheSpin) {
  EncSemaphore sem = nullptr;
  ASSERT_EQ(EncSemaphoreCreate(&sem), 0);
  int value = -1;
  // Posted before: taken at once, whatever the spin.
  for (int32_t spin : {0, 200}) {
    ASSERT_EQ(sem_post(sem), 0);
    EXPECT_EQ(EncSemaphoreWaitSpinning(sem, spin), 0) << spin;
    sem_getvalue(sem, &value);
    // A value of 0 shows that the wait consumed the post and did not merely notice it.
    EXPECT_EQ(value, 0) << spin;
  }
  // Posted while it polls (a long spin), and long after a short one ended: both wake it, once.
  for (int32_t spin : {2000000, 50}) {
    // Declared before the thread and outliving it, since the waiter is joined inside this
    // iteration.
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
      EncSemaphoreWaitSpinning(sem, spin);
      woke = true;
    });
    // Gives the waiter time to enter its wait; the short spin of 50 is expected to be over by
    // then, the long one may still be polling.
    EncSleepMs(30);
    // Running out of spins must not count as a wake-up: without a post the waiter stays blocked.
    EXPECT_FALSE(woke.load()) << spin;
    ASSERT_EQ(sem_post(sem), 0);
    waiter.join();
    EXPECT_TRUE(woke.load()) << spin;
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 0) << spin;
  }
  EXPECT_EQ(EncSemaphoreDestroy(&sem), 0);
}

TEST(PointerListTest, GrowsFrom50To100AndKeepsOrder) {
  PointerList list;
  std::vector<int> items(120);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(list.PushBack(&items[i]));
  EXPECT_EQ(list.Capacity(), 50);
  // The fifty-first element finds no free node and triggers the doubling.
  ASSERT_TRUE(list.PushBack(&items[50]));
  EXPECT_EQ(list.Capacity(), 100);
  for (int i = 0; i <= 50; ++i) ASSERT_EQ(list.At(i), &items[i]) << i;
  // A duplicate is refused even though 49 nodes are free.
  EXPECT_FALSE(list.PushBack(&items[3]));  // already present
  EXPECT_FALSE(list.PushBack(nullptr));
  EXPECT_TRUE(list.Erase(&items[10]));
  EXPECT_FALSE(list.Erase(&items[10]));
  EXPECT_EQ(list.Count(), 50);
  // Erasing closes the gap, so the element after the erased one takes over its position.
  EXPECT_EQ(list.At(10), &items[11]);
  EXPECT_EQ(list.PopFront(), &items[0]);
  EXPECT_EQ(list.At(0), &items[1]);
  // Removed nodes are reused: fill to capacity again without growing.
  for (int i = 51; i < 51 + 51; ++i) ASSERT_TRUE(list.PushBack(&items[i]));
  // 51 elements less one erased and one popped leaves 49; the 51 pushes of items 51 to 101 make
  // exactly 100, so the list is full without a second growth.
  EXPECT_EQ(list.Count(), 100);
  EXPECT_EQ(list.Capacity(), 100);
  EXPECT_EQ(list.At(99), &items[101]);
}

TEST(CpuFeaturesTest, MaskRestrictsReportedFeaturesUntilReset) {
  int32_t cores = 0;
  // Taken while the mask still lets every feature through; the masked results below are compared
  // with it.
  const uint32_t full = DetectCpuFeatures(&cores);
  SetCpuFeatureMask(0);
  EXPECT_EQ(DetectCpuFeatures(&cores), 0u);
  EXPECT_EQ(CpuFeatureMask(), 0u);
  // The mask is ANDed with what the processor has, so clearing one bit hides that feature and
  // leaves the others as detected.
  SetCpuFeatureMask(~kCpuSse2);
  EXPECT_EQ(DetectCpuFeatures(&cores), full & ~kCpuSse2);
  // Restores the full mask, as the setting would otherwise carry over into later tests in this
  // process.
  SetCpuFeatureMask(~0u);
  EXPECT_EQ(DetectCpuFeatures(&cores), full);
  EXPECT_EQ(CpuFeatureMask(), ~0u);
}

TEST(CpuFeaturesTest, FlagsAndThreadCountRule) {
  int32_t cores = 0;
  const uint32_t flags = DetectCpuFeatures(&cores);
  // Feature detection reports no core count here; GetCpuCoreCount supplies it below.
  EXPECT_EQ(cores, 0);
#if defined(__aarch64__)
  EXPECT_EQ(flags, 6u);
#else
  EXPECT_EQ(flags & kCpuNeon, 0u);
#endif
  // A repeated call must give the same flags.
  EXPECT_EQ(DetectCpuFeatures(&cores), flags);
  EXPECT_GE(GetCpuCoreCount(), 1);
  // With the first two arguments 0 the third decides: 8 is capped at 4, and 0 is raised to 1. A
  // non-zero first or second argument is used instead, again capped, so 9 gives 4.
  EXPECT_EQ(ResolveThreadCount(0, 0, 8), 4);
  EXPECT_EQ(ResolveThreadCount(0, 0, 0), 1);
  EXPECT_EQ(ResolveThreadCount(0, 2, 8), 2);
  EXPECT_EQ(ResolveThreadCount(3, 0, 8), 3);
  EXPECT_EQ(ResolveThreadCount(9, 0, 8), 4);
}

// A task that records its start order and can be held until released.
class GateTask : public CLumoTask {
 public:
  // The task borrows order, mu and gate, so they must outlive it. A null gate lets the task finish
  // without being held.
  GateTask(CLumoTaskSink* sink, std::vector<int>* order, std::mutex* mu, int id,
           std::atomic<bool>* gate)
      : CLumoTask(sink), order_(order), mu_(mu), id_(id), gate_(gate) {}
  int32_t Execute() override {
    {
      // The lock covers the push alone. Holding it through the gate wait would block other tasks
      // from recording their start and the test from reading the order.
      std::lock_guard<std::mutex> lock(*mu_);
      order_->push_back(id_);
    }
    while (gate_ != nullptr && !gate_->load()) EncSleepMs(1);
    return 0;
  }

 private:
  std::vector<int>* order_;
  std::mutex* mu_;
  int id_;
  std::atomic<bool>* gate_;
};

// The callbacks run on worker threads while the test thread polls, hence the atomic counters.
class CountingSink : public CLumoTaskSink {
 public:
  int32_t NotifyTaskDone(CLumoTask*) override {
    ++done;
    return 0;
  }
  int32_t NotifyTaskDropped(CLumoTask*) override {
    ++dropped;
    return 0;
  }
  std::atomic<int> done{0};
  std::atomic<int> dropped{0};
};

void WaitFor(const std::atomic<int>& counter, int value) {
  // Gives up after 20000 sleeps of 1 ms, at least 20 seconds, without reporting it; the caller has
  // to check the counter afterwards.
  for (int i = 0; i < 20000 && counter.load() < value; ++i) EncSleepMs(1);
}

TEST(WorkerPoolTest, ThreadCountChangesOnlyWithoutUsers) {
  ASSERT_EQ(CLumoWorkerPool::UserCount(), 0);
  // Counts below 1 are accepted and stored as 1, so 0 and -3 both succeed.
  EXPECT_EQ(CLumoWorkerPool::SetThreadCount(0), 0);
  EXPECT_EQ(CLumoWorkerPool::GetThreadCount(), 1);
  EXPECT_EQ(CLumoWorkerPool::SetThreadCount(-3), 0);
  EXPECT_EQ(CLumoWorkerPool::GetThreadCount(), 1);
  EXPECT_EQ(CLumoWorkerPool::SetThreadCount(8), 0);
  EXPECT_EQ(CLumoWorkerPool::GetThreadCount(), 8);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->IdleCount(), 8);
  // While an instance is held the change is refused with -1 and the old count of 8 stays in force.
  EXPECT_EQ(CLumoWorkerPool::SetThreadCount(2), -1);
  EXPECT_EQ(CLumoWorkerPool::GetThreadCount(), 8);
  CLumoWorkerPool::ReleaseInstance();
  // Once the last user has gone the count can change again; 4 is the value the pool tests leave
  // behind.
  EXPECT_EQ(CLumoWorkerPool::SetThreadCount(4), 0);
}

TEST(WorkerPoolTest, TwoUsersShareOnePool) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(2), 0);
  CLumoWorkerPool* first = CLumoWorkerPool::AddInstance();
  CLumoWorkerPool* second = CLumoWorkerPool::AddInstance();
  ASSERT_NE(first, nullptr);
  // The second AddInstance adds a user to the existing pool instead of building another.
  EXPECT_EQ(first, second);
  EXPECT_EQ(CLumoWorkerPool::UserCount(), 2);
  CLumoWorkerPool::ReleaseInstance();
  EXPECT_EQ(CLumoWorkerPool::UserCount(), 1);
  // Still usable after the first release.
  CountingSink sink;
  std::vector<int> order;
  std::mutex mu;
  GateTask task(&sink, &order, &mu, 1, nullptr);
  ASSERT_EQ(second->QueueTask(&task), 0);
  WaitFor(sink.done, 1);
  EXPECT_EQ(sink.done.load(), 1);
  // The last user goes while sink, order, mu and task still exist; they are destroyed only at the
  // end of the test.
  CLumoWorkerPool::ReleaseInstance();
  EXPECT_EQ(CLumoWorkerPool::UserCount(), 0);
  CLumoWorkerPool::SetThreadCount(4);
}

TEST(WorkerPoolTest, IdleWorkersTakeTasksAtOnce) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(3), 0);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  std::vector<int> order;
  std::mutex mu;
  std::atomic<bool> gate{false};
  // All three share one closed gate, so none can finish early and free its worker for another.
  GateTask a(&sink, &order, &mu, 0, &gate), b(&sink, &order, &mu, 1, &gate),
      c(&sink, &order, &mu, 2, &gate);
  for (GateTask* t : {&a, &b, &c}) ASSERT_EQ(pool->QueueTask(t), 0);
  // All three run at the same time, each on its own worker; nothing waits in the queue.
  for (int i = 0; i < 10000 && pool->BusyCount() < 3; ++i) EncSleepMs(1);
  // Three tasks busy at once on three workers means that no two shared a worker.
  EXPECT_EQ(pool->BusyCount(), 3);
  EXPECT_EQ(pool->QueuedCount(), 0);
  // The gate must open before the wait below, or no task could finish.
  gate = true;
  WaitFor(sink.done, 3);
  EXPECT_EQ(sink.done.load(), 3);
  CLumoWorkerPool::ReleaseInstance();
  CLumoWorkerPool::SetThreadCount(4);
}

// A task that records the thread it ran on and can be held until released.
class WhereTask : public CLumoTask {
 public:
  // The preferred worker index is handed to the base class; the gate is optional, as in GateTask.
  WhereTask(CLumoTaskSink* sink, int32_t preferred, std::atomic<bool>* gate = nullptr)
      : CLumoTask(sink, preferred), gate_(gate) {}
  int32_t Execute() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ran_on_ = std::this_thread::get_id();
    }
    // Set after the thread id is stored and before the gate wait, so a test that sees it knows
    // that the task occupies a worker.
    started = true;
    while (gate_ != nullptr && !gate_->load()) EncSleepMs(1);
    return 0;
  }
  std::thread::id ran_on() {
    // The id is written on a worker and read by the test thread, so both sides take the lock.
    std::lock_guard<std::mutex> lock(mu_);
    return ran_on_;
  }
  std::atomic<bool> started{false};

 private:
  std::atomic<bool>* gate_;
  std::mutex mu_;
  std::thread::id ran_on_;
};

TEST(WorkerPoolTest, ATaskRunsOnTheWorkerItNamesWhileThatOneIsIdle) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(3), 0);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  // Run one after the other, whichever worker finished last: each keeps to its own thread.
  std::thread::id first_on[3];
  // Total of finished tasks so far, since the sink is shared by all rounds and its counter is not
  // reset.
  int expected = 0;
  for (int round = 0; round < 6; ++round) {
    for (int32_t w : {2, 0, 1}) {
      // The task lives for one iteration, so the test waits for its completion before going on.
      WhereTask task(&sink, w);
      ASSERT_EQ(pool->QueueTask(&task), 0);
      WaitFor(sink.done, ++expected);
      ASSERT_EQ(sink.done.load(), expected);
      // Round 0 learns which thread belongs to each index; the five later rounds must find the
      // same one.
      if (round == 0) {
        first_on[w] = task.ran_on();
      } else {
        EXPECT_EQ(task.ran_on(), first_on[w]) << "round " << round << " worker " << w;
      }
    }
  }
  // Three different ids rule out a pool that runs everything on one thread, which would pass the
  // loop above.
  EXPECT_NE(first_on[0], first_on[1]);
  EXPECT_NE(first_on[1], first_on[2]);
  EXPECT_NE(first_on[0], first_on[2]);
  // While the named worker is busy another idle one takes the task: nothing waits for it.
  std::atomic<bool> gate{false};
  WhereTask held(&sink, 1, &gate);
  ASSERT_EQ(pool->QueueTask(&held), 0);
  // Without this wait the second task could be queued before worker 1 is known to be taken.
  for (int i = 0; i < 10000 && !held.started.load(); ++i) EncSleepMs(1);
  WhereTask other(&sink, 1);
  ASSERT_EQ(pool->QueueTask(&other), 0);
  WaitFor(sink.done, expected + 1);
  // The second task finishes while the gate is still closed, so it cannot have waited for worker
  // 1.
  EXPECT_EQ(sink.done.load(), expected + 1);
  EXPECT_NE(other.ran_on(), first_on[1]);
  gate = true;
  WaitFor(sink.done, expected + 2);
  EXPECT_EQ(held.ran_on(), first_on[1]);
  CLumoWorkerPool::ReleaseInstance();
  CLumoWorkerPool::SetThreadCount(4);
}

TEST(WorkerPoolTest, QueuedTasksStartInFifoOrderAndDuplicatesAreRefused) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(1), 0);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  std::vector<int> order;
  std::mutex mu;
  std::atomic<bool> gate{false};
  std::vector<std::unique_ptr<GateTask>> tasks;
  // One worker and eight tasks: one runs and seven must queue, which makes the start order
  // observable.
  for (int i = 0; i < 8; ++i) {
    tasks.push_back(std::make_unique<GateTask>(&sink, &order, &mu, i, &gate));
  }
  for (auto& t : tasks) ASSERT_EQ(pool->QueueTask(t.get()), 0);
  // The one worker is held by the first task; the rest wait in the queue.
  for (int i = 0; i < 10000 && pool->BusyCount() < 1; ++i) EncSleepMs(1);
  EXPECT_EQ(pool->QueuedCount(), 7);
  // Task 5 is still waiting in the queue, so queueing it again is refused. The final count of 8
  // confirms that it ran once.
  EXPECT_EQ(pool->QueueTask(tasks[5].get()), -1);
  gate = true;
  WaitFor(sink.done, 8);
  EXPECT_EQ(sink.done.load(), 8);
  {
    // The vector is shared with the worker's tasks, so the test reads it under their lock.
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
  CLumoWorkerPool::ReleaseInstance();
  CLumoWorkerPool::SetThreadCount(4);
}

TEST(WorkerPoolTest, ReleaseWaitsForRunningTasksAndDropsQueuedOnes) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(1), 0);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  CountingSink sink;
  std::vector<int> order;
  std::mutex mu;
  std::atomic<bool> gate{false};
  GateTask running(&sink, &order, &mu, 0, &gate);
  GateTask queued(&sink, &order, &mu, 1, &gate);
  // With a single worker, the first task occupies it and the second has to stay in the queue.
  ASSERT_EQ(pool->QueueTask(&running), 0);
  ASSERT_EQ(pool->QueueTask(&queued), 0);
  for (int i = 0; i < 5000 && pool->BusyCount() < 1; ++i) EncSleepMs(1);
  // The gate opens only once the release has dropped the queued task, that is, while the release
  // is waiting: it must not free the pool under the running task.
  std::thread opener([&] {
    // The opener needs its own thread because ReleaseInstance blocks the test thread until the
    // running task ends. The bounded loop opens the gate even if no drop is ever reported, so the
    // test cannot hang on it.
    for (int i = 0; i < 20000 && sink.dropped.load() == 0; ++i) EncSleepMs(1);
    EncSleepMs(20);
    gate = true;
  });
  CLumoWorkerPool::ReleaseInstance();
  opener.join();
  EXPECT_EQ(CLumoWorkerPool::UserCount(), 0);
  // Each task is reported once: the running one as done, the queued one as dropped. The order
  // below holds just 0, so the dropped task did not execute.
  EXPECT_EQ(sink.done.load(), 1);
  EXPECT_EQ(sink.dropped.load(), 1);
  EXPECT_EQ(order, std::vector<int>{0});
  CLumoWorkerPool::SetThreadCount(4);
}

// A sink that holds the worker inside the end of its task until let go.
class HoldingSink : public CLumoTaskSink {
 public:
  int32_t NotifyTaskDone(CLumoTask*) override {
    // Tells the test that Execute has returned and the worker is now inside the callback, where it
    // stays until gate opens.
    inside = true;
    while (!gate.load()) EncSleepMs(1);
    return 0;
  }
  int32_t NotifyTaskDropped(CLumoTask*) override { return 0; }
  std::atomic<bool> inside{false}, gate{false};
};

// The dispatcher can hold a worker on neither list: taken from the idle list, waiting to hand
// it the next task while the worker still ends its last one. The release must wait for that
// worker too, or it frees the pool under the task the worker then runs.
TEST(WorkerPoolTest, ReleaseWaitsForAWorkerBetweenItsTasks) {
  ASSERT_EQ(CLumoWorkerPool::SetThreadCount(1), 0);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  HoldingSink holding;
  CountingSink sink;
  std::vector<int> order;
  std::mutex mu;
  std::atomic<bool> a_gate{false}, b_gate{false};
  // Task a reports to the holding sink, so sink counts only b and c. Separate gates let a end
  // while b is still held; c has none because it is meant to be dropped before it runs.
  GateTask a(&holding, &order, &mu, 0, &a_gate), b(&sink, &order, &mu, 1, &b_gate),
      c(&sink, &order, &mu, 2, nullptr);
  ASSERT_EQ(pool->QueueTask(&a), 0);
  for (int i = 0; i < 10000 && pool->BusyCount() < 1; ++i) EncSleepMs(1);
  ASSERT_EQ(pool->QueueTask(&b), 0);  // waits: the one worker is busy
  a_gate = true;
  for (int i = 0; i < 10000 && !holding.inside.load(); ++i) EncSleepMs(1);
  // Stops here if the worker never reached the callback, as the state the rest relies on would not
  // exist.
  ASSERT_TRUE(holding.inside.load());
  // The worker is idle again but still inside task a. Queueing c wakes the dispatcher, which
  // takes the worker and task b and waits to hand b over.
  ASSERT_EQ(pool->QueueTask(&c), 0);
  // No idle worker and one queued task together mean that the dispatcher holds both the worker and
  // b, leaving c in the queue.
  for (int i = 0; i < 10000 && (pool->IdleCount() != 0 || pool->QueuedCount() != 1); ++i) {
    EncSleepMs(1);
  }
  ASSERT_EQ(pool->IdleCount(), 0);
  ASSERT_EQ(pool->QueuedCount(), 1);
  std::atomic<bool> released{false};
  // The release has to block on its own thread, so that the test can watch whether it returns too
  // early.
  std::thread releaser([&] {
    CLumoWorkerPool::ReleaseInstance();
    released = true;
  });
  WaitFor(sink.dropped, 1);  // c, still queued, is dropped
  EXPECT_EQ(sink.dropped.load(), 1);
  holding.gate = true;  // a ends; the worker takes b
  for (int i = 0; i < 10000; ++i) {
    {
      // The lock is dropped before each sleep so that b can record its start; two entries mean
      // that b is running.
      std::lock_guard<std::mutex> lock(mu);
      if (order.size() == 2) break;
    }
    EncSleepMs(1);
  }
  // Leaves a wrong release time to return and set the flag before it is checked.
  EncSleepMs(100);
  EXPECT_FALSE(released.load()) << "the pool was released while its worker ran task b";
  // Until b can end, the release cannot finish, so the gate opens before the join.
  b_gate = true;
  releaser.join();
  // Only b counts here: a reported to the other sink and c was dropped.
  EXPECT_EQ(sink.done.load(), 1);
  EXPECT_EQ(CLumoWorkerPool::UserCount(), 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
  }
  CLumoWorkerPool::SetThreadCount(4);
}

}  // namespace
}  // namespace lumo
