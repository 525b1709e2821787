/*
 * Checks the capture through the real logger and through CapturedLines fed by hand. The first test
 * writes from several threads while the main thread polls, then checks each thread's numbering;
 * the second checks the threshold and that a later capture starts empty. The last two need no
 * logger: they cover levels, joined text, waiting with a timeout, and arrival times held between
 * clock readings.
 */
#include "tests/support/log_capture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

// Lines logged on several threads while the test reads: every line arrives whole, each thread's
// in its own order; run under ThreadSanitizer this also shows the store is race-free.
TEST(LogCaptureTest, KeepsEveryLineFromSeveralThreadsInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  LogCapture capture(rtc::LS_INFO);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        RTC_LOG(LS_INFO) << "capture-test t" << t << " n" << i << ";";
    });
  }
  while (capture.Count("capture-test") < kThreads * kLines / 2) std::this_thread::yield();
  // The loop above returns at 600 of the 1200 lines, so its reads overlap the writers; the exact
  // count holds only after the joins.
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(kThreads * kLines, capture.Count("capture-test"));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : capture.lines()) {
    const size_t at = line.find("capture-test t");
    if (at == std::string::npos) continue;
    // "capture-test t" is 14 characters long, so this is the thread's digit; one digit is enough
    // while kThreads is at most 10.
    const int t = line[at + 14] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // The closing ";" keeps " n1;" from matching a line that holds " n10;".
    EXPECT_NE(line.find(" n" + std::to_string(next[t]) + ";"), std::string::npos) << line;
    ++next[t];
  }
  EXPECT_EQ(std::vector<int>(kThreads, kLines), next);
}

TEST(LogCaptureTest, KeepsLinesAtItsThresholdOnlyWhileAlive) {
  {
    LogCapture capture(rtc::LS_WARNING);
    RTC_LOG(LS_INFO) << "below the threshold";
    RTC_LOG(LS_WARNING) << "at the threshold";
    RTC_LOG(LS_ERROR) << "above the threshold";
    EXPECT_EQ(2u, capture.count());
    EXPECT_FALSE(capture.Contains("below"));
    EXPECT_NE(capture.Find("at the").find("[WARNING]"), std::string::npos);
    EXPECT_NE(capture.last().find("above the threshold\n"), std::string::npos);
    capture.Clear();
    EXPECT_EQ(0u, capture.count());
    EXPECT_EQ("", capture.last());
  }
  // Made after the first capture has ended, it must hold none of the lines logged before it.
  LogCapture later;
  EXPECT_EQ(0u, later.count());
}

TEST(CapturedLinesTest, SortsByLevelAndJoinsIntoText) {
  CapturedLines lines;
  lines.Add("one", 1);
  lines.Add("two\n", 2);
  lines.Add("three", 1);
  EXPECT_EQ((std::vector<std::string>{"one", "three"}), lines.lines_at(1));
  EXPECT_EQ("one\ntwo\nthree\n", lines.Text());
  EXPECT_TRUE(lines.WaitFor("thr"));
  // This wait is meant to run out, so the timeout is short.
  EXPECT_FALSE(lines.WaitFor("four", std::chrono::milliseconds(20)));
}

// Each line keeps when it arrived: between the clock readings taken around its Add.
TEST(CapturedLinesTest, KeepsTheArrivalTimeOfEachLine) {
  CapturedLines lines;
  const auto before_first = std::chrono::steady_clock::now();
  lines.Add("try 1");
  const auto after_first = std::chrono::steady_clock::now();
  // A line without "try" lies between the two, so text and time must still be paired after it is
  // skipped.
  lines.Add("other");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto before_second = std::chrono::steady_clock::now();
  lines.Add("try 2");
  const auto after_second = std::chrono::steady_clock::now();
  const std::vector<CapturedLines::TimedLine> tries = lines.TimedLinesWith("try");
  ASSERT_EQ(2u, tries.size());
  EXPECT_EQ("try 1", tries[0].text);
  EXPECT_EQ("try 2", tries[1].text);
  EXPECT_GE(tries[0].at, before_first);
  EXPECT_LE(tries[0].at, after_first);
  EXPECT_GE(tries[1].at, before_second);
  EXPECT_LE(tries[1].at, after_second);
  EXPECT_EQ((std::vector<CapturedLines::TimePoint>{tries[0].at, tries[1].at}),
            lines.TimesOf("try"));
  EXPECT_TRUE(lines.TimesOf("none").empty());
  EXPECT_EQ("y 2\n", lines.Tail(4));
  EXPECT_EQ(lines.Text(), lines.Tail());
  lines.Clear();
  EXPECT_TRUE(lines.TimesOf("try").empty());
}

}  // namespace
}  // namespace test
}  // namespace qx
