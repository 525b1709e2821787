#include "media_core/common/base/checks.h"

#include <gtest/gtest.h>

namespace rtc {
namespace {

class ChecksDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ChecksDeathTest, FailedCheckNamesConditionFileAndLine) {
  int a = 1, b = 2;
  EXPECT_DEATH(RTC_CHECK(a == b), "# Fatal error in .*checks_test\\.cc, line [0-9]+");
  EXPECT_DEATH(RTC_CHECK(a == b), "Check failed: a == b");
}

TEST_F(ChecksDeathTest, ComparisonsShowBothValues) {
  int a = 1, b = 2;
  EXPECT_DEATH(RTC_CHECK_EQ(a, b), "Check failed: a == b \\(1 vs\\. 2\\)");
  EXPECT_DEATH(RTC_CHECK_NE(a, a), "Check failed: a != a \\(1 vs\\. 1\\)");
  EXPECT_DEATH(RTC_CHECK_LT(b, a), "Check failed: b < a \\(2 vs\\. 1\\)");
  EXPECT_DEATH(RTC_CHECK_LE(b, a), "Check failed: b <= a \\(2 vs\\. 1\\)");
  EXPECT_DEATH(RTC_CHECK_GT(a, b), "Check failed: a > b \\(1 vs\\. 2\\)");
  EXPECT_DEATH(RTC_CHECK_GE(a, b), "Check failed: a >= b \\(1 vs\\. 2\\)");
}

TEST_F(ChecksDeathTest, BytesAndEnumsPrintAsNumbers) {
  unsigned char byte = 200;
  enum class Kind { kA = 7 };
  Kind kind = Kind::kA;
  EXPECT_DEATH(RTC_CHECK_EQ(byte, 3), "\\(200 vs\\. 3\\)");
  EXPECT_DEATH(RTC_CHECK_NE(kind, Kind::kA), "\\(7 vs\\. 7\\)");
}

TEST_F(ChecksDeathTest, StreamedExplanationFollows) {
  int fd = -1;
  EXPECT_DEATH(RTC_CHECK(fd >= 0) << "no socket for " << 42,
               "Check failed: fd >= 0\n# no socket for 42");
  EXPECT_DEATH(RTC_CHECK_EQ(fd, 0) << "extra", "\\(-1 vs\\. 0\\)\n# extra");
}

TEST_F(ChecksDeathTest, LastSystemErrorIsReported) {
  EXPECT_DEATH(
      {
        errno = 13;
        RTC_CHECK(errno == 0);
      },
      "# last system error: 13");
}

TEST_F(ChecksDeathTest, NotReachedAborts) {
  EXPECT_DEATH(RTC_NOTREACHED(), "Unreachable code reached");
}

TEST(ChecksTest, PassingChecksEvaluateOnceAndDoNotStream) {
  int evaluations = 0;
  auto count = [&evaluations]() { return ++evaluations; };
  int streamed = 0;
  auto mark = [&streamed]() { return ++streamed; };
  RTC_CHECK(count() == 1) << mark();
  RTC_CHECK_EQ(count(), 2) << mark();
  RTC_CHECK_LT(count(), 4);
  EXPECT_EQ(evaluations, 3);
  EXPECT_EQ(streamed, 0);
}

TEST(ChecksTest, DebugChecksEvaluateOnlyInDebugBuilds) {
  int evaluations = 0;
  RTC_DCHECK(++evaluations > 0);
  RTC_DCHECK_EQ(++evaluations, 2);
  EXPECT_EQ(evaluations, RTC_DCHECK_IS_ON ? 2 : 0);
}

TEST(ChecksTest, ComparisonCheckDoesNotCaptureAFollowingElse) {
  bool else_taken = false;
  if (false)
    RTC_CHECK_EQ(1, 1);
  else
    else_taken = true;
  EXPECT_TRUE(else_taken);
}

}  // namespace
}  // namespace rtc
