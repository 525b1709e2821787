/*
 * Drives the file-log switch from outside, through real directories, and reads the written files
 * back to see which lines arrived. Most cases follow one path: switch on through the slot, log
 * through the funnel, switch off, then look at the text. The slot, the funnel's sinks and its
 * thread-id setting belong to the whole process, so a case that switches logging on has to destroy
 * its adapter and turn thread ids off before the next one starts.
 */
#include "media_core/common/log/file_log_adapter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "media_core/common/log/logging.h"
#include "media_core/common/log/rotating_log_file.h"
#include "tests/support/media_tools.h"

namespace {

// Joins the log files in the order List gives them. Names are appended straight to `dir`, so it
// must end in "/".
std::string FilesText(const std::string& dir) {
  std::string all;
  for (const std::string& name : rtc::RotatingLogFile::List(dir)) {
    std::ifstream in(dir + name);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(FileLogAdapterTest, MapFileLogLevel) {
  // The index is the SDK level: 4 gives 3, while 0 and 8 lie outside 1..7 and give 0, the same as
  // level 1.
  const int expected[] = {0, 0, 1, 2, 3, 4, 5, 6, 0};  // levels 0..8
  for (int level = 0; level <= 8; ++level) EXPECT_EQ(MapFileLogLevel(level), expected[level]);
  EXPECT_EQ(MapFileLogLevel(-3), 0);
}

TEST(FileLogAdapterTest, SubDirectories) {
  EXPECT_STREQ(LogSubDirForType(2), "Oxu_QEL_Log/");
  EXPECT_STREQ(LogSubDirForType(3), "Dunmorel/");
  EXPECT_STREQ(LogSubDirForType(1), "");
  EXPECT_EQ(CleanupLogDirectory(2, "/qx_none/", 14), "/qx_none/Oxu_QEL_Log/");
  EXPECT_EQ(CleanupLogDirectory(3, "", 14), "");
}

TEST(FileLogAdapterTest, CleanupRemovesOnlyOldLogFiles) {
  qx::test::TempDir temp("qx_log_cleanup");
  const std::string sub = temp.path() + "/Oxu_QEL_Log/";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const char* old_log = "live_pusher_20200101-000000-000-00.log";
  const char* new_log = "live_pusher_20270101-000000-000-00.log";
  const char* other = "notes.txt";
  // Each stream is a temporary that closes at the end of its statement, so no late write can renew
  // the times set below.
  for (const char* name : {old_log, new_log, other}) std::ofstream(sub + name) << "x";
  // 20 days ago for the old log and the foreign file.
  const time_t old_time = time(nullptr) - 20 * 24 * 3600;
  for (const char* name : {old_log, other}) {
    // The first entry is the access time, the second the modification time; 20 days lies past the
    // 14-day limit.
    struct timespec times[2] = {{old_time, 0}, {old_time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (sub + name).c_str(), times, 0), 0);
  }
  // The directory is passed without a trailing "/", yet the returned path has the separator.
  EXPECT_EQ(CleanupLogDirectory(2, temp.path(), 14), sub);
  EXPECT_NE(access((sub + old_log).c_str(), F_OK), 0);
  EXPECT_EQ(access((sub + new_log).c_str(), F_OK), 0);
  EXPECT_EQ(access((sub + other).c_str(), F_OK), 0);
}

// Switched on, the adapter writes the funnel's lines at its level into the kind's subdirectory;
// a new level applies to the next line; switched off, what was logged is in the file.
TEST(FileLogAdapterTest, SwitchOnWritesTheFunnelsLinesAtItsLevel) {
  qx::test::TempDir temp("qx_log_adapter");
  // Both spellings must lead to the same directory. The second round therefore also reads the
  // first round's files, and `mark` contains the spelling so that old lines cannot satisfy the new
  // checks.
  for (const std::string& given : {temp.path(), temp.path() + "/"}) {
    LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
    ASSERT_EQ(*slot, nullptr);
    ASSERT_TRUE(CreateFileLogAdapter(slot, given.c_str(), 4, 64));  // SDK INFO
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ((*slot)->directory(), temp.path() + "/");
    EXPECT_EQ((*slot)->kind(), 2);
    EXPECT_EQ((*slot)->name(), "");
    EXPECT_EQ((*slot)->level(), 3);
    EXPECT_EQ((*slot)->size_limit_kb(), 64);
    EXPECT_TRUE((*slot)->initialized());
    const std::string dir = (*slot)->FileDirectory();
    EXPECT_EQ(dir, temp.path() + "/Oxu_QEL_Log/");
    const std::string mark = "mark " + given;
    RTC_LOG(LS_DEBUG) << mark << " debug before";
    RTC_LOG(LS_INFO) << mark << " info";
    // The change sits between two debug lines: at level 3 the first is refused, at level 2 the
    // second passes.
    SetFileLogLevel(slot, 3);  // SDK DEBUG
    EXPECT_EQ((*slot)->level(), 2);
    RTC_LOG(LS_DEBUG) << mark << " debug after";
    rtc::LogMessage(__FILE__, __LINE__, rtc::LS_SENSITIVE).stream() << mark << " secret";
    // Reading has to wait for this: stopping the sink drains its queue and joins the writer,
    // whereas an earlier read could miss queued lines.
    DestroyFileLogAdapter(slot);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_NONE);
    const std::string text = FilesText(dir);
    EXPECT_EQ(text.find(mark + " debug before"), std::string::npos) << text;
    EXPECT_NE(text.find("[INFO] (file_log_adapter_test.cc:"), std::string::npos) << text;
    EXPECT_NE(text.find(mark + " info"), std::string::npos) << text;
    EXPECT_NE(text.find(mark + " debug after"), std::string::npos) << text;
    // SENSITIVE lines never reach a file, whatever the level.
    EXPECT_EQ(text.find(mark + " secret"), std::string::npos) << text;
    // Lines carry the process and thread ids once file logging is on.
    EXPECT_NE(text.find("[" + std::to_string(getpid()) + ":"), std::string::npos) << text;
    DestroyFileLogAdapter(slot);  // nothing left: no effect
    SetFileLogLevel(slot, 6);
  }
  rtc::LogMessage::LogThreads(false);
}

TEST(FileLogAdapterTest, SecondSwitchOnReplacesTheAdapter) {
  qx::test::TempDir a("qx_log_a");
  qx::test::TempDir b("qx_log_b");
  LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
  ASSERT_TRUE(CreateFileLogAdapter(slot, a.path().c_str(), 4, 1));
  ASSERT_TRUE(CreateFileLogAdapter(slot, b.path().c_str(), 5, 2));  // LeakSanitizer sees a lost one
  EXPECT_EQ((*slot)->directory(), b.path() + "/");
  // SDK levels 4 and 5 become 3 and 4, so a warning that passes b's threshold would pass a's too;
  // its absence from a shows the first adapter left the funnel.
  RTC_LOG(LS_WARNING) << "only in b";
  DestroyFileLogAdapter(slot);
  EXPECT_EQ(FilesText(a.path() + "/Oxu_QEL_Log/").find("only in b"), std::string::npos);
  EXPECT_NE(FilesText(b.path() + "/Oxu_QEL_Log/").find("only in b"), std::string::npos);
  rtc::LogMessage::LogThreads(false);
}

TEST(FileLogAdapterTest, RefusedInputs) {
  LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
  EXPECT_FALSE(CreateFileLogAdapter(slot, nullptr, 4, 1));
  EXPECT_FALSE(CreateFileLogAdapter(slot, "", 4, 1));
  EXPECT_FALSE(CreateFileLogAdapter(nullptr, "/a", 4, 1));
  // A directory that cannot be made: no adapter, nothing joins the funnel.
  EXPECT_FALSE(CreateFileLogAdapter(slot, "/proc/qx_no_dir/sub", 4, 1));
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_NONE);
  LogAdapter::LogAdapterImpl* adapter = nullptr;
  EXPECT_EQ(CreateLogAdapter(2, "", "", 3, 1, &adapter), 1);
  EXPECT_EQ(adapter, nullptr);
  qx::test::TempDir temp("qx_log_refused");
  // This adapter never enters the slot, so the caller owns it and must destroy it. Its directory
  // comes without a "/", which FileDirectory still supplies.
  EXPECT_EQ(CreateLogAdapter(3, temp.path(), "crash", 3, 1, &adapter), 0);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->name(), "crash");
  EXPECT_EQ(adapter->FileDirectory(), temp.path() + "/Dunmorel/");
  DestroyLogAdapter(adapter);
  DestroyLogAdapter(nullptr);
  rtc::LogMessage::LogThreads(false);
}

}  // namespace
