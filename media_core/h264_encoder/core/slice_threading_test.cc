// Slices coded on several threads: the stream must be the one a single thread writes, picture
// after picture, and the scheduler must hand every slice task's failure back.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/slice_threading_test_util.h"
#include "media_core/h264_encoder/core/task_scheduler.h"

namespace lumo {
namespace {

// While set, this binary's nothrow array new fails: the worker pool's queue grows through it,
// so a full queue then refuses the next task.
std::atomic<bool> g_refuse_nothrow_arrays{false};

}  // namespace
}  // namespace lumo

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (lumo::g_refuse_nothrow_arrays.load()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace lumo {
namespace {

// A textured pattern that moves a little in every picture, so P slices carry motion vectors
// and residuals.
std::string MovingPattern(int32_t width, int32_t height, int32_t frames) {
  std::string out;
  out.reserve(static_cast<size_t>(width) * height * 3 / 2 * frames);
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int32_t u = x + 2 * f, v = y + f;
        out.push_back(static_cast<char>((u * 3 + v * 5 + ((u / 8 + v / 8) % 2) * 60) & 0xff));
      }
    }
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t y = 0; y < height / 2; ++y) {
        for (int32_t x = 0; x < width / 2; ++x) {
          out.push_back(static_cast<char>(128 + ((x + y + f + c * 16) % 32) - 16));
        }
      }
    }
  }
  return out;
}

TEST(SliceThreadingTest, FourThreadsWriteTheSingleThreadStream) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 24;
  const std::string source = MovingPattern(kW, kH, kFrames);
  const test::ThreadedStream one = test::EncodeThreaded(source, kW, kH, kFrames, 1, 4);
  const test::ThreadedStream four = test::EncodeThreaded(source, kW, kH, kFrames, 4, 4);
  ASSERT_FALSE(one.stream.empty());
  EXPECT_TRUE(one.stream == four.stream)
      << "sizes " << one.stream.size() << " and " << four.stream.size();
  for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(four.slice_nals[i], 4) << i;
}

// More slices than threads: slices wait in the queue for a thread while others are done, and
// the picture still ends, with the one-thread stream.
TEST(SliceThreadingTest, MoreSlicesThanThreadsEndWithTheSingleThreadStream) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 6;
  const std::string source = MovingPattern(kW, kH, kFrames);
  struct Case {
    int32_t threads, slices;
  };
  for (const Case c : {Case{2, 4}, Case{3, 6}}) {
    const test::ThreadedStream one = test::EncodeThreaded(source, kW, kH, kFrames, 1, c.slices);
    std::future<test::ThreadedStream> threaded = std::async(std::launch::async, [&] {
      return test::EncodeThreaded(source, kW, kH, kFrames, c.threads, c.slices);
    });
    if (threaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << c.slices << " slices on " << c.threads << " threads do not end";
      new std::future<test::ThreadedStream>(std::move(threaded));  // stays with the stuck run
      return;
    }
    const test::ThreadedStream got = threaded.get();
    ASSERT_FALSE(one.stream.empty());
    EXPECT_TRUE(one.stream == got.stream) << c.slices << " slices on " << c.threads << " threads";
    for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(got.slice_nals[i], c.slices) << i;
  }
}

// Screen content: the slices share the reference's block feature index while they search.
TEST(SliceThreadingTest, ScreenContentOnFourThreadsWritesTheSingleThreadStream) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 12;
  const std::string source = MovingPattern(kW, kH, kFrames);
  const test::ThreadedStream one =
      test::EncodeThreaded(source, kW, kH, kFrames, 1, 4, "", SCREEN_CONTENT_REAL_TIME);
  const test::ThreadedStream four =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, "", SCREEN_CONTENT_REAL_TIME);
  ASSERT_FALSE(one.stream.empty());
  EXPECT_TRUE(one.stream == four.stream)
      << "sizes " << one.stream.size() << " and " << four.stream.size();
}

// Intra block copy: each slice copies from its own rows only, and its screen tools switch
// before the slices run.
TEST(SliceThreadingTest, IntraBlockCopyOnThreeThreadsWritesTheSingleThreadStream) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 8;
  const std::string source = MovingPattern(kW, kH, kFrames);
  test::SliceSettings settings;
  settings.usage = SCREEN_CONTENT_REAL_TIME;
  settings.entropy = 1;
  settings.ibc = true;
  const test::ThreadedStream one =
      test::EncodeThreaded(source, kW, kH, kFrames, 1, 3, "", settings);
  const test::ThreadedStream three =
      test::EncodeThreaded(source, kW, kH, kFrames, 3, 3, "", settings);
  ASSERT_FALSE(one.stream.empty());
  EXPECT_TRUE(one.stream == three.stream)
      << "sizes " << one.stream.size() << " and " << three.stream.size();
}

TEST(SliceThreadingTest, ThreeHundredPicturesOnFourThreads) {
  constexpr int32_t kW = 160, kH = 96, kFrames = 300;
  const std::string source = MovingPattern(kW, kH, kFrames);
  const test::ThreadedStream four = test::EncodeThreaded(source, kW, kH, kFrames, 4, 4);
  ASSERT_EQ(four.slice_nals.size(), static_cast<size_t>(kFrames));
  for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(four.slice_nals[i], 4) << i;
}

TEST(SliceThreadingTest, SizeLimitedPartitionsOnFourThreads) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 60;
  constexpr uint32_t kLimit = 500;
  const std::string source = MovingPattern(kW, kH, kFrames);
  test::SliceSettings settings;
  settings.mode = SM_SIZELIMITED_SLICE;
  settings.size_constraint = kLimit;
  const test::ThreadedStream four =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 1, "", settings);
  const test::ThreadedStream again =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 1, "", settings);
  ASSERT_EQ(four.slice_nals.size(), static_cast<size_t>(kFrames));
  EXPECT_TRUE(four.stream == again.stream);
  for (int32_t i = 0; i < kFrames; ++i) {
    EXPECT_GE(four.slice_nals[i], 4) << i;  // at least one slice per partition
    EXPECT_LE(four.largest_slice[i], static_cast<int32_t>(kLimit)) << i;
  }
  EXPECT_GT(four.slice_nals[0], 4);  // the IDR needs more than one slice per partition
}

// Slice 0 takes four times as long as the others: the times a slice's task starts and ends
// its run, on the task's own thread.
int64_t SlowFirstSliceClock(int32_t slice_idx) {
  thread_local bool started = false;
  started = !started;
  return started ? 0 : (slice_idx == 0 ? 4000 : 1000);
}

TEST(SliceThreadingTest, SlowSlicesGiveMacroblocksToFastOnes) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 6;  // 11 x 9 macroblocks
  const std::string source = MovingPattern(kW, kH, kFrames);
  test::SliceSettings settings;
  settings.load_balancing = true;
  std::vector<std::vector<int32_t>> layouts;
  settings.before_frame = [&](CLumoH264SVCEncoder* encoder, int32_t frame) {
    SLayerCoder& lc = *encoder->context()->pLayerCoder;
    ASSERT_NE(lc.pTaskScheduler, nullptr);
    if (frame == 0) lc.pTaskScheduler->SetSliceClock(SlowFirstSliceClock);
    layouts.push_back(lc.vMbCountOfSlice);
  };
  const test::ThreadedStream four =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, "", settings);
  ASSERT_EQ(layouts.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(layouts[0], (std::vector<int32_t>{24, 24, 24, 27}));
  // Speeds (MBs x 100 / us) 1, 2, 2, 3: shares 13, 25, 25, 38 % of 99 macroblocks.
  EXPECT_EQ(layouts[1], (std::vector<int32_t>{13, 25, 25, 36}));
  for (const std::vector<int32_t>& layout : layouts) {
    int32_t sum = 0;
    for (const int32_t n : layout) {
      EXPECT_GE(n, 11);  // at least a row each
      sum += n;
    }
    EXPECT_EQ(sum, 99);
  }
  for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(four.slice_nals[i], 4) << i;
}

struct Coded {
  std::atomic<int32_t> calls{0};
  int32_t fail_slice = -1;
};

int32_t CodeForTest(void* opaque, int32_t slice_idx) {
  auto* coded = static_cast<Coded*>(opaque);
  coded->calls.fetch_add(1);
  return slice_idx == coded->fail_slice ? 8 : 0;
}

TEST(SliceThreadingTest, TheSchedulerRunsTheChosenTasksAndGathersTheirErrors) {
  Coded coded;
  auto scheduler = CLumoTaskScheduler::Create(nullptr, 4, 6, CodeForTest, &coded);
  ASSERT_NE(scheduler, nullptr);
  EXPECT_EQ(scheduler->RunTaskList({true, true, false, true, true, true}), 0);
  EXPECT_EQ(coded.calls.load(), 5);
  coded.fail_slice = 3;
  EXPECT_EQ(scheduler->RunTaskList({true, true, true, true, true, true}), 8);
  EXPECT_EQ(coded.calls.load(), 11);
  // The error belongs to that run only.
  coded.fail_slice = -1;
  EXPECT_EQ(scheduler->RunTaskList({true, true, true, true, true, true}), 0);
  EXPECT_EQ(scheduler->RunTaskList({false, false, false, false, false, false}), 0);
  EXPECT_EQ(scheduler->RunTaskList({true}), 1);  // not one flag per task
}

// Records the thread each slice was coded on.
struct Where {
  std::mutex mu;
  std::vector<std::thread::id> on = std::vector<std::thread::id>(6);
  int32_t fail_slice = -1;
};

int32_t RecordThread(void* opaque, int32_t slice_idx) {
  auto* where = static_cast<Where*>(opaque);
  {
    std::lock_guard<std::mutex> lock(where->mu);
    where->on[slice_idx] = std::this_thread::get_id();
  }
  EncSleepMs(5);  // long enough for the other tasks to be running meanwhile
  return slice_idx == where->fail_slice ? 16 : 0;
}

// With caller_runs the calling thread codes the run's first chosen slice itself, each of the
// others keeps to one pool worker from run to run, and every failure is still handed back.
TEST(SliceThreadingTest, TheCallerCodesTheFirstSliceAndTheOthersKeepToTheirWorkers) {
  Where where;
  auto scheduler = CLumoTaskScheduler::Create(nullptr, 3, 6, RecordThread, &where, kPlainSliceTasks,
                                              /*caller_runs=*/true);
  ASSERT_NE(scheduler, nullptr);
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::thread::id> first;
  for (int round = 0; round < 4; ++round) {
    where.on.assign(6, std::thread::id());
    EXPECT_EQ(scheduler->RunTaskList({false, true, true, false, true, false}), 0);
    std::lock_guard<std::mutex> lock(where.mu);
    EXPECT_EQ(where.on[1], self);
    EXPECT_NE(where.on[2], self);
    EXPECT_NE(where.on[4], self);
    EXPECT_NE(where.on[2], where.on[4]);
    for (int32_t k : {0, 3, 5}) EXPECT_EQ(where.on[k], std::thread::id()) << k;
    if (round == 0) {
      first = where.on;
    } else {
      EXPECT_EQ(where.on, first) << "round " << round;
    }
  }
  for (int32_t fail : {1, 4}) {
    where.fail_slice = fail;
    EXPECT_EQ(scheduler->RunTaskList({true, true, true, true, true, true}), 16) << fail;
  }
  where.fail_slice = -1;
  EXPECT_EQ(scheduler->RunTaskList({true, true, true, true, true, true}), 0);
}

// A task that holds its worker until it is let go, and one that does nothing.
class HeldTask : public CLumoTask, public CLumoTaskSink {
 public:
  HeldTask() : CLumoTask(this) {}
  int32_t Execute() override {
    started = true;
    while (!release.load()) EncSleepMs(1);
    return 0;
  }
  int32_t NotifyTaskDone(CLumoTask*) override {
    ++ended;
    return 0;
  }
  int32_t NotifyTaskDropped(CLumoTask*) override {
    ++ended;
    return 0;
  }
  std::atomic<bool> started{false}, release{false};
  std::atomic<int32_t> ended{0};
};

class EmptyTask : public CLumoTask {
 public:
  explicit EmptyTask(CLumoTaskSink* sink) : CLumoTask(sink) {}
  int32_t Execute() override { return 0; }
};

// A slice task the pool's queue refuses never reaches a sink: the run must still end, with the
// error, and not wait for it forever.
TEST(SliceThreadingTest, ARefusedTaskFailsTheRunInsteadOfHangingIt) {
  Coded coded;
  auto scheduler = CLumoTaskScheduler::Create(nullptr, 1, 2, CodeForTest, &coded);
  ASSERT_NE(scheduler, nullptr);
  CLumoWorkerPool* pool = CLumoWorkerPool::AddInstance();
  ASSERT_NE(pool, nullptr);
  HeldTask held;
  ASSERT_EQ(pool->QueueTask(&held), 0);
  while (!held.started.load()) EncSleepMs(1);
  // Fill the queue behind the one busy worker until it cannot grow any more.
  std::vector<std::unique_ptr<EmptyTask>> fillers;
  for (int32_t i = 0; i < 4096; ++i) fillers.push_back(std::make_unique<EmptyTask>(&held));
  g_refuse_nothrow_arrays = true;
  size_t queued = 0;
  while (queued < fillers.size() && pool->QueueTask(fillers[queued].get()) == 0) ++queued;
  ASSERT_LT(queued, fillers.size());
  std::future<int32_t> run = std::async(std::launch::async, [&] {
    return scheduler->RunTaskList({true, true});
  });
  const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  g_refuse_nothrow_arrays = false;
  held.release = true;
  if (!ended) {
    ADD_FAILURE() << "the run waits for refused tasks";
    // Both stay with the stuck run (a future of std::async would wait for it when destroyed).
    scheduler.release();
    new std::future<int32_t>(std::move(run));
    return;
  }
  EXPECT_EQ(run.get(), 1);
  EXPECT_EQ(coded.calls.load(), 0);
  // The queued fillers still run; the scheduler is usable once the queue has room again.
  while (held.ended.load() < static_cast<int32_t>(queued) + 1) EncSleepMs(1);
  EXPECT_EQ(scheduler->RunTaskList({true, true}), 0);
  EXPECT_EQ(coded.calls.load(), 2);
  CLumoWorkerPool::ReleaseInstance();
}

TEST(SliceThreadingTest, ATaskWithoutAFreeSlotFailsThePicture) {
  SSliceThreading threading;
  for (int32_t i = 0; i < SSliceThreading::kMaxSliceThreads; ++i)
    EXPECT_EQ(threading.TakeSlot(), i);
  Coded coded;
  CLumoSliceEncodingTask task(nullptr, &threading, nullptr, CodeForTest, &coded, 0);
  EXPECT_EQ(task.Execute(), 4);
  EXPECT_EQ(coded.calls.load(), 0);
  EXPECT_EQ(threading.TakeError(), 4);
  threading.ReleaseSlot(2);
  EXPECT_EQ(task.Execute(), 0);
  EXPECT_EQ(threading.TakeSlot(), 2);  // the task gave its slot back
}

}  // namespace
}  // namespace lumo
