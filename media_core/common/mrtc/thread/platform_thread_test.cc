/*
 * Checks priority levels, thread lifetimes, kernel names and scheduling, mostly on real threads.
 * The run functions share a state struct with the test body: they record what they saw and set an
 * event that the body can wait on. Expected scheduling depends on whether the system grants
 * SCHED_FIFO, so the tests find that out at run time and compare against the matching outcome.
 */
#include "media_core/common/mrtc/thread/platform_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/system_properties.h>

#include <atomic>
#include <string>

#include "media_core/common/base/event.h"
#include "media_core/common/mrtc/thread/thread_test_util.h"

namespace rtc {
namespace {

TEST(PlatformThreadPriorityTest, FifoLevelsFollowThePolicyRange) {
  struct Case {
    ThreadPriority priority;
    int min_prio;
    int max_prio;
    int expected;
  };
  // On 1..99 normal is (1 + 99 - 1) / 2 = 49 and high is 99 - 3 = 96. On 1..5 high would be 5 - 3
  // = 2, which equals low, and 1..3 is only 2 wide, below the required 3.
  const Case kCases[] = {
      {kLowPriority, 1, 99, 2},
      {kNormalPriority, 1, 99, 49},
      {kHighPriority, 1, 99, 96},
      {kHighestPriority, 1, 99, 97},
      {kRealtimePriority, 1, 99, 98},
      // A narrow range: high and highest never drop below low.
      {kLowPriority, 1, 5, 2},
      {kNormalPriority, 1, 5, 2},
      {kHighPriority, 1, 5, 2},
      {kHighestPriority, 1, 5, 3},
      {kRealtimePriority, 1, 5, 4},
      // Unusable ranges.
      {kNormalPriority, 1, 3, -1},
      {kNormalPriority, -1, 99, -1},
      {kNormalPriority, 1, -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "priority " << c.priority << " range " << c.min_prio << ".." << c.max_prio);
    EXPECT_EQ(internal::FifoSchedulingPriority(c.priority, c.min_prio, c.max_prio), c.expected);
  }
}

// Shared between a test body and the platform thread, so it has to stay alive until Stop has
// joined. The counters are atomic because both sides may touch them while the loop runs; tid is
// plain and is written before called is set.
struct LoopState {
  std::atomic<int> calls{0};
  std::atomic<int> stop_after{1};
  Event called{false, false};
  PlatformThreadId tid = 0;
  Event release{true, false};
};

// With the default stop_after of 1 the first call has n = 1, and 1 < 1 is false, so the loop ends
// by itself; a larger limit keeps it going.
bool CountingLoop(void* obj) {
  LoopState* state = static_cast<LoopState*>(obj);
  const int n = ++state->calls;
  state->called.Set();
  return n < state->stop_after.load();
}

// Waits until released; a thread at a real-time level must not spin.
bool ParkingLoop(void* obj) {
  LoopState* state = static_cast<LoopState*>(obj);
  state->tid = CurrentThreadId();
  state->called.Set();
  state->release.Wait(Event::kForever);
  return false;
}

TEST(PlatformThreadTest, LoopReturningFalseAtOnceRunsExactlyOnce) {
  LoopState state;
  PlatformThread thread(&CountingLoop, &state, "once");
  thread.Start();
  ASSERT_TRUE(state.called.Wait(30000));
  thread.Stop();
  EXPECT_EQ(state.calls.load(), 1);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(PlatformThreadTest, StopWithoutStartReturns) {
  LoopState state;
  PlatformThread looping(&CountingLoop, &state, "never");
  looping.Stop();
  PlatformThread once([](void*) {}, nullptr, "never", kNormalPriority);
  once.Stop();
  EXPECT_EQ(state.calls.load(), 0);
}

TEST(PlatformThreadTest, StoppedLoopMakesNoFurtherCallsAndCanStartAgain) {
  LoopState state;
  state.stop_after = 1 << 30;
  PlatformThread thread(&CountingLoop, &state, "again");
  // The second round depends on Stop having reset both the handle and the flag: Start checks that
  // the handle is 0, and Stop checks that the flag goes from 0 to 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int before = state.calls.load();
    thread.Start();
    // Wait for a call of this round.
    while (state.calls.load() == before) ASSERT_TRUE(state.called.Wait(30000));
    thread.Stop();
    const int after_stop = state.calls.load();
    EXPECT_GT(after_stop, before);
    // Joined: nothing calls the function any more.
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(state.calls.load(), after_stop);
  }
}

TEST(PlatformThreadTest, KernelSeesTheNameCutAt15Characters) {
  struct Case {
    const char* name;
    const char* kernel_name;
  };
  const Case kCases[] = {
      {"mrtc_mpu_audio_virtual_play_thread", "mrtc_mpu_audio_"},
      {"mrtc_audio_virtual_capture_thread", "mrtc_audio_virt"},
      {"HOVT_PacerThread", "HOVT_PacerThrea"},
      {"short", "short"},
      {nullptr, "mrtc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kernel_name);
    LoopState state;
    PlatformThread thread(&ParkingLoop, &state, c.name);
    EXPECT_EQ(thread.name(), c.name ? c.name : "mrtc");
    thread.Start();
    ASSERT_TRUE(state.called.Wait(30000));
    // The thread is still parked in ParkingLoop here, so the kernel still has its name to report.
    EXPECT_EQ(test::KernelThreadName(state.tid), c.kernel_name);
    // Must precede Stop: the join would otherwise wait forever on a thread parked in Wait.
    state.release.Set();
    thread.Stop();
  }
}

struct SchedState {
  int policy = -1;
  int level = -1;
  Event done{true, false};
};

// Run applies the priority before it calls this, so the thread reads the settled result of that
// attempt.
void ReadOwnScheduling(void* obj) {
  SchedState* state = static_cast<SchedState*>(obj);
  struct sched_param param;
  pthread_getschedparam(pthread_self(), &state->policy, &param);
  state->level = param.sched_priority;
  state->done.Set();
}

// Where the system grants SCHED_FIFO the thread gets the level of the table; where it refuses,
// the thread keeps the ordinary scheduling it inherited.
void ExpectFifoOrInherited(int policy, int level, ThreadPriority priority, bool granted) {
  const int expected = internal::FifoSchedulingPriority(
      priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  if (granted) {
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(level, expected);
  } else {
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(level, 0);
  }
}

bool FifoGranted() {
  // Probe on a thread of our own, which is then thrown away.
  LoopState state;
  PlatformThread probe(&ParkingLoop, &state, "probe");
  probe.Start();
  const bool granted = probe.SetPriority(kLowPriority);
  state.release.Set();
  probe.Stop();
  return granted;
}

TEST(PlatformThreadTest, RunOnceThreadAppliesItsPriority) {
  // Run discards the result of the thread's own attempt, so a separate probe has to tell which
  // outcome to expect.
  const bool granted = FifoGranted();
  for (ThreadPriority priority : {kLowPriority, kNormalPriority, kRealtimePriority}) {
    SCOPED_TRACE(priority);
    SchedState state;
    PlatformThread thread(&ReadOwnScheduling, &state, "prio", priority);
    thread.Start();
    ASSERT_TRUE(state.done.Wait(30000));
    thread.Stop();
    ExpectFifoOrInherited(state.policy, state.level, priority, granted);
  }
}

TEST(PlatformThreadTest, SetPriorityReportsWhetherItApplied) {
  LoopState state;
  PlatformThread thread(&ParkingLoop, &state, "setprio");
  EXPECT_FALSE(thread.SetPriority(kHighPriority));  // Not started.
  thread.Start();
  const bool applied = thread.SetPriority(kHighPriority);
  int policy = -1;
  struct sched_param param;
  // Read while the thread is parked and before Stop, which clears the handle.
  ASSERT_EQ(pthread_getschedparam(thread.GetThreadRef(), &policy, &param), 0);
  state.release.Set();
  thread.Stop();
  ExpectFifoOrInherited(policy, param.sched_priority, kHighPriority, applied);
}

// An application process may not use SCHED_FIFO: the refusal is an ordinary false, and a
// run-once thread that asks for realtime simply runs at the default scheduling.
TEST(PlatformThreadDeathTest, RefusedPriorityNeverAborts) {
  // The threadsafe style re-executes the test binary for the child, so the child does not start as
  // a fork of a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each exit code from 10 to 14 tells which step failed, for example 12 for a looping thread that
  // is not at SCHED_OTHER. Running in a child also keeps the privilege change out of the other
  // tests.
  EXPECT_EXIT(
      {
        if (!test::DropPrivileges(-1)) _exit(10);
        LoopState state;
        PlatformThread looping(&ParkingLoop, &state, "virtual_play");
        looping.Start();
        const bool applied = looping.SetPriority(kRealtimePriority);
        int policy = -1;
        struct sched_param param;
        pthread_getschedparam(looping.GetThreadRef(), &policy, &param);
        state.release.Set();
        looping.Stop();
        if (applied) _exit(11);
        if (policy != SCHED_OTHER) _exit(12);

        SchedState sched;
        PlatformThread once(&ReadOwnScheduling, &sched, "once_rt", kRealtimePriority);
        once.Start();
        if (!sched.done.Wait(30000)) _exit(13);
        once.Stop();
        if (sched.policy != SCHED_OTHER) _exit(14);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PlatformThreadTest, SystemHardwareComesFromTheProperty) {
  qx_host_set_system_property("ro.hardware", "qcom");
  EXPECT_EQ(GetSystemHardware(), "qcom");
  qx_host_set_system_property("ro.hardware", nullptr);
  EXPECT_EQ(GetSystemHardware(), "");
  qx_host_reset_system_properties();
}

TEST(PlatformThreadTest, ThreadRefsCompareByThread) {
  const PlatformThreadRef self = CurrentThreadRef();
  EXPECT_TRUE(IsThreadRefEqual(self, pthread_self()));
  // Starts out equal to self, so the final check can pass only if the new thread overwrote it.
  // Stop joins, so the write is complete before the comparison.
  PlatformThreadRef other = self;
  PlatformThread thread(
      [](void* out) { *static_cast<PlatformThreadRef*>(out) = CurrentThreadRef(); }, &other, "ref",
      kNormalPriority);
  thread.Start();
  thread.Stop();
  EXPECT_FALSE(IsThreadRefEqual(self, other));
}

}  // namespace
}  // namespace rtc
