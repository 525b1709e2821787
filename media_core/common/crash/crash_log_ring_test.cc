/*
 * Feeds lines to a ring and compares the text WriteTo gives back, for an empty ring, a wrapped one
 * and an overlong line.
 */
#include "media_core/common/crash/crash_log_ring.h"

#include <string>

#include "gtest/gtest.h"

namespace crash {
namespace {

std::string Read(const CrashLogRing& ring) {
  CrashText text(-1);
  ring.WriteTo(&text);
  return text.c_str();
}

TEST(CrashLogRingTest, KeepsTheLastLinesOldestFirst) {
  auto ring = std::make_unique<CrashLogRing>();
  EXPECT_EQ(Read(*ring), "");
  ring->OnLogMessage("one\n");
  ring->OnLogMessage("two\n");
  EXPECT_EQ(Read(*ring), "  one\n  two\n");
  for (int i = 0; i < 40; ++i) ring->OnLogMessage("line " + std::to_string(i) + "\n");
  const std::string text = Read(*ring);
  EXPECT_EQ(text.find("two"), std::string::npos);
  EXPECT_EQ(text.find("line 7\n"), std::string::npos);
  EXPECT_EQ(text.find("  line 8\n"), 0u) << text;
  EXPECT_NE(text.find("  line 39\n"), std::string::npos);
}

TEST(CrashLogRingTest, ALongLineKeepsItsStart) {
  auto ring = std::make_unique<CrashLogRing>();
  ring->OnLogMessage("start" + std::string(1000, 'x') + "\n");
  const std::string text = Read(*ring);
  // Two blanks, 319 kept bytes and the newline WriteTo adds make 322.
  EXPECT_EQ(text.size(), 2u + (CrashLogRing::kLineBytes - 1) + 1u);
  EXPECT_EQ(text.substr(0, 7), "  start");
}

}  // namespace
}  // namespace crash
