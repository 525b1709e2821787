#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"

namespace oxunet {
namespace {

TEST(TimeCostTest, LogsAtThresholdZeroOrWhenSlow) {
  engine_test::LogCapture log;
  { TimeCost quick("cb cost for quick", 10); }
  { TimeCost always("cb cost for always", 0); }
  {
    TimeCost slow("cb cost for slow", 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_FALSE(log.Has("cb cost for quick"));
  EXPECT_TRUE(log.Has("cb cost for always="));
  const std::string text = log.Text();
  const size_t at = text.find("cb cost for slow=");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GE(std::stoi(text.substr(at + 17)), 40);
}

}  // namespace
}  // namespace oxunet
