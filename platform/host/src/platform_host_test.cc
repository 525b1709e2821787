/*
 * Checks the host's log and system property calls from the outside. The log tests point g_lines at
 * a local vector, install Capture as the hook, log, then detach both before they look at the
 * captured lines. They count on QX_ANDROID_LOG_LEVEL leaving the threshold at INFO. The property
 * test changes the process-wide table and resets it near its end.
 */
#include <android/log.h>
#include <sys/system_properties.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<std::string>* g_lines = nullptr;

void Capture(int prio, const char* tag, const char* text) {
  if (g_lines != nullptr) {
    g_lines->push_back(std::to_string(prio) + "|" + tag + "|" + text);
  }
}

TEST(AndroidLogTest, FormatsAndFiltersByPriority) {
  std::vector<std::string> lines;
  g_lines = &lines;
  qx_host_set_log_hook(&Capture);
  EXPECT_GT(__android_log_print(ANDROID_LOG_ERROR, "tag", "value %d", 7), 0);
  // Debug is below the default INFO threshold.
  EXPECT_LT(__android_log_print(ANDROID_LOG_DEBUG, "tag", "hidden"), 0);
  EXPECT_GT(__android_log_write(ANDROID_LOG_WARN, nullptr, nullptr), 0);
  // Detached before the ASSERT, which returns from the test on failure and would leave g_lines
  // pointing at a dead vector.
  qx_host_set_log_hook(nullptr);
  g_lines = nullptr;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "6|tag|value 7");
  EXPECT_EQ(lines[1], "5||");
}

TEST(AndroidLogTest, ALevelSetInTheProcessSilencesAndRestores) {
  std::vector<std::string> lines;
  g_lines = &lines;
  qx_host_set_log_hook(&Capture);
  // SILENT is 8 and FATAL is 7, so no priority passes; __android_log_write also refuses SILENT
  // itself.
  qx_host_set_log_level(ANDROID_LOG_SILENT);
  EXPECT_LT(__android_log_print(ANDROID_LOG_FATAL, "tag", "silenced"), 0);
  qx_host_set_log_level(ANDROID_LOG_DEBUG);
  EXPECT_GT(__android_log_print(ANDROID_LOG_DEBUG, "tag", "debug"), 0);
  // A negative level drops the override, and DEBUG (3) is below INFO (4) again.
  qx_host_set_log_level(-1);
  EXPECT_LT(__android_log_print(ANDROID_LOG_DEBUG, "tag", "hidden again"), 0);
  qx_host_set_log_hook(nullptr);
  g_lines = nullptr;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "3|tag|debug");
}

TEST(AndroidLogTest, LongTextIsCutNotOverflowed) {
  std::string text(5000, 'x');
  std::vector<std::string> lines;
  g_lines = &lines;
  qx_host_set_log_hook(&Capture);
  __android_log_print(ANDROID_LOG_INFO, "t", "%s", text.c_str());
  qx_host_set_log_hook(nullptr);
  g_lines = nullptr;
  ASSERT_EQ(lines.size(), 1u);
  // The 1024-byte buffer keeps 1023 characters and the terminator; with the 4 of the prefix that
  // makes 1027.
  EXPECT_EQ(lines[0].size(), std::string("4|t|").size() + 1023);
}

TEST(SystemPropertiesTest, TableAnswersAndTestsCanChangeIt) {
  char value[PROP_VALUE_MAX];
  EXPECT_GT(__system_property_get("ro.build.version.sdk", value), 0);
  EXPECT_EQ(__system_property_get("no.such.property", value), 0);
  EXPECT_STREQ(value, "");

  qx_host_set_system_property("ro.product.model", "Pixel");
  EXPECT_EQ(__system_property_get("ro.product.model", value), 5);
  EXPECT_STREQ(value, "Pixel");

  // Values are cut to what a property can hold, with the terminator.
  qx_host_set_system_property("ro.hardware", std::string(200, 'h').c_str());
  EXPECT_EQ(__system_property_get("ro.hardware", value), PROP_VALUE_MAX - 1);

  // Null erases the entry, so the lookup reports length 0.
  qx_host_set_system_property("ro.product.model", nullptr);
  EXPECT_EQ(__system_property_get("ro.product.model", value), 0);
  qx_host_reset_system_properties();
  EXPECT_EQ(__system_property_get("ro.hardware", value), 6);
  EXPECT_STREQ(value, "qxhost");
}

}  // namespace
