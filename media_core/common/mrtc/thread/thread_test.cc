/*
 * Tests Thread on real threads: naming, ordering of posts and sends, blocking calls, clearing,
 * quitting, restarting and a failed start. Where timing matters, a BlockingHandler holds the
 * thread inside a message while the test fills the queue behind it. OrderHandler then shows what
 * ran, in which order and where. An empty Invoke often serves as a barrier, because a send runs
 * after the immediate posts made before it.
 */
#include "media_core/common/mrtc/thread/thread.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/base/event.h"
#include "media_core/common/mrtc/thread/thread_test_util.h"
#include "tests/support/log_capture.h"

namespace rtc {
namespace {

// Message data that counts its own destruction, so a test can tell that data was deleted exactly
// once.
class CountedData : public MessageData {
 public:
  explicit CountedData(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~CountedData() override { ++*destroyed_; }

 private:
  std::atomic<int>* const destroyed_;
};

// Records, in order and from any thread, the ids it receives and the thread they ran on.
class OrderHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(msg->message_id);
    ran_on_.push_back(Thread::Current());
    // Data of a message that runs is the handler's to delete; the queue deletes only what it
    // drops.
    delete msg->pdata;
  }
  // Returns a copy made under the lock, because the handler may still be recording on another
  // thread.
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  std::vector<Thread*> ran_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_on_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> ids_;
  std::vector<Thread*> ran_on_;
};

// Blocks the thread it runs on until released, and tells when it has started.
class BlockingHandler : public MessageHandler {
 public:
  void OnMessage(Message*) override {
    started.Set();
    release.Wait(Event::kForever);
  }
  // Both events stay set once set, so a release that comes before the handler waits is not lost.
  Event started{true, false};
  Event release{true, false};
};

const Location kHere("Poster", "poster.cc:7");

// Uses the same format and buffer size as SetName, so a long address is cut at the same place.
std::string ObjectSuffix(const void* obj) {
  char buf[16];
  snprintf(buf, sizeof(buf), " 0x%p", obj);
  return buf;
}

TEST(ThreadTest, NamesAsTheKernelSeesThem) {
  struct Case {
    const char* name;
    bool with_object;
  };
  // The first name has 17 characters and reaches the kernel as "AudioDeviceModu". The two OpenSLES
  // names still differ after the cut, as "OpenSLESPlayerW" and "OpenSLESRecorde", and
  // "HOVT_fec_thread" fits with exactly 15.
  const Case kCases[] = {
      {"AudioDeviceModule", false},
      {"OpenSLESPlayerWorkerThread", false},
      {"OpenSLESRecorderWorkerThread", false},
      {"HOVT_fec_thread", false},
      {"Thread", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Thread thread;
    ASSERT_TRUE(thread.SetName(c.name, c.with_object ? &thread : nullptr));
    const std::string full = std::string(c.name) + (c.with_object ? ObjectSuffix(&thread) : "");
    EXPECT_EQ(thread.name(), full);
    ASSERT_TRUE(thread.Start());
    // A refused rename must also leave the name alone, which the kernel name read below confirms.
    EXPECT_FALSE(thread.SetName("renamed", nullptr));
    // The id has to be read on the thread itself, hence the Invoke.
    const PlatformThreadId tid =
        thread.Invoke<PlatformThreadId>(RTC_FROM_HERE, [] { return CurrentThreadId(); });
    EXPECT_EQ(test::KernelThreadName(tid), full.substr(0, 15));
    thread.Stop();
  }
}

TEST(ThreadTest, DefaultNameCarriesTheObjectAddress) {
  Thread thread;
  EXPECT_EQ(thread.name(), "Thread" + ObjectSuffix(&thread));
  // At 15 characters the suffix fills its 16-byte buffer together with the terminator.
  EXPECT_LE(ObjectSuffix(&thread).size(), 15u);
}

TEST(ThreadTest, PostsRunInOrderOnTheThread) {
  Thread thread;
  OrderHandler handler;
  ASSERT_TRUE(thread.Start());
  for (uint32_t id = 0; id < 200; ++id) thread.Post(kHere, &handler, id);
  // A send after the posts runs after them.
  thread.Invoke<void>(RTC_FROM_HERE, [] {});
  // The Invoke has returned, so the 200 posts have run and the list is complete.
  const std::vector<uint32_t> ids = handler.ids();
  ASSERT_EQ(ids.size(), 200u);
  for (uint32_t id = 0; id < 200; ++id) EXPECT_EQ(ids[id], id);
  for (Thread* ran_on : handler.ran_on()) EXPECT_EQ(ran_on, &thread);
  thread.Stop();
}

TEST(ThreadTest, InvokeReturnsTheResultAndRunsInlineOnTheThreadItself) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.IsCurrent());
  const int result = thread.Invoke<int>(RTC_FROM_HERE, [&thread] {
    // Re-entering from the thread itself must not deadlock.
    return thread.Invoke<int>(RTC_FROM_HERE, [&thread] { return thread.IsCurrent() ? 42 : -1; });
  });
  EXPECT_EQ(result, 42);
  auto owned = std::make_unique<int>(7);
  // The captured unique_ptr makes the lambda move-only, so this compiles only while Invoke
  // forwards the functor without copying it.
  EXPECT_EQ(thread.Invoke<int>(RTC_FROM_HERE, [p = std::move(owned)] { return *p; }), 7);
  thread.Stop();
}

TEST(ThreadTest, PendingSendRunsBeforeALaterPost) {
  Thread thread;
  BlockingHandler blocker;
  OrderHandler handler;
  ASSERT_TRUE(thread.Start());
  // Keeps the thread busy, so that the send and the later post are both waiting when it next looks
  // at its queue.
  thread.Post(kHere, &blocker);
  ASSERT_TRUE(blocker.started.Wait(30000));
  std::thread sender([&] { thread.Send(kHere, &handler, 1); });
  // The sender blocks inside Send and cannot report that it is queued, so the test polls the send
  // list. Posting earlier could give the post the lower number and reverse the expected order.
  int32_t ref = 0;
  while (!thread.GetFirstPendingSend(&ref)) usleep(1000);
  thread.Post(kHere, &handler, 2);
  blocker.release.Set();
  sender.join();
  // Joining the sender proves only that message 1 has run; this waits for message 2.
  thread.Invoke<void>(RTC_FROM_HERE, [] {});
  EXPECT_EQ(handler.ids(), (std::vector<uint32_t>{1, 2}));
  thread.Stop();
}

// Two threads that Send to each other at the same moment: each serves the other's send while
// it waits for its own.
TEST(ThreadTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  Thread a;
  Thread b;
  ASSERT_TRUE(a.SetName("send_a", nullptr));
  ASSERT_TRUE(b.SetName("send_b", nullptr));
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  std::atomic<int> a_ran{0};
  std::atomic<int> b_ran{0};
  struct Round {
    std::atomic<int> arrived{0};
    std::atomic<int> done{0};
    Event both_done{true, false};
  };
  for (int round = 0; round < 100; ++round) {
    // Shared with the tasks, which may still be returning when the round is over.
    auto state = std::make_shared<Round>();
    // Captures the state by value, so each posted task holds a reference of its own.
    auto cross = [state](Thread* to, std::atomic<int>* counter) {
      ++state->arrived;
      // Neither task goes on until both are running, so each thread is inside a handler when the
      // other sends to it. Without this, one Invoke could finish before the other began.
      while (state->arrived.load() < 2) {
      }
      to->Invoke<void>(RTC_FROM_HERE, [counter] { ++*counter; });
      // The atomic increment yields 2 for just one of the two tasks, so the event is set once per
      // round.
      if (++state->done == 2) state->both_done.Set();
    };
    a.PostTask(RTC_FROM_HERE, [cross, &b, &b_ran] { cross(&b, &b_ran); });
    b.PostTask(RTC_FROM_HERE, [cross, &a, &a_ran] { cross(&a, &a_ran); });
    ASSERT_TRUE(state->both_done.Wait(60000)) << "round " << round;
  }
  // Nested the other way: a handler on a that sends to b, whose handler sends back to a.
  const int nested = a.Invoke<int>(RTC_FROM_HERE, [&] {
    return b.Invoke<int>(RTC_FROM_HERE,
                         [&] { return a.Invoke<int>(RTC_FROM_HERE, [] { return 5; }); });
  });
  EXPECT_EQ(nested, 5);
  EXPECT_EQ(a_ran.load(), 100);
  EXPECT_EQ(b_ran.load(), 100);
  a.Stop();
  b.Stop();
}

TEST(ThreadTest, ClearReleasesBlockedSendersWithoutRunning) {
  Thread thread;
  BlockingHandler blocker;
  OrderHandler target;
  OrderHandler other;
  std::atomic<int> destroyed{0};
  std::atomic<int> returned{0};
  ASSERT_TRUE(thread.Start());
  // With the thread held in this handler, the sends below can only wait or be cleared, not run.
  thread.Post(kHere, &blocker);
  ASSERT_TRUE(blocker.started.Wait(30000));

  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] {
      // Clear is called without a removed list, so it deletes the data itself; a count of 3 shows
      // that it did so once per send.
      thread.Send(kHere, &target, 1, new CountedData(&destroyed));
      ++returned;
    });
  }
  // Uses another handler, so clearing target must leave this send queued.
  std::thread kept([&] { thread.Send(kHere, &other, 2); });
  // The senders arrive when they arrive; each clear releases those already waiting.
  while (returned.load() < 3) {
    // One call would miss a sender that has not queued its message yet, so clearing repeats until
    // the three have returned.
    thread.Clear(&target);
    usleep(1000);
  }
  for (std::thread& s : senders) s.join();
  EXPECT_EQ(destroyed.load(), 3);
  // Lets the thread go on to the send that was kept; until then kept could not be joined.
  blocker.release.Set();
  kept.join();
  EXPECT_TRUE(target.ids().empty());
  EXPECT_EQ(other.ids(), (std::vector<uint32_t>{2}));
  thread.Stop();
}

TEST(ThreadTest, SendToAQuittingThreadReturnsWithoutRunning) {
  Thread thread;
  OrderHandler handler;
  ASSERT_TRUE(thread.Start());
  thread.Quit();
  thread.Send(kHere, &handler, 1);
  // The send is dropped, so the functor never runs and the result stays at its int default of 0
  // instead of 3.
  EXPECT_EQ(thread.Invoke<int>(RTC_FROM_HERE, [] { return 3; }), 0);
  thread.Stop();
  EXPECT_TRUE(handler.ids().empty());
}

TEST(ThreadTest, CurrentThread) {
  ThreadManager::Instance();
  // The main thread gets a wrapping Thread of its own.
  Thread* main_thread = Thread::Current();
  ASSERT_NE(main_thread, nullptr);
  EXPECT_FALSE(main_thread->IsOwned());
  EXPECT_TRUE(main_thread->IsCurrent());
  EXPECT_EQ(Thread::Current(), main_thread);
  EXPECT_FALSE(main_thread->Start());  // Wrapped: not ours to start.
  EXPECT_TRUE(ThreadManager::Instance()->IsMainThread());

  // Both values start as the opposite of what is expected, so the checks fail if the lambda does
  // not set them.
  Thread* on_plain_thread = main_thread;
  bool plain_is_main = true;
  std::thread plain([&] {
    on_plain_thread = Thread::Current();
    plain_is_main = ThreadManager::Instance()->IsMainThread();
  });
  plain.join();
  EXPECT_EQ(on_plain_thread, nullptr);
  EXPECT_FALSE(plain_is_main);

  Thread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_EQ(thread.Invoke<Thread*>(RTC_FROM_HERE, [] { return Thread::Current(); }), &thread);
  thread.Stop();
}

TEST(ThreadTest, AutoThreadServesAPlainThreadForItsLifetime) {
  // The manager is made here, so the test's own thread counts as the main thread.
  ThreadManager::Instance();
  std::thread plain([] {
    EXPECT_EQ(Thread::Current(), nullptr);
    {
      AutoThread auto_thread;
      EXPECT_EQ(Thread::Current(), &auto_thread);
      EXPECT_TRUE(auto_thread.IsCurrent());
      {
        // Its constructor sees a filled slot and its destructor finds another Thread there, so the
        // slot is untouched both times.
        AutoThread nested;  // The thread already has one: this one does not take over.
        EXPECT_EQ(Thread::Current(), &auto_thread);
      }
      EXPECT_EQ(Thread::Current(), &auto_thread);
    }
    // The outer AutoThread emptied the slot when it was destroyed, so no dangling pointer stays
    // behind.
    EXPECT_EQ(Thread::Current(), nullptr);
  });
  plain.join();
}

TEST(ThreadTest, ProcessMessagesHonoursItsLimitAndTheQuitFlag) {
  // Not started: the test thread is the consumer.
  Thread thread;
  OrderHandler handler;
  thread.Post(kHere, &handler, 1);
  // Runs the waiting message on the test thread, then waits out the rest of the 20 ms; true means
  // that time ran out and not that the queue quit.
  EXPECT_TRUE(thread.ProcessMessages(20));
  EXPECT_EQ(handler.ids(), (std::vector<uint32_t>{1}));
  thread.Quit();
  // With the quit flag set, even a wait without limit has to return.
  EXPECT_FALSE(thread.ProcessMessages(Thread::kForever));
  EXPECT_FALSE(thread.ProcessMessages(20));
}

TEST(ThreadTest, StoppedThreadCanStartAgain) {
  Thread thread;
  // Each later round depends on Start clearing the quit flag that the previous Stop set; otherwise
  // the Invoke would be dropped and return 0.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start());  // Already running.
    EXPECT_EQ(thread.Invoke<int>(RTC_FROM_HERE, [round] { return round; }), round);
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
  }
}

TEST(ThreadTest, DestroyedThreadDeletesWhatItStillHolds) {
  std::atomic<int> destroyed{0};
  OrderHandler handler;
  {
    Thread thread;
    thread.Post(kHere, &handler, 1, new CountedData(&destroyed));
    // One minute is far beyond the life of this scope, so the message is still waiting when the
    // thread is destroyed.
    thread.PostDelayed(kHere, 60000, &handler, 2, new CountedData(&destroyed));
  }
  // Covers both the immediate and the delayed message. The thread was never started, so the
  // handler had no chance to delete either one.
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_TRUE(handler.ids().empty());
}

TEST(ThreadTest, JoinWarnsWhenBlockingCallsAreDisallowed) {
  Thread* main_thread = Thread::Current();
  Thread thread;
  ASSERT_TRUE(thread.Start());
  qx::test::LogCapture log(LS_WARNING);
  // Set on the thread that calls Stop, since Join looks at the flag of the waiting thread.
  main_thread->SetAllowBlockingCalls(false);
  thread.Stop();
  // The wrapped main Thread outlives this test, so the flag is put back for the tests that follow.
  main_thread->SetAllowBlockingCalls(true);
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_EQ(log.count(), 1u);
  EXPECT_NE(log.last().find("Waiting for the thread to join, but blocking calls have been "
                            "disallowed"),
            std::string::npos);
}

TEST(ThreadTest, RunningThreadIsLoggedByKernelId) {
  qx::test::LogCapture log(LS_INFO);
  Thread thread;
  ASSERT_TRUE(thread.Start());
  const PlatformThreadId tid =
      thread.Invoke<PlatformThreadId>(RTC_FROM_HERE, [] { return CurrentThreadId(); });
  // Stop joins the thread, so its closing log line has been written before the lines are read.
  thread.Stop();
  int added = 0;
  int removed = 0;
  for (const std::string& line : log.lines()) {
    // The newline in the pattern ends the id: without it, 123 would also match a line for 1234.
    if (line.find("AddRunningThread:" + std::to_string(tid) + "\n") != std::string::npos) ++added;
    if (line.find("RemoveRunningThread:" + std::to_string(tid) + "\n") != std::string::npos) {
      ++removed;
    }
  }
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removed, 1);
}

// The fields need no lock: the new thread writes them, and the test reads them only after Stop has
// joined it.
class CountingRunnable : public Runnable {
 public:
  void Run(Thread* thread) override {
    ran_on = thread;
    is_current = thread->IsCurrent();
  }
  Thread* ran_on = nullptr;
  bool is_current = false;
};

TEST(ThreadTest, StartRunsTheGivenRunnable) {
  Thread thread;
  CountingRunnable runnable;
  ASSERT_TRUE(thread.Start(&runnable));
  // This Run returns by itself, so the join ends without a message loop having to see the quit.
  thread.Stop();
  EXPECT_EQ(runnable.ran_on, &thread);
  EXPECT_TRUE(runnable.is_current);
}

// A process that may make no more threads: Start fails, says so, and the object stays usable.
TEST(ThreadDeathTest, FailedStartIsReportedAndLeavesTheThreadUsable) {
  // In this style the child process starts the test binary afresh instead of going on from a fork
  // of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, a different one for each step: 11 means that Start
  // succeeded, 14 that the unstarted object did not process a message. Only a run through every
  // step reaches 0.
  EXPECT_EXIT(
      {
        qx::test::LogCapture log(LS_ERROR);
        Thread thread;
        if (!test::DropPrivileges(0)) _exit(10);
        if (thread.Start()) _exit(11);
        if (thread.IsRunning()) _exit(12);
        if (log.last().find("Unable to create pthread, error " + std::to_string(EAGAIN)) ==
            std::string::npos) {
          _exit(13);
        }
        OrderHandler handler;
        thread.Post(kHere, &handler, 1);
        if (!thread.ProcessMessages(10) || handler.ids().size() != 1) _exit(14);
        thread.Stop();
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rtc
