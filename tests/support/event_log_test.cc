/*
 * Exercises the event log from several threads at once and then from one, comparing what was
 * recorded with what was added. The threaded case encodes the sending thread in each event's code,
 * payload text and thread name, so a mix-up between them shows. The other cases cover filtering by
 * code, counting, waits that succeed or time out, and clearing.
 */
#include "tests/support/event_log.h"

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

struct Record {
  int value = 0;
  std::string text;
};

// Events from several named threads while the test waits: all arrive, each thread's in its own
// order and under its name; run under ThreadSanitizer this also shows the log is race-free.
TEST(EventLogTest, KeepsEveryEventWithItsThreadInEachThreadsOrder) {
  constexpr int kThreads = 3;
  constexpr int kEvents = 200;
  EventLog<uint32_t, Record> log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &log] {
      // Linux limits a thread name to 15 characters plus the terminator; these have 8. It is set
      // before the first Add, which reads the name for each event.
      pthread_setname_np(pthread_self(), ("events-" + std::to_string(t)).c_str());
      for (int i = 0; i < kEvents; ++i) log.Add(100 + t, Record{i, "t" + std::to_string(t)});
    });
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(log.WaitFor(100 + t, kEvents));
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(static_cast<size_t>(kThreads * kEvents), log.size());
  // next[t] is the value expected next from thread t. Threads may interleave freely, but a lost,
  // repeated or reordered event breaks its own thread's count.
  std::vector<int> next(kThreads, 0);
  for (const auto& e : log.Events()) {
    const int t = static_cast<int>(e.code) - 100;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ("events-" + std::to_string(t), e.thread);
    EXPECT_EQ("t" + std::to_string(t), e.payload.text);
    EXPECT_EQ(next[t]++, e.payload.value);
  }
  EXPECT_EQ(std::vector<int>(kThreads, kEvents), next);
}

TEST(EventLogTest, PayloadsOfACodeComeInArrivalOrder) {
  EventLog<std::string, Record> log;
  log.Add("pub", Record{1, "a"});
  log.Add("event", Record{2, "b"});
  log.Add("pub", Record{3, "c"});
  const std::vector<Record> pubs = log.PayloadsOf("pub");
  ASSERT_EQ(2u, pubs.size());
  EXPECT_EQ(1, pubs[0].value);
  EXPECT_EQ("c", pubs[1].text);
  EXPECT_EQ(1u, log.PayloadsOf("event").size());
  EXPECT_TRUE(log.PayloadsOf("unpub").empty());
}

TEST(EventLogTest, CountsCodesWaitsWithABoundAndClears) {
  EventLog<int64_t> log;
  log.Add(7);
  log.Add(-3);
  log.Add(7);
  EXPECT_EQ((std::vector<int64_t>{7, -3, 7}), log.Codes());
  EXPECT_EQ(2, log.Count(7));
  EXPECT_EQ(0, log.Count(8));
  EXPECT_TRUE(log.WaitFor(7, 2));
  // Only two 7s exist, so this wait runs out its 20 ms and returns false.
  EXPECT_FALSE(log.WaitFor(7, 3, std::chrono::milliseconds(20)));
  std::thread later([&log] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log.Add(8);
  });
  // Holds whether the 8 arrives before or during the wait, since the count is checked before
  // blocking.
  EXPECT_TRUE(log.WaitFor(8));
  later.join();
  EXPECT_EQ(4u, log.Threads().size());
  log.Clear();
  EXPECT_TRUE(log.Codes().empty());
  EXPECT_EQ(0, log.Count(7));
}

}  // namespace
}  // namespace test
}  // namespace qx
