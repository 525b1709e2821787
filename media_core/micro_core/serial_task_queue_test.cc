/*
 * Drives a SerialTaskQueue and its fixed worker thread through ordering, list limits, invokes,
 * flushes, refused posts and shutdown. Tests that depend on timing park the worker on a gate,
 * queue work behind it, open the gate and compare the recorded events with the exact expected
 * order. Gates, polling loops and a full flush stand in for sleeps, so a result does not hang on
 * scheduling luck. Tasks capture traces, gates and flags of the test's frame by pointer or
 * reference, so they must have run or been dropped before that frame ends.
 */
#include "media_core/micro_core/serial_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/micro_core/task_base_dispatcher.h"
#include "media_core/micro_core/test_support.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

using test::Gate;
using test::Trace;

// Created without a task kind, so it lands in the command list. The event text is copied, but the
// trace is a raw pointer and must outlive the task.
std::shared_ptr<CoreTask> Command(Trace* trace, const std::string& event) {
  return CoreTask::Create(RTC_FROM_HERE, "cmd", [trace, event] { trace->Add(event); });
}
// Passing kCoreTaskData puts the task in the data list, which is served only while no command is
// queued.
std::shared_ptr<CoreTask> Data(Trace* trace, const std::string& event) {
  return CoreTask::Create(RTC_FROM_HERE, "data", kCoreTaskData,
                          [trace, event] { trace->Add(event); });
}
// Parks the queue's thread until the gate opens. Once `entered` is open, the task has left its
// list and is running, so later task counts do not include it.
std::shared_ptr<CoreTask> Blocker(Gate* gate, Gate* entered = nullptr) {
  return CoreTask::Create(RTC_FROM_HERE, "block", [gate, entered] {
    if (entered) entered->Open();
    gate->Wait();
  });
}
// Waits for what is queued at the time of the call. A task that a running task posts meanwhile is
// not covered.
void WaitIdle(const std::shared_ptr<SerialTaskQueue>& queue) { queue->Flush(true, true); }

// Both ends are included: Seq("d", 0, 255) gives the 256 entries d0 to d255.
std::vector<std::string> Seq(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(SerialTaskQueueTest, ListLimitsDropTheNewTaskAndKeepAcceptingCommands) {
  qx::test::LogCapture log;
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "limits_tid");
  Trace trace;
  Gate gate, entered;
  ASSERT_EQ(0, queue->PostTask(Blocker(&gate, &entered)));
  // Without this wait the blocker might still sit in the command list, and the command count
  // checked below would be 2 instead of 1.
  entered.Wait();
  for (int i = 0; i < SerialTaskQueue::kMaxDataTasks; ++i) {
    ASSERT_EQ(0, queue->PostTask(Data(&trace, "d" + std::to_string(i)))) << i;
  }
  // Posts number 257 while 256 are queued. The newcomer is refused and no older task makes room
  // for it, which is why d0 to d255 are all expected later.
  EXPECT_EQ(-1, queue->PostTask(Data(&trace, "dropped")));
  EXPECT_EQ(1, log.Count("data task queue is too long than 256, drop task:data-"));
  // The command list has its own, far larger limit, so a full data list does not refuse control
  // work.
  EXPECT_EQ(0, queue->PostTask(Command(&trace, "c")));
  EXPECT_EQ(256, queue->DataTaskCount());
  EXPECT_EQ(1, queue->CommandTaskCount());
  gate.Open();
  WaitIdle(queue);
  std::vector<std::string> expected = {"c"};
  for (const auto& e : Seq("d", 0, 255)) expected.push_back(e);
  EXPECT_EQ(expected, trace.Codes());
  queue->Stop();
}

TEST(SerialTaskQueueTest, CommandsOvertakeData) {
  struct Case {
    const char* what;
    bool post_from_data_task;
  };
  for (const Case& c : {Case{"posted from outside", false}, Case{"posted by a data task", true}}) {
    SCOPED_TRACE(c.what);
    auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "order_tid");
    Trace trace;
    Gate gate;
    // No wait for the start is needed: the blocker is a command and the first one posted, so it
    // precedes the other tasks whether or not it is already running.
    ASSERT_EQ(0, queue->PostTask(Blocker(&gate)));
    SerialTaskQueue* raw = queue.get();
    ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "data", kCoreTaskData, [&] {
      trace.Add("d1");
      // d2 is already queued when d1 posts this command. The command list is looked at again
      // before the next data task, so c still runs ahead of d2.
      if (c.post_from_data_task) raw->PostTask(Command(&trace, "c"));
    })));
    ASSERT_EQ(0, queue->PostTask(Data(&trace, "d2")));
    if (!c.post_from_data_task) {
      ASSERT_EQ(0, queue->PostTask(Command(&trace, "c")));
    }
    gate.Open();
    WaitIdle(queue);
    const std::vector<std::string> expected = c.post_from_data_task
                                                  ? std::vector<std::string>{"d1", "c", "d2"}
                                                  : std::vector<std::string>{"c", "d1", "d2"};
    EXPECT_EQ(expected, trace.Codes());
    queue->Stop();
  }
}

TEST(SerialTaskQueueTest, InvokeFromOwnThreadRunsInline) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "inline_tid");
  Trace trace;
  SerialTaskQueue* raw = queue.get();
  queue->InvokeInternal(RTC_FROM_HERE, [&] {
    trace.Add("outer");
    // Posting and waiting here would hang, since the only thread that could run the inner function
    // is the one waiting. The inline run puts "inner" before "after inner".
    raw->InvokeInternal(RTC_FROM_HERE, [&] { trace.Add("inner"); });
    trace.Add("after inner");
    EXPECT_EQ(raw->IsCurrent(), true);
  });
  EXPECT_EQ((std::vector<std::string>{"outer", "inner", "after inner"}), trace.Codes());
  // A function that does not run yields -1, so 7 proves that it ran and that its result came back.
  EXPECT_EQ(7, queue->InvokeAndWait(RTC_FROM_HERE, [] { return 7; }));
  EXPECT_FALSE(queue->IsCurrent());
  queue->Stop();
}

TEST(SerialTaskQueueTest, StopReleasesInvokeWaiterWithoutRunningIt) {
  qx::test::LogCapture log;
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "stop_tid");
  Gate gate, entered;
  ASSERT_EQ(0, queue->PostTask(Blocker(&gate, &entered)));
  // With the blocker off the list, a nonzero command count below can only mean that the waiter's
  // invoke is queued.
  entered.Wait();
  std::atomic<bool> ran{false};
  std::thread waiter([&] { queue->InvokeInternal(RTC_FROM_HERE, [&] { ran = true; }); });
  while (queue->CommandTaskCount() == 0) std::this_thread::yield();
  // Stop waits for the pass under way, and the blocker holds that pass until the gate opens
  // further down. Called on this thread, it would never return.
  std::thread stopper([&] { queue->Stop(); });
  waiter.join();  // released by the cancel callback while the blocker still runs
  EXPECT_FALSE(ran);
  gate.Open();
  stopper.join();
  EXPECT_EQ(kMcWrongState, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "x", [] {})));
  // On a stopped queue the invoke returns at once and logs. The earlier waiter was accepted before
  // Stop and left by cancellation, so the state error is counted once.
  queue->InvokeInternal(RTC_FROM_HERE, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(1, log.Count("in SerialTaskQueue::InvokeInternal, state error, is_valid_=0"));
  queue->Stop();
  EXPECT_EQ(1, log.Count("serial task queue stop, is_valid_ is false, this="));
}

TEST(SerialTaskQueueTest, CommandsOnlyFlushKeepsDataOrder) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "flush_tid");
  SerialTaskQueue* raw = queue.get();
  Trace trace;
  Gate gate, entered, hold_pass;
  ASSERT_EQ(0, queue->PostTask(Blocker(&gate, &entered)));
  entered.Wait();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(0, queue->PostTask(Data(&trace, "d" + std::to_string(i))));
  // Runs inside the flush: no data may run and the data list must look empty; it posts a data
  // item (lands in the emptied list) and a command behind the flush task that holds the pass.
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "c1", [&] {
    trace.Add("c1 data=" + std::to_string(raw->DataTaskCount()));
    raw->PostTask(Data(&trace, "d4"));
    raw->PostTask(Blocker(&hold_pass));
  })));
  // Needs its own thread because the flush waits for c1, which is stuck behind the closed gate.
  std::thread flusher([&] { queue->Flush(true, false); });
  while (queue->CommandTaskCount() < 2) std::this_thread::yield();  // c1 and the flush task
  gate.Open();
  flusher.join();
  // Three data tasks are waiting, yet c1 saw a count of 0: tasks held back by a flush are not part
  // of DataTaskCount.
  EXPECT_EQ((std::vector<std::string>{"c1 data=0"}), trace.Codes());
  // The join returned while hold_pass was still closed, so the flush did not wait for the command
  // posted during it. The count is d1 to d3, put back in front, plus d4 behind them.
  EXPECT_EQ(4, queue->DataTaskCount());
  ASSERT_EQ(0, queue->PostTask(Data(&trace, "d5")));
  hold_pass.Open();
  WaitIdle(queue);
  EXPECT_EQ((std::vector<std::string>{"c1 data=0", "d1", "d2", "d3", "d4", "d5"}), trace.Codes());
  queue->Stop();
}

TEST(SerialTaskQueueTest, FlushCases) {
  // Both lists empty: returns (after the pass under way, if any).
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "flush2_tid");
  queue->Flush(true, true);
  queue->Flush(false, false);
  // Flushing from a task of the queue drains inline instead of waiting for itself.
  Trace trace;
  SerialTaskQueue* raw = queue.get();
  // The worker is busy with this very function, so both posts stay queued until Flush drains them
  // inline, the command first although it was posted second.
  queue->InvokeInternal(RTC_FROM_HERE, [&] {
    raw->PostTask(Data(&trace, "d"));
    raw->PostTask(Command(&trace, "c"));
    raw->Flush(true, true);
    trace.Add("flushed");
  });
  EXPECT_EQ((std::vector<std::string>{"c", "d", "flushed"}), trace.Codes());

  // Data posted while a commands-only flush holds data back waits behind the held-back items
  // instead of overtaking them (the inline drain would otherwise run it first).
  Trace order;
  queue->InvokeInternal(RTC_FROM_HERE, [&] {
    raw->PostTask(Data(&order, "d1"));
    raw->PostTask(Data(&order, "d2"));
    raw->PostTask(CoreTask::Create(RTC_FROM_HERE, "c1", [&] {
      order.Add("c1");
      raw->PostTask(Data(&order, "d3"));
    }));
    // Runs c1 inline while d1 and d2 are held back. They run only after this function has
    // returned, hence "flushed" comes before d1.
    raw->Flush(true, false);
    order.Add("flushed");
  });
  EXPECT_EQ(7, SerialTaskQueue::InvokeAndWait(queue, "label", RTC_FROM_HERE, [] { return 7; }));
  WaitIdle(queue);
  EXPECT_EQ((std::vector<std::string>{"c1", "flushed", "d1", "d2", "d3"}), order.Codes());
  queue->Stop();
}

TEST(SerialTaskQueueTest, WaitCurrentTaskExitFromOwnTaskReturns) {
  qx::test::LogCapture log;
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "wait_tid");
  SerialTaskQueue* raw = queue.get();
  // The pass cannot end while a task in it waits for that end. The call is refused instead, and
  // the return of this invoke shows it.
  queue->InvokeInternal(RTC_FROM_HERE, [raw] { raw->WaitCurrentTaskExit(); });
  EXPECT_EQ(1, log.Count("call WaitCurrentTaskExit in task queue thread , will dead lock!!!"));
  queue->Stop();
}

TEST(SerialTaskQueueTest, InlineQueueRunsBeforePostReturns) {
  auto queue = SerialTaskQueue::Create(kQueueThreadNone, "inline2_tid");
  int tid = 0;
  // The poster drains the queue itself, so `tid` is written on this thread before the post returns
  // and needs neither an atomic nor a flush.
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "x", kCoreTaskData,
                                                [&] { tid = rtc::CurrentThreadId(); })));
  EXPECT_EQ(rtc::CurrentThreadId(), tid);
  queue->Stop();
}

// A worker that refuses a given number of run requests before it serves them.
class RefusingWorker : public avbase::TaskBaseThreadInterface {
 public:
  explicit RefusingWorker(int refusals) : refusals_(refusals), inner_("refusing") {}
  void Stop() override { inner_.Stop(); }
  int32_t PostTask(std::shared_ptr<avbase::ThreadTaskInterface> task) override {
    // fetch_sub gives the value before the decrement. Starting from 2, the calls see 2 and 1 and
    // are refused, the third sees 0 and is passed on, and later ones see negative values and pass
    // too.
    if (refusals_.fetch_sub(1) > 0) return -1;
    return inner_.PostTask(std::move(task));
  }
  // Accepted requests are queued in the inner worker, so removal has to go there as well.
  int32_t RemoveTask(const avbase::ThreadTaskInterface* task) override {
    return inner_.RemoveTask(task);
  }
  // The wrapper has no thread of its own; requests run on the inner worker's loop.
  void ThreadLoop() override {}

 private:
  std::atomic<int> refusals_;
  avbase::TaskBaseFixedThread inner_;
};

TEST(SerialTaskQueueTest, RefusedRunTakesTheTaskBackAndLetsTheQueueRunAgain) {
  // Two refusals cover the data post and the invoke below; the third request, made for "accepted",
  // is served.
  auto worker = std::make_shared<RefusingWorker>(2);
  auto queue = SerialTaskQueue::Create(kQueueThreadGiven, "refused_tid", worker);
  Trace trace;
  std::weak_ptr<CoreTask> refused_task;
  {
    auto task = Data(&trace, "refused");
    // The strong reference is moved into the post, so the weak one expires only if the queue lets
    // go of the refused task.
    refused_task = task;
    EXPECT_EQ(-1, queue->PostTask(std::move(task)));
  }
  EXPECT_TRUE(refused_task.expired());  // not kept queued behind the poster's back
  EXPECT_EQ(0, queue->DataTaskCount());
  // The invoke's function lives on this frame: it must neither run nor stay referenced.
  bool ran = false;
  queue->InvokeInternal(RTC_FROM_HERE, [&ran] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(0, queue->CommandTaskCount());
  // Not left marked as scheduled: the next post asks the worker again and runs.
  ASSERT_EQ(0, queue->PostTask(Command(&trace, "accepted")));
  WaitIdle(queue);
  EXPECT_EQ((std::vector<std::string>{"accepted"}), trace.Codes());
  EXPECT_FALSE(ran);
  queue->Stop();
  // Stopping the queue stops only a worker of type 1. This one was passed in, so its owner stops
  // it, after the queue.
  worker->Stop();
}

TEST(TaskBaseFixedThreadTest, NamesItselfAndRunsEveryRequest) {
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "VideoRender6_tid");
  int tid = queue->InvokeAndWait(RTC_FROM_HERE, [] { return rtc::CurrentThreadId(); });
  // Linux keeps 15 characters of a thread name, so the last letter of the 16-character queue name
  // is cut off.
  EXPECT_EQ("VideoRender6_ti", test::ThreadComm(tid));
  queue->Stop();

  // A queue posted twice before the loop wakes is run twice.
  struct Counting : avbase::ThreadTaskInterface {
    std::atomic<int> runs{0};
    void Run() override { ++runs; }
  };
  auto counting = std::make_shared<Counting>();
  avbase::TaskBaseFixedThread thread("twice");
  ASSERT_EQ(0, thread.PostTask(counting));
  // The same object is queued again; requests are not merged by pointer.
  ASSERT_EQ(0, thread.PostTask(counting));
  while (counting->runs < 2) std::this_thread::yield();
  thread.Stop();
  EXPECT_EQ(-1, thread.PostTask(counting));
  EXPECT_EQ(2, counting->runs);
}

TEST(TaskBaseFixedThreadTest, StopWaitsForTheRunUnderWayAndDropsPending) {
  qx::test::LogCapture log;
  avbase::TaskBaseFixedThread thread("stopper");
  struct Slow : avbase::ThreadTaskInterface {
    Gate entered, release;
    std::atomic<int> runs{0};
    void Run() override {
      ++runs;
      entered.Open();
      release.Wait();
    }
  };
  auto slow = std::make_shared<Slow>();
  ASSERT_EQ(0, thread.PostTask(slow));
  // Makes sure the first request has been taken up, so the next post is pending behind a run in
  // progress.
  slow->entered.Wait();
  ASSERT_EQ(0, thread.PostTask(slow));  // pending, must not run
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    thread.Stop();
    stopped = true;
  });
  while (thread.PostTask(slow) == 0) std::this_thread::yield();  // refused once Stop began
  // The run cannot end before `release` opens, so a Stop that had already returned would not have
  // waited for it.
  EXPECT_FALSE(stopped);
  slow->release.Open();
  stopper.join();
  // The pending request was dropped, along with those the polling loop got accepted before Stop
  // began.
  EXPECT_EQ(1, slow->runs);
  thread.Stop();
  EXPECT_EQ(1, log.Count("TaskBasePoolThread::PoolThread::Stop() fail."));
}

TEST(TaskBaseFixedThreadTest, QueueStoppedAndReleasedOnItsOwnThread) {
  // A plugin often goes away on its own queue: the last data task holding it ends there. Stop and
  // destruction then happen on the worker itself, which must neither join itself nor leave a
  // joinable thread to be destroyed.
  qx::test::LogCapture log;
  auto queue = SerialTaskQueue::Create(kQueueThreadFixed, "selfstop_tid");
  std::shared_ptr<SerialTaskQueue> holder = queue;
  Gate done;
  std::weak_ptr<SerialTaskQueue> weak = queue;
  // Captures `holder` by reference, so the task itself does not own the queue and the reset inside
  // it gives up that owner on the worker's thread.
  ASSERT_EQ(0, queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "self", [&holder, &done] {
    holder->Stop();
    holder.reset();
    done.Open();
  })));
  queue.reset();
  // Keeps `holder` in place until the task has finished with it.
  done.Wait();
  while (log.Count("is stop compleate.") == 0) std::this_thread::yield();
  while (!weak.expired()) std::this_thread::yield();

  // Never stopped by its owner and released from its own thread.
  auto unstopped = SerialTaskQueue::Create(kQueueThreadFixed, "unstopped_tid");
  std::shared_ptr<SerialTaskQueue> last = unstopped;
  weak = unstopped;
  // The queue holds the task and the task holds the queue until it has run and been released.
  // Moving `last` matters: a copy left in this frame would keep the queue alive and the wait for
  // expiry would never end.
  ASSERT_EQ(0, unstopped->PostTask(CoreTask::Create(RTC_FROM_HERE, "last", kCoreTaskData,
                                                    [keep = std::move(last)] {})));
  unstopped.reset();
  while (!weak.expired()) std::this_thread::yield();
  while (log.Count("is stop compleate.") < 2) std::this_thread::yield();
}

}  // namespace
}  // namespace avcore
