/*
 * Checks that a non-empty QX_TEST_SEED wins over both the caller's default and the no-argument
 * form of TestSeed, and that SeedTrace prints the matching assignment.
 */
#include "tests/support/test_kit.h"

#include <stdlib.h>

#include <string>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

// Restores QX_TEST_SEED as the test found it.
class SeedEnvironment {
 public:
  SeedEnvironment() {
    const char* text = getenv("QX_TEST_SEED");
    had_ = text != nullptr;
    // Copied, because a later setenv or unsetenv may invalidate the pointer from getenv.
    if (had_) saved_ = text;
  }
  ~SeedEnvironment() {
    if (had_) {
      setenv("QX_TEST_SEED", saved_.c_str(), 1);
    } else {
      unsetenv("QX_TEST_SEED");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(TestSeedTest, TheEnvironmentOverridesTheDefaultAndAFreshSeed) {
  SeedEnvironment keep;
  unsetenv("QX_TEST_SEED");
  EXPECT_EQ(44u, TestSeed(44));
  // An empty value counts as unset.
  setenv("QX_TEST_SEED", "", 1);
  EXPECT_EQ(44u, TestSeed(44));
  // Above 2147483647, so a signed 32-bit parse would fail here.
  setenv("QX_TEST_SEED", "3000000000", 1);
  EXPECT_EQ(3000000000u, TestSeed(44));
  EXPECT_EQ(3000000000u, TestSeed());
  EXPECT_EQ("QX_TEST_SEED=3000000000", SeedTrace(3000000000u));
}

}  // namespace
}  // namespace test
}  // namespace qx
