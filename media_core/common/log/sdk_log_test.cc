/*
 * Logs through rtc::LogMessage into LogCapture sinks and compares the lines that arrive, covering
 * the level mapping, the severity filter, truncation and null arguments. The filter test counts
 * argument evaluations in a global, which it resets before its first statement.
 */
#include "media_core/common/log/sdk_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {

TEST(SdkLogTest, LevelsMapOntoSeveritiesAndNames) {
  struct Case {
    int level;
    const char* name;
    rtc::LoggingSeverity severity;
  } cases[] = {
      {0, "UnknownLogLevel", rtc::LS_SENSITIVE},
      {1, "ALL", rtc::LS_SENSITIVE},
      {2, "VERBOSE", rtc::LS_VERBOSE},
      {3, "DEBUG", rtc::LS_DEBUG},
      {4, "INFO", rtc::LS_INFO},
      {5, "WARN", rtc::LS_WARNING},
      {6, "ERROR", rtc::LS_ERROR},
      {7, "FATAL", rtc::LS_ERROR},
      {8, "UnknownLogLevel", rtc::LS_SENSITIVE},
      {-1, "UnknownLogLevel", rtc::LS_SENSITIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_STREQ(LogLevelName(c.level), c.name);
    EXPECT_EQ(SdkLevelToSeverity(c.level), c.severity);
    // The line reaches a sink exactly at its severity and not one above.
    qx::test::LogCapture at(c.severity);
    // For ERROR and FATAL this is 5 + 1 = 6, a threshold above the highest severity in the table.
    qx::test::LogCapture above(static_cast<rtc::LoggingSeverity>(c.severity + 1));
    SdkLogPrintf(c.level, "tg", "src/engine.cc", 42, "value=%d", 5);
    // The directory is expected to be gone: "src/engine.cc" is logged as "engine.cc".
    EXPECT_EQ(at.last(), std::string("[") + rtc::LoggingSeverityName(c.severity) +
                             "] (engine.cc:42): [tg]value=5\n");
    EXPECT_EQ(above.count(), 0u);
  }
}

int g_evaluations = 0;
int Evaluate() { return ++g_evaluations; }

TEST(SdkLogTest, NotBuiltBelowTheMinimum) {
  qx::test::LogCapture sink(rtc::LS_INFO);
  g_evaluations = 0;
  SDK_LOGV("t", "%d", Evaluate());
  SDK_LOGD("t", "%d", Evaluate());
  // With no macro in front, this call exercises the severity check inside SdkLogPrintf itself.
  SdkLogPrintf(3, "t", __FILE__, __LINE__, "debug");
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(sink.count(), 0u);
  SDK_LOGI("t", "%d", Evaluate());
  SDK_LOGW("t", "%d", Evaluate());
  SDK_LOGE("t", "%d", Evaluate());
  EXPECT_EQ(g_evaluations, 3);
  ASSERT_EQ(sink.count(), 3u);
  EXPECT_NE(sink.lines()[0].find("sdk_log_test.cc:"), std::string::npos);
  // The suppressed statements left the counter at 0, so the three logged ones carry 1, 2 and 3.
  EXPECT_NE(sink.lines()[2].find("[t]3\n"), std::string::npos);
}

// The text behind the prefix ("[tag]" + formatted text) is cut at 2047 characters.
TEST(SdkLogTest, LongTextsAreCutAt2047) {
  qx::test::LogCapture sink(rtc::LS_SENSITIVE);
  const std::string prefix = "[INFO] (f.cc:1): ";
  // The brackets count toward the limit. A 2-character tag leaves 2047 - 4 = 2043 characters for
  // text, a 2045-character tag fills the buffer exactly and drops the text, and a 2100-character
  // tag loses its closing bracket too.
  struct Case {
    std::string tag;
    std::string text;
    std::string expected;
  } cases[] = {
      {"ab", std::string(3000, 'x'), "[ab]" + std::string(2043, 'x')},
      {std::string(2100, 't'), "lost", "[" + std::string(2046, 't')},
      {std::string(2045, 't'), "xyz", "[" + std::string(2045, 't') + "]"},
      {"ab", std::string(2043, 'x'), "[ab]" + std::string(2043, 'x')},
  };
  for (const Case& c : cases) {
    SdkLogPrintf(4, c.tag.c_str(), "f.cc", 1, "%s", c.text.c_str());
    EXPECT_EQ(sink.last(), prefix + c.expected + "\n") << c.tag.size() << "/" << c.text.size();
  }
}

TEST(SdkLogTest, NullTextsDoNotCrash) {
  qx::test::LogCapture sink(rtc::LS_SENSITIVE);
  // A null file removes the whole "(file:line)" part, even though a line number is passed.
  SdkLogPrintf(4, nullptr, nullptr, 3, "%s", "text");
  EXPECT_EQ(sink.last(), "[INFO] []text\n");
  SdkLogPrintf(4, "t", "f.cc", 3, nullptr);
  EXPECT_EQ(sink.last(), "[INFO] (f.cc:3): [t]\n");
}

TEST(SdkLogTest, WorkLogLevelIsFixed) { EXPECT_EQ(GetWorkLogLevel(), 3); }

}  // namespace
