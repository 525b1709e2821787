/*
 * Checks the log funnel from statement to sink, then Location, sprintfn and LogPrintf. Most funnel
 * tests register a LogCapture for their scope, log through a macro or a directly built LogMessage,
 * and compare the captured lines with the exact text or a stable part of it. The sink list, the
 * minimum severity and the thread-id switch are shared by the whole process, so a test has to
 * leave them as it found them or later expectations shift.
 */
#include "media_core/common/log/logging.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "media_core/common/base/platform_thread_types.h"
#include "tests/support/log_capture.h"

namespace rtc {
namespace {

// Counts how often a streamed operand is evaluated, which shows whether a macro skipped its whole
// right-hand side.
int g_side_effects = 0;
int SideEffect() { return ++g_side_effects; }

TEST(LoggingTest, NothingIsBuiltWithoutSinks) {
  // A precondition: a sink left behind by another test would lower the minimum and make the macros
  // below evaluate their operands.
  ASSERT_EQ(LogMessage::GetMinLogSeverity(), LS_NONE);
  g_side_effects = 0;
  RTC_LOG(LS_ERROR) << SideEffect();
  RTC_LOG_TAG(LS_ERROR, "tag") << SideEffect();
  RTC_LOG_ERRNO(LS_ERROR) << SideEffect();
  EXPECT_EQ(g_side_effects, 0);
  // Direct construction does not check and is formatted, then dropped.
  LogMessage(LS_ERROR).stream() << "dropped";
  LogMessage("f.cc", 1, LS_ERROR, std::string("t")).stream() << "dropped";
}

TEST(LoggingTest, MinimumSeverityIsTheLowestThreshold) {
  // Both registration orders must give the same minimum, so it cannot simply be the first or the
  // last threshold added.
  for (bool low_first : {true, false}) {
    SCOPED_TRACE(low_first);
    qx::test::LogCapture low(LS_DEBUG);
    // A LogCapture registers itself on construction; taking it out at once lets the test choose
    // the order below.
    LogMessage::RemoveLogToStream(&low);
    qx::test::LogCapture high(LS_WARNING);
    LogMessage::RemoveLogToStream(&high);
    if (low_first) {
      LogMessage::AddLogToStream(&low, LS_DEBUG);
      LogMessage::AddLogToStream(&high, LS_WARNING);
    } else {
      LogMessage::AddLogToStream(&high, LS_WARNING);
      LogMessage::AddLogToStream(&low, LS_DEBUG);
    }
    EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_DEBUG);
    LogMessage::RemoveLogToStream(&low);
    // Removing the lowest sink must raise the minimum again, which needs a full recomputation over
    // the entries that remain.
    EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_WARNING);
    LogMessage::RemoveLogToStream(&high);
    EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_NONE);
    // The sinks' destructors remove nothing more.
  }
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_NONE);
}

TEST(LoggingTest, RemoveTakesOnlyTheFirstEntryOfASink) {
  qx::test::LogCapture sink(LS_ERROR);
  // The sink now stands in the list twice, first with LS_ERROR from its constructor, then with
  // LS_VERBOSE.
  LogMessage::AddLogToStream(&sink, LS_VERBOSE);
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_VERBOSE);
  RTC_LOG(LS_ERROR) << "twice";
  // LS_ERROR reaches both thresholds, so one statement is delivered once per entry.
  EXPECT_EQ(sink.count(), 2u);
  LogMessage::RemoveLogToStream(&sink);  // the LS_ERROR entry
  // Had the later entry been removed instead, the minimum would be LS_ERROR here.
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_VERBOSE);
  LogMessage::RemoveLogToStream(&sink);
  LogMessage::AddLogToStream(&sink, LS_ERROR);  // for the destructor
}

TEST(LoggingTest, SinkThresholdFiltersLines) {
  qx::test::LogCapture sink(LS_INFO);
  // The first three severities, 0 to 2, lie below the minimum of 3, so these statements build no
  // message.
  RTC_LOG(LS_SENSITIVE) << "s";
  RTC_LOG(LS_VERBOSE) << "v";
  RTC_LOG(LS_DEBUG) << "d";
  RTC_LOG(LS_INFO) << "i";
  RTC_LOG(LS_WARNING) << "w";
  RTC_LOG(LS_ERROR) << "e";
  std::vector<std::string> lines = sink.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 7), "[INFO] ");
  EXPECT_EQ(lines[1].substr(0, 10), "[WARNING] ");
  EXPECT_EQ(lines[2].substr(0, 8), "[ERROR] ");
}

TEST(LoggingTest, PrefixFromFileName) {
  // The first two cases mix both separators in either order: whichever comes last decides. "dir/"
  // keeps the parentheses around an empty name, while a null file drops them altogether.
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"a/b\\c.cc", "[WARNING] (c.cc:12): text\n"},
      {"a\\b/c.cc", "[WARNING] (c.cc:12): text\n"},
      {"/abs/dir/file.cc", "[WARNING] (file.cc:12): text\n"},
      {"plain.cc", "[WARNING] (plain.cc:12): text\n"},
      {"dir/", "[WARNING] (:12): text\n"},
      {nullptr, "[WARNING] text\n"},
  };
  qx::test::LogCapture sink(LS_SENSITIVE);
  for (const Case& c : cases) {
    LogMessage(c.file, 12, LS_WARNING).stream() << "text";
    EXPECT_EQ(sink.last(), c.expected) << (c.file ? c.file : "null");
  }
}

TEST(LoggingTest, ErrorContextSuffix) {
  // Context 3 is neither none nor errno, so it prints the bare code without a system text. With
  // ERRCTX_NONE the code 5 is ignored.
  struct Case {
    int context;
    int code;
    std::string suffix;
  } cases[] = {
      {ERRCTX_ERRNO, 2, std::string(" : [0x00000002] ") + strerror(2) + "\n"},
      {3, 255, " : [0x000000ff]\n"},
      {3, -1, " : [0xffffffff]\n"},
      {ERRCTX_NONE, 5, "\n"},
  };
  qx::test::LogCapture sink(LS_SENSITIVE);
  for (const Case& c : cases) {
    LogMessage("x.cc", 1, LS_ERROR, c.context, c.code).stream() << "open";
    EXPECT_EQ(sink.last(), "[ERROR] (x.cc:1): open" + c.suffix) << c.context << " " << c.code;
  }
  // Set directly before the statement, because the macro reads errno while it builds the message
  // and another call in between could change it.
  errno = 2;
  RTC_LOG_ERRNO(LS_ERROR) << "open";
  EXPECT_NE(sink.last().find("open : [0x00000002] "), std::string::npos) << sink.last();
}

TEST(LoggingTest, TaggedAndBareForms) {
  qx::test::LogCapture sink(LS_SENSITIVE);
  LogMessage("dir/v.cc", 7, LS_INFO, std::string("ve")).stream() << "queue full";
  EXPECT_EQ(sink.last(), "[INFO] (v.cc:7): ve: queue full\n");
  RTC_LOG_TAG(LS_DEBUG, "ac") << 3;
  EXPECT_EQ(sink.last().substr(0, 8), "[DEBUG] ");
  EXPECT_NE(sink.last().find("): ac: 3\n"), std::string::npos);
  LogMessage(LS_VERBOSE).stream() << "bare";
  EXPECT_EQ(sink.last(), "bare\n");
  // A typed variable selects the const char* constructor. The null tag becomes an empty one, whose
  // ": " still follows the prefix, hence "): : untagged".
  const char* no_tag = nullptr;
  RTC_LOG_TAG(LS_INFO, no_tag) << "untagged";
  EXPECT_NE(sink.last().find("): : untagged\n"), std::string::npos) << sink.last();
  // A literal 0 is an error context, not a tag.
  LogMessage("z.cc", 2, LS_INFO, 0).stream() << "zero";
  EXPECT_EQ(sink.last(), "[INFO] (z.cc:2): zero\n");
}

TEST(LoggingTest, ThreadIdsOnceSwitchedOn) {
  qx::test::LogCapture sink(LS_SENSITIVE);
  LogMessage("f.cc", 3, LS_INFO).stream() << "before";
  EXPECT_EQ(sink.last(), "[INFO] (f.cc:3): before\n");
  LogMessage::LogThreads(true);
  // Computed on the thread that logs, since the id in the line is that of the thread constructing
  // the message.
  const std::string ids =
      "[" + std::to_string(getpid()) + ":" + std::to_string(CurrentThreadId()) + "] ";
  LogMessage("f.cc", 3, LS_INFO).stream() << "after";
  std::string after = sink.last();
  LogMessage(LS_INFO).stream() << "bare";
  std::string bare = sink.last();
  // Switched off before the checks, as the flag outlives this test and would alter the prefixes
  // that other tests compare.
  LogMessage::LogThreads(false);
  EXPECT_EQ(after, ids + "[INFO] (f.cc:3): after\n");
  // The bare form carries the thread id alone, without the process id or the severity.
  EXPECT_EQ(bare, "[" + std::to_string(CurrentThreadId()) + "] bare\n");
}

TEST(LoggingTest, StreamsValues) {
  qx::test::LogCapture sink(LS_SENSITIVE);
  int value = 0;
  LogMessage(nullptr, 0, LS_INFO).stream() << true << " " << false << " " << -5 << " " << 7u << " "
                                           << (int64_t{1} << 40) << " " << &value;
  // 1 << 40 is 1099511627776, beyond 32 bits. The address varies from run to run, so the
  // comparison stops after its "0x".
  const std::string expected = "[INFO] 1 0 -5 7 1099511627776 0x";
  EXPECT_EQ(sink.last().substr(0, expected.size()), expected);
}

// A sink that logs from inside OnLogMessage: the lock is recursive, and the nested line arrives
// before the outer delivery returns.
class EchoSink : public LogSink {
 public:
  void OnLogMessage(const std::string& message) override {
    // Stored before the nested statement, so the outer line comes first in the list. The nested
    // text does not contain "outer", which ends the recursion after one level.
    lines.push_back(message);
    if (message.find("outer") != std::string::npos) RTC_LOG(LS_INFO) << "nested";
  }
  std::vector<std::string> lines;
};

TEST(LoggingTest, SinkMayLogFromInsideDelivery) {
  EchoSink sink;
  LogMessage::AddLogToStream(&sink, LS_INFO);
  RTC_LOG(LS_INFO) << "outer";
  LogMessage::RemoveLogToStream(&sink);
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_NE(sink.lines[0].find("outer"), std::string::npos);
  EXPECT_NE(sink.lines[1].find("nested"), std::string::npos);
}

// Invariant: lines of many threads are all delivered, whole.
TEST(LoggingTest, ConcurrentStatementsAndRegistrations) {
  qx::test::LogCapture sink(LS_INFO);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) RTC_LOG(LS_INFO) << "thread " << t << " line " << i;
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 200; ++i) {
      // Each pass adds and removes an entry while other threads deliver. The LS_INFO lines stay
      // below its threshold, and the minimum remains LS_INFO through `sink`.
      qx::test::LogCapture transient(LS_ERROR);
    }
  });
  for (auto& thread : threads) thread.join();
  std::vector<std::string> lines = sink.lines();
  // 4 threads with 500 lines each make 2000; a lost or doubled delivery changes the count.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    ASSERT_EQ(line.back(), '\n');
    ASSERT_NE(line.find(" line "), std::string::npos);
  }
}

TEST(LocationTest, PrintsFunctionAtFileAndLine) {
  EXPECT_EQ(Location().ToString(), "Unknown@Unknown");
  Location here = RTC_FROM_HERE;
  // The TEST macro puts its body into a method called TestBody, and __FUNCTION__ gives that name
  // without its class.
  EXPECT_STREQ(here.function_name(), "TestBody");
  EXPECT_NE(std::string(here.file_and_line()).find("logging_test.cc:"), std::string::npos);
  Location copy = here;
  EXPECT_EQ(copy.ToString(), here.ToString());
  const std::string long_name(400, 'f');
  EXPECT_EQ(Location(long_name.c_str(), "x.cc:1").ToString(), std::string(255, 'f'));
  EXPECT_EQ(Location(nullptr, nullptr).ToString(), "Unknown@Unknown");
}

TEST(SprintfnTest, StoresWhatFits) {
  // Size 7 is the exact fit, six characters and the terminator; size 6 is one short and loses the
  // "f". Size 1 has room for the terminator only.
  struct Case {
    size_t size;
    const char* expected;
    size_t result;
  } cases[] = {{4, "abc", 3}, {7, "abcdef", 6}, {6, "abcde", 5}, {1, "", 0}, {50, "abcdef", 6}};
  for (const Case& c : cases) {
    char buffer[100];
    // The fill makes a write past the given size visible: buffer[c.size] must still be 'Z'
    // afterwards.
    memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(sprintfn(buffer, c.size, "%s", "abcdef"), c.result) << c.size;
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
  }
  char untouched = 'Z';
  EXPECT_EQ(sprintfn(&untouched, 0, "%d", 5), 0u);
  EXPECT_EQ(untouched, 'Z');
}

TEST(LogPrintfTest, LevelsAndNewlines) {
  struct Case {
    int level;
    const char* text;
    const char* expected;  // null: nothing logged
  } cases[] = {
      {1, "v", "[VERBOSE] (logging.cc:683): v\n\n"},
      {2, "d", nullptr},
      {3, "x\n\n\n", "[INFO] (logging.cc:686): x\n\n"},
      {4, "", "[WARNING] (logging.cc:689): \n\n"},
      {5, "e\n", "[ERROR] (logging.cc:692): e\n\n"},
      {0, "z", nullptr},
      {6, "z", nullptr},
  };
  qx::test::LogCapture sink(LS_SENSITIVE);
  for (const Case& c : cases) {
    // The count is needed to prove that nothing was logged, since last() alone would not show it.
    // Level 3 strips all three newlines, then LogPrintf and the destructor add one each.
    const size_t before = sink.count();
    LogPrintf(c.level, "%s", c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(sink.count(), before) << c.level;
    } else {
      ASSERT_EQ(sink.count(), before + 1) << c.level;
      EXPECT_EQ(sink.last(), c.expected);
    }
  }
}

TEST(LogPrintfTest, LongTextIsCut) {
  qx::test::LogCapture sink(LS_SENSITIVE);
  const std::string text(5000, 'a');
  LogPrintf(5, "%s", text.c_str());
  const std::string prefix = "[ERROR] (logging.cc:692): ";
  // The buffer of 4090 bytes keeps 4089 characters and a terminator; the two newlines are added
  // after the cut.
  EXPECT_EQ(sink.last(), prefix + std::string(4089, 'a') + "\n\n");
}

}  // namespace
}  // namespace rtc
