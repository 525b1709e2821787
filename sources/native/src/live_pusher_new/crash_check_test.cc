#include "sources/native/src/live_pusher_new/crash_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"

namespace engine {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(CrashCheckTest, AnnouncesEachReportOnceAndMarksIt) {
  qx::test::TempDir temp("qx_crash");
  const std::string dir = temp.path();
  ASSERT_FALSE(dir.empty());
  const std::string sub = dir + "/session1";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  for (const char* name : {"Crash_a_s1_b_t1.log", "Crash_a_s2_b_t2.log", "Crash_a_b_c.log",
                           "Crash_reported.log", "other.log", "Crash_a_s3_b_t3.txt"}) {
    std::ofstream(sub + "/" + name) << "report";
  }
  std::vector<std::pair<std::string, std::string>> seen;
  auto record = [&seen](const std::string& session, const std::string& time) {
    seen.emplace_back(session, time);
  };
  EXPECT_EQ(ReportCrashFiles(dir, record), 2);
  ASSERT_EQ(seen.size(), 2u);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen[0], std::make_pair(std::string("s1"), std::string("t1")));
  EXPECT_EQ(seen[1], std::make_pair(std::string("s2"), std::string("t2")));
  EXPECT_TRUE(Exists(sub + "/VorelLivePusher_crash_reported.dmp"));
  EXPECT_FALSE(Exists(sub + "/Crash_a_s1_b_t1.log"));
  EXPECT_TRUE(Exists(sub + "/Crash_a_b_c.log"));  // four fields: left alone
  seen.clear();
  EXPECT_EQ(ReportCrashFiles(dir, record), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ReportCrashFiles(dir + "/missing", record), 0);
}

}  // namespace
}  // namespace engine
