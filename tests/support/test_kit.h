// Small helpers every test may use without linking anything: a bounded wait for a condition and
// the seed of a randomised test.
//
// Thread-safe: WaitFor polls from the calling thread only; TestSeed reads the environment.
#ifndef TESTS_SUPPORT_TEST_KIT_H_
#define TESTS_SUPPORT_TEST_KIT_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace qx {
namespace test {

// Polls `predicate` every `poll` (a millisecond or so by default; longer where the predicate
// itself is costly) until it holds or `timeout` has passed; true when it held. The timeout is a
// hang guard, not a timing check: give it a wide margin.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// The seed of a randomised test: QX_TEST_SEED when it is set, else `default_seed`. Printed with
// the running test's name, so that a failure can be replayed with QX_TEST_SEED=<seed>. This form
// is for tests whose expected values were worked out for `default_seed`.
inline uint32_t TestSeed(uint32_t default_seed) {
  const char* text = std::getenv("QX_TEST_SEED");
  const uint32_t seed = text != nullptr && *text != '\0'
                            ? static_cast<uint32_t>(std::strtoull(text, nullptr, 10))
                            : default_seed;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("%s.%s QX_TEST_SEED=%u\n", info != nullptr ? info->test_suite_name() : "",
              info != nullptr ? info->name() : "", seed);
  return seed;
}

// The seed of a randomised test: QX_TEST_SEED when it is set, else a fresh one; printed as above.
inline uint32_t TestSeed() { return TestSeed(std::random_device{}()); }

// The trace line a randomised test scopes its checks with.
inline std::string SeedTrace(uint32_t seed) { return "QX_TEST_SEED=" + std::to_string(seed); }

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_TEST_KIT_H_
