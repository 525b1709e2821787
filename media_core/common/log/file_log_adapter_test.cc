#include "media_core/common/log/file_log_adapter.h"

#include <gtest/gtest.h>

namespace {

TEST(FileLogAdapterTest, MapFileLogLevel) {
  const int expected[] = {0, 0, 1, 2, 3, 4, 5, 6, 0};  // levels 0..8
  for (int level = 0; level <= 8; ++level) EXPECT_EQ(MapFileLogLevel(level), expected[level]);
  EXPECT_EQ(MapFileLogLevel(-3), 0);
}

TEST(FileLogAdapterTest, SubDirectories) {
  EXPECT_STREQ(LogSubDirForType(2), "Oxu_QEL_Log/");
  EXPECT_STREQ(LogSubDirForType(3), "Dunmorel/");
  EXPECT_STREQ(LogSubDirForType(1), "");
  EXPECT_EQ(CleanupLogDirectory(2, "/sd/", 14), "/sd/Oxu_QEL_Log/");
  EXPECT_EQ(CleanupLogDirectory(3, "", 14), "");
}

TEST(FileLogAdapterTest, SwitchOnSetLevelSwitchOff) {
  struct Case {
    const char* directory;
    const char* stored;
  } cases[] = {{"/sdcard/logs", "/sdcard/logs/"}, {"/sdcard/logs/", "/sdcard/logs/"}};
  for (const Case& c : cases) {
    LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
    ASSERT_EQ(*slot, nullptr);
    ASSERT_TRUE(CreateFileLogAdapter(slot, c.directory, 4, 1024));
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ((*slot)->directory(), c.stored);
    EXPECT_EQ((*slot)->kind(), 2);
    EXPECT_EQ((*slot)->name(), "");
    EXPECT_EQ((*slot)->level(), 3);
    EXPECT_EQ((*slot)->size_limit_kb(), 1024);
    EXPECT_TRUE((*slot)->initialized());
    SetFileLogLevel(slot, 6);
    EXPECT_EQ((*slot)->level(), 5);
    DestroyFileLogAdapter(slot);
    EXPECT_EQ(*slot, nullptr);
    DestroyFileLogAdapter(slot);  // nothing left: no effect
    SetFileLogLevel(slot, 6);
  }
}

TEST(FileLogAdapterTest, SecondSwitchOnReplacesTheAdapter) {
  LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
  ASSERT_TRUE(CreateFileLogAdapter(slot, "/a", 4, 1));
  ASSERT_TRUE(CreateFileLogAdapter(slot, "/b", 5, 2));  // LeakSanitizer sees a lost first one
  EXPECT_EQ((*slot)->directory(), "/b/");
  DestroyFileLogAdapter(slot);
}

TEST(FileLogAdapterTest, RefusedInputs) {
  LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
  EXPECT_FALSE(CreateFileLogAdapter(slot, nullptr, 4, 1));
  EXPECT_FALSE(CreateFileLogAdapter(nullptr, "/a", 4, 1));
  EXPECT_EQ(*slot, nullptr);
  LogAdapter::LogAdapterImpl* adapter = nullptr;
  EXPECT_EQ(CreateLogAdapter(2, "", "", 3, 1, &adapter), 1);
  EXPECT_EQ(adapter, nullptr);
  EXPECT_EQ(CreateLogAdapter(3, "/x/", "crash", 3, 1, &adapter), 0);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->name(), "crash");
  DestroyLogAdapter(adapter);
  DestroyLogAdapter(nullptr);
}

}  // namespace
