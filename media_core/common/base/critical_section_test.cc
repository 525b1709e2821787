#include "media_core/common/base/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rtc {
namespace {

bool TryEnterFromOtherThread(const CriticalSection& cs) {
  bool entered = false;
  std::thread other([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  });
  other.join();
  return entered;
}

TEST(CriticalSectionTest, RecursiveEntryMustBeLeftAsOftenAsEntered) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  EXPECT_FALSE(TryEnterFromOtherThread(cs));
  cs.Leave();
  EXPECT_FALSE(TryEnterFromOtherThread(cs));
  cs.Leave();
  EXPECT_TRUE(TryEnterFromOtherThread(cs));
}

TEST(CriticalSectionTest, ScopeLeavesExactlyOnce) {
  CriticalSection cs;
  {
    CritScope outer(&cs);
    {
      CritScope inner(&cs);
      EXPECT_FALSE(TryEnterFromOtherThread(cs));
    }
    EXPECT_FALSE(TryEnterFromOtherThread(cs));
  }
  EXPECT_TRUE(TryEnterFromOtherThread(cs));
}

// Invariant: with every update under the lock (entered twice, as nested callers do), no
// increment is lost.
TEST(CriticalSectionTest, NestedScopesSerialiseThreads) {
  CriticalSection cs;
  int64_t counter = 0;
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        CritScope outer(&cs);
        CritScope inner(&cs);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kIncrements);
}

}  // namespace
}  // namespace rtc
