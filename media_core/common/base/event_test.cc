/*
 * Checks the event's flag, its deadline arithmetic and its wake-ups. The single-threaded cases use
 * waits that do not block. The threaded ones rely on unlimited waits, joins and a counter instead
 * of sleeps.
 */
#include "media_core/common/base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rtc {
namespace {

TEST(EventTest, WaitZeroAndResetSemantics) {
  struct Case {
    bool manual_reset;
    bool initially_signaled;
    bool first_wait;
    bool second_wait;  // Whether the signal survived the first wait.
  } cases[] = {
      {false, false, false, false},
      {true, false, false, false},
      {false, true, true, false},
      {true, true, true, true},
  };
  // An auto-reset event that starts signaled passes the first wait and fails the second, because
  // the first took the signal; a manual-reset one passes both.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "manual=" << c.manual_reset << " signaled=" << c.initially_signaled);
    Event event(c.manual_reset, c.initially_signaled);
    EXPECT_EQ(event.Wait(0), c.first_wait);
    EXPECT_EQ(event.Wait(0), c.second_wait);
  }
}

TEST(EventTest, SetAndResetChangeTheState) {
  Event event(true, false);
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  // A limit below -1 does not wait either.
  EXPECT_FALSE(event.Wait(-5));
}

TEST(EventTest, DeadlineAddsTheLimitAndCarriesIntoSeconds) {
  struct Case {
    timeval now;
    int ms;
    time_t sec;
    long nsec;
  } cases[] = {
      {{10, 200000}, 1500, 11, 700000000}, {{10, 500000}, 500, 11, 0},  // exactly 1e9 ns carries
      {{10, 999999}, 1, 11, 999000},       {{10, 0}, 0, 10, 0},
      {{10, 0}, 3999, 13, 999000000},
  };
  // For 10.2 s plus 1500 ms, the seconds give 11 and 200 ms + 500 ms give 700000000 ns. For
  // 10.999999 s plus 1 ms the sum is 1000999000 ns, which carries to 11 s and 999000 ns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    timespec ts = internal::EventDeadline(c.now, c.ms);
    EXPECT_EQ(ts.tv_sec, c.sec);
    EXPECT_EQ(ts.tv_nsec, c.nsec);
  }
}

TEST(EventTest, SetFromAnotherThreadEndsAnUnlimitedWait) {
  Event event(false, false);
  std::thread setter([&] { event.Set(); });
  // Set may run before this wait starts; the flag is then already true and the wait returns at
  // once.
  EXPECT_TRUE(event.Wait(Event::kForever));
  setter.join();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, ManualResetWakesEveryWaiter) {
  Event event(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(Event::kForever)) ++woken;
    });
  }
  // Some threads may not be waiting yet, but the flag stays set and lets them through as well.
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_TRUE(event.Wait(0));
}

// Invariant: each Set of an auto-reset event lets exactly one waiter through.
TEST(EventTest, AutoResetLetsOneWaiterThroughPerSet) {
  constexpr int kWaiters = 3;
  Event event(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(Event::kForever)) ++woken;
    });
  }
  for (int round = 1; round <= kWaiters; ++round) {
    // The next Set must wait until this signal is taken, since two Sets in a row would leave a
    // single signal.
    event.Set();
    while (woken.load() < round) std::this_thread::yield();
    // The waiter that went through took the signal with it.
    EXPECT_FALSE(event.Wait(0));
    EXPECT_EQ(woken.load(), round);
  }
  for (auto& waiter : waiters) waiter.join();
}

}  // namespace
}  // namespace rtc
