/*
 * Drives a real process thread through its public interface and watches it from the test thread. A
 * counting module and a flag task report back through atomics and events, so the tests wait for a
 * signal instead of guessing when a pass has happened. Most schedules follow the real clock; one
 * test injects a simulated clock and steps it to the exact millisecond a module is due.
 */
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread_impl.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "media_core/common/base/event.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace {

// The process thread writes the counters while the test reads them, hence the atomics. The event
// resets itself when a wait succeeds, and several runs between two waits leave just one signal.
class CountingModule : public Module {
 public:
  explicit CountingModule(int64_t interval_ms) : interval_ms_(interval_ms) {}
  int64_t TimeUntilNextRun() override { return interval_ms_.load(); }
  void Process() override {
    ++runs;
    processed.Set();
  }
  void OnThreadAttached(ProcessThread* thread) override { attached = thread; }

  std::atomic<int64_t> interval_ms_;
  std::atomic<int> runs{0};
  std::atomic<ProcessThread*> attached{nullptr};
  rtc::Event processed{false, false};
};

// Running and deletion are reported separately, so a task deleted without having run can be told
// apart.
class FlagTask : public ProcessTask {
 public:
  FlagTask(rtc::Event* ran, std::atomic<int>* deleted) : ran_(ran), deleted_(deleted) {}
  ~FlagTask() override { ++*deleted_; }
  void Run() override { ran_->Set(); }

 private:
  rtc::Event* ran_;
  std::atomic<int>* deleted_;
};

TEST(ProcessThreadTest, ModuleRunsOnScheduleAndIsToldOfAttachment) {
  auto thread = ProcessThread::Create("HOVT_ModuleProcessThread");
  CountingModule module(10);
  thread->RegisterModule(&module, HOVT_MODULE_PLACE);
  // Before Start() there is no thread to attach to, so registration alone tells the module
  // nothing.
  EXPECT_EQ(module.attached.load(), nullptr);
  thread->Start();
  EXPECT_EQ(module.attached.load(), thread.get());
  // Ten runs at 10 ms take about 100 ms; wait with a wide margin.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(module.processed.Wait(5000)) << i;
  thread->Stop();
  EXPECT_EQ(module.attached.load(), nullptr);
  const int runs = module.runs.load();
  // Five times the module's interval, long enough for a thread still running to show up in the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(module.runs.load(), runs);  // nothing runs after Stop
  thread->DeRegisterModule(&module);
}

TEST(ProcessThreadTest, WakeUpRunsAModuleWithALongSchedule) {
  auto thread = ProcessThread::Create("HOVT_PacerThread");
  CountingModule module(100000);
  thread->RegisterModule(&module, HOVT_MODULE_PLACE);
  thread->Start();
  thread->Start();  // a second start does nothing
  // The first pass only schedules the module 100 s ahead, so the wait normally times out and the
  // zero count satisfies the check.
  ASSERT_TRUE(module.processed.Wait(5000) || module.runs.load() == 0);
  const int before = module.runs.load();
  thread->WakeUp(&module);
  ASSERT_TRUE(module.processed.Wait(5000));
  EXPECT_EQ(module.runs.load(), before + 1);
  thread->DeRegisterModule(&module);
  thread->Stop();
}

TEST(ProcessThreadTest, TasksRunOnceAndQueuedOnesAreDeletedUnrun) {
  std::atomic<int> deleted{0};
  rtc::Event ran(false, false);
  {
    auto thread = ProcessThread::Create("HOVT_ModuleProcessThread");
    thread->Start();
    thread->PostTask(std::make_unique<FlagTask>(&ran, &deleted));
    ASSERT_TRUE(ran.Wait(5000));
    thread->Stop();
    thread->Stop();  // stopping twice does nothing
    // With no thread to run it, this task stays queued until the process thread is destroyed at
    // the end of the block.
    thread->PostTask(std::make_unique<FlagTask>(&ran, &deleted));
  }
  // The earlier wait used up the first task's signal, so a signal here could only come from the
  // second task.
  EXPECT_FALSE(ran.Wait(0));
  // One deletion follows the first task's run, the other comes from the destructor emptying the
  // queue.
  EXPECT_EQ(deleted.load(), 2);
}

// Schedules are kept on the injected clock: a module 100 s out runs when the clock, not the
// wall, gets there. The probe, registered last and woken, marks one whole pass that began after
// the test's last clock change.
TEST(ProcessThreadTest, SchedulesFollowTheInjectedClock) {
  // The argument is in microseconds, so the clock starts at 5000 ms and the module is first due at
  // 105000 ms.
  mrtc::SimulatedClock clock(int64_t{5000} * 1000);
  auto thread = ProcessThread::Create("HOVT_ModuleProcessThread", &clock);
  CountingModule module(100000);
  // About 35 years in milliseconds, so the probe runs only when woken.
  CountingModule probe(int64_t{1} << 40);
  thread->RegisterModule(&module, HOVT_MODULE_PLACE);
  thread->RegisterModule(&probe, HOVT_MODULE_PLACE);
  thread->Start();
  // Modules are visited in registration order, so once the probe signals, the pass has already
  // dealt with the module under test.
  auto pass = [&] {
    thread->WakeUp(&probe);
    return probe.processed.Wait(5000);
  };
  ASSERT_TRUE(pass());
  EXPECT_EQ(module.runs.load(), 0);
  // The clock now stands at 104999 ms, one short of the due time.
  clock.AdvanceTimeMilliseconds(99999);
  ASSERT_TRUE(pass());
  EXPECT_EQ(module.runs.load(), 0);
  clock.AdvanceTimeMilliseconds(1);
  ASSERT_TRUE(pass());
  EXPECT_EQ(module.runs.load(), 1);
  // Another pass at the same clock time: the module is now due at 205000 ms and must not run
  // again.
  ASSERT_TRUE(pass());
  EXPECT_EQ(module.runs.load(), 1);  // the next run is 100 s after this one
  clock.AdvanceTimeMilliseconds(100000);
  ASSERT_TRUE(pass());
  EXPECT_EQ(module.runs.load(), 2);
  thread->Stop();
  thread->DeRegisterModule(&probe);
  thread->DeRegisterModule(&module);
}

TEST(ProcessThreadTest, StopWithoutStartDoesNothing) {
  auto thread = ProcessThread::Create("HOVT_PacerThread");
  // Returns at once because no thread exists; the destructor then calls Stop() again with the same
  // result.
  thread->Stop();
}

}  // namespace
}  // namespace mrtc_qos
