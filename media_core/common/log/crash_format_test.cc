/*
 * Tests the crash formatter, kind names, random ids and the directory check. The formatter depends
 * on process-wide switches, so its test records hook calls and Android log lines in two global
 * vectors through plain function pointers, and removes each hook after use. The directory test
 * works inside a temporary directory.
 */
#include "media_core/common/log/crash_format.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"

namespace {

std::vector<std::string> g_hook_texts;
int RecordingHook(int level, const char* tag, const char* file, int line, const char* text) {
  g_hook_texts.push_back(std::to_string(level) + "|" + tag + "|" + file + "|" +
                         std::to_string(line) + "|" + text);
  // Unlike the 6 characters of "sig 11", so the returned value shows that the hook's result was
  // passed through.
  return 77;
}

std::vector<std::string> g_logcat;
void LogcatHook(int prio, const char* tag, const char* text) {
  g_logcat.push_back(std::to_string(prio) + "|" + tag + "|" + text);
}

// Runs again in the same process (repeated, shuffled): the recorded lines start empty and the
// logcat switch is turned off again at the end.
TEST(FormatLogMessageTest, LengthHookAndLogcat) {
  g_hook_texts.clear();
  g_logcat.clear();
  EXPECT_EQ(FormatLogMessage(4, "crash", "c.cc", 9, "%s-%d", "ab", 12), 5);
  // vsnprintf reports 3000 for this text; the result is cut to what the 2048-byte buffer holds
  // besides the NUL.
  const std::string long_text(3000, 'q');
  EXPECT_EQ(FormatLogMessage(4, "crash", "c.cc", 9, "%s", long_text.c_str()), 2047);

  SetCrashLogHook(&RecordingHook);
  EXPECT_EQ(FormatLogMessage(6, "crash", "c.cc", 9, "sig %d", 11), 77);
  SetCrashLogHook(nullptr);
  ASSERT_EQ(g_hook_texts.size(), 1u);
  EXPECT_EQ(g_hook_texts[0], "6|crash|c.cc|9|sig 11");

  qx_host_set_log_hook(&LogcatHook);
  FormatLogMessage(4, "crash", "c.cc", 9, "before");
  EnableCrashLogcat();
  FormatLogMessage(4, "crash", "c.cc", 9, "after");
  qx_host_set_log_hook(nullptr);
  DisableCrashLogcatForTest();
  // The line "before" was formatted while the switch was off and so did not reach the log.
  ASSERT_EQ(g_logcat.size(), 1u);
  EXPECT_EQ(g_logcat[0], std::to_string(ANDROID_LOG_INFO) + "|crash| (c.cc:9): after");
}

TEST(CrashKindNameTest, Names) {
  const char* expected[] = {"Signal", "Exception", "MemoryError", "Terminate", "Unknown"};
  // Kind 4 is the first one past the named kinds and takes the default branch, as does -1 below.
  for (int kind = 0; kind < 5; ++kind) EXPECT_EQ(CrashKindName(kind), expected[kind]);
  EXPECT_EQ(CrashKindName(-1), "Unknown");
}

TEST(MakeRandomIdTest, CharactersOfTheAlphabet) {
  int object = 0;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string first = MakeRandomId(&object, 8);
  const std::string second = MakeRandomId(&object, 8);
  for (const std::string& id : {first, second}) {
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of(alphabet), std::string::npos) << id;
  }
  // Both counters in MakeRandomId moved on during the first call, so the same object does not
  // simply repeat its id within the same second.
  EXPECT_NE(first, second);
  EXPECT_EQ(MakeRandomId(&object, 0), "");
}

TEST(EnsureDirectoryTest, ExistingCreatedAndRefused) {
  qx::test::TempDir temp("qx_ensure_dir");
  const std::string dir = temp.path();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(EnsureDirectory(dir.c_str()));
  const std::string child = dir + "/child";
  EXPECT_TRUE(EnsureDirectory(child.c_str()));
  struct stat st;
  ASSERT_EQ(stat(child.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(EnsureDirectory((dir + "/a/b").c_str()));  // one level only
  // stat() succeeds on a plain file, so the refusal comes from the S_ISDIR check.
  const std::string file = dir + "/file";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_FALSE(EnsureDirectory(file.c_str()));
  EXPECT_FALSE(EnsureDirectory(nullptr));
  EXPECT_FALSE(EnsureDirectory(""));
}

}  // namespace
