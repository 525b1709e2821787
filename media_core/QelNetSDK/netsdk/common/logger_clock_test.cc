/*
 * Checks the logger's level filter and header layout, and the clock's NTP, interval and bitrate
 * arithmetic. The logger tests work on the process-wide NetSdkLogger, so what one sets would leak
 * into the next; Capture installs itself as the sink and puts the settings back when it goes out
 * of scope. The clock tests use fixed inputs, apart from one comparison with the live system time.
 */
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/clock.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace {

struct Line {
  int32_t level;
  std::string text;
};

class Capture {
 public:
  explicit Capture(int32_t min) { NetSdkLogger::Instance().SetParam(this, &Capture::OnLine, min); }
  // The logger outlives this object, so the sink pointer is cleared before the members it writes
  // to are destroyed. Minimum level 1 is restored for the next test.
  ~Capture() { NetSdkLogger::Instance().SetParam(nullptr, nullptr, 1); }
  // Returns a copy made under the lock, so a test can inspect it while further lines arrive.
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  // Static because the logger takes a plain function plus a context pointer; `self` is the Capture
  // passed to SetParam. The text is copied into a string, so it need not outlive the call.
  static void OnLine(void* self, int32_t level, const char* text) {
    Capture* capture = static_cast<Capture*>(self);
    std::lock_guard<std::mutex> hold(capture->mutex_);
    capture->lines_.push_back({level, text});
  }
  std::mutex mutex_;
  std::vector<Line> lines_;
};

TEST(NetSdkLoggerTest, MinimumLevelFiltersAtTheCallSite) {
  Capture capture(3);
  // Info is level 2, below the minimum of 3, so only the error (4) and the warning (3) arrive, in
  // call order.
  NETSDK_INFO("filtered %d", 1);
  NETSDK_ERROR("kept %d", 2);
  NETSDK_WARN("also kept");
  std::vector<Line> lines = capture.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(4, lines[0].level);
  EXPECT_NE(std::string::npos, lines[0].text.find("[ERROR]<NETSDK>[logger_clock_test.cc->"));
  // Only the tail is compared, since the header before it holds a changing time.
  EXPECT_EQ("kept 2", lines[0].text.substr(lines[0].text.size() - 6));
  EXPECT_EQ(3, lines[1].level);
}

TEST(NetSdkLoggerTest, OutOfRangeMinimumKeepsThePreviousAndMinusOneSilences) {
  Capture capture(4);
  // Neither 5 nor -2 is accepted as a minimum, so 4 stays in force: level 3 remains off and 4 on.
  // The null callback does not matter here, as only IsEnabled is queried.
  NetSdkLogger::Instance().SetParam(&capture, nullptr, 5);
  EXPECT_FALSE(NetSdkLogger::Instance().IsEnabled(3));
  NetSdkLogger::Instance().SetParam(&capture, nullptr, -2);
  EXPECT_FALSE(NetSdkLogger::Instance().IsEnabled(3));
  EXPECT_TRUE(NetSdkLogger::Instance().IsEnabled(4));
  NetSdkLogger::Instance().SetParam(&capture, nullptr, -1);
  for (int level = 0; level <= 5; ++level) EXPECT_FALSE(NetSdkLogger::Instance().IsEnabled(level));
  NetSdkLogger::Instance().SetParam(nullptr, nullptr, 1);
  EXPECT_TRUE(NetSdkLogger::Instance().IsEnabled(1));
  // Being above the minimum is not enough: 6 lies outside the level range and stays disabled.
  EXPECT_FALSE(NetSdkLogger::Instance().IsEnabled(5));
}

TEST(NetSdkLoggerTest, HeaderFormsWithAndWithoutTag) {
  const std::string tagged = NetSdkLogger::Header("a/b/c.cc", 12, "Fn", 2, "req");
  // Covers the fallbacks: a path without a slash is kept whole, level 0 prints an empty name, and
  // an empty tag drops its brackets.
  const std::string plain = NetSdkLogger::Header("noslash.cc", 7, "Fn", 0, "");
  // "[YYYY-MM-DD hh:mm:ss.mmm]" then the rest.
  ASSERT_GT(tagged.size(), 25u);
  EXPECT_EQ('[', tagged[0]);
  EXPECT_EQ('.', tagged[20]);
  // The time stamp fills indexes 0 to 24, with its closing bracket at 24. Comparing from there
  // leaves out the digits that vary.
  EXPECT_EQ("][INFO]<NETSDK>[req][c.cc->Fn:12] ", tagged.substr(24));
  EXPECT_EQ("][]<NETSDK>[noslash.cc->Fn:7] ", plain.substr(24));
  std::ostringstream stream = NetSdkLogger::Instance().LogStream("x/y.cc", 3, "G", 3);
  EXPECT_EQ("][WARN]<NETSDK>[y.cc->G:3] ", stream.str().substr(24));
}

TEST(ClockTest, NtpOfWallTime) {
  struct Case {
    int64_t seconds, micros;
    uint32_t ntp_seconds, fractions;
    int64_t ntp_ms;
  };
  // Fractions are parts of 2^32: half a second is 2147483648 and a quarter is 1073741824. Both are
  // exact in a double, so strict equality holds.
  const Case cases[] = {
      {0, 500000, 2208988800u, 2147483648u, 2208988800500LL},
      {0, 0, 2208988800u, 0u, 2208988800000LL},
      {1, 1000000, 2208988802u, 0u, 2208988802000LL},  // a full second of micros carries
      {100, 250000, 2208988900u, 1073741824u, 2208988900250LL},
  };
  for (const Case& c : cases) {
    const oxunet::NtpTime ntp = oxunet::NtpFromWallTime({c.seconds, c.micros});
    EXPECT_EQ(c.ntp_seconds, ntp.seconds);
    EXPECT_EQ(c.fractions, ntp.fractions);
    EXPECT_EQ(c.ntp_ms, oxunet::NtpMsFromWallTime({c.seconds, c.micros}));
  }
  const oxunet::UnixRealTimeClock* clock = oxunet::UnixRealTimeClock::Instance();
  const mrtc::NtpTime now = clock->CurrentNtpTime();
  // Needs a host clock set later than Unix second 1700000000.
  EXPECT_GT(now.seconds(), 2208988800u + 1700000000u);
  // The two values come from separate clock readings, so they may differ by up to 1000 ms.
  // Subtracting the epoch offset brings the NTP side back to Unix time.
  EXPECT_NEAR(static_cast<double>(clock->WallTimeInMicroseconds() / 1000),
              static_cast<double>(now.ToMs() - 2208988800000LL), 1000.0);
  EXPECT_EQ(0, clock->TimeInMilliseconds());
}

TEST(ClockTest, CompactNtpRttToMs) {
  EXPECT_EQ(1000, CompactNtpRttToMs(0x10000));
  EXPECT_EQ(1, CompactNtpRttToMs(0x80000001u));
  EXPECT_EQ(1, CompactNtpRttToMs(33));
  EXPECT_EQ(1, CompactNtpRttToMs(32));
  EXPECT_EQ(500, CompactNtpRttToMs(0x8000));
  // The largest interval still converted: 32768 seconds. One unit more, tested above, falls back
  // to 1.
  EXPECT_EQ(32768000, CompactNtpRttToMs(0x80000000u));
}

TEST(ClockTest, LayerBitrateKeepsTheSumAndRefusesOverflow) {
  oxunet::TargetBitrateAllocation allocation;
  EXPECT_TRUE(oxunet::SetLayerBitrate(&allocation, 0, 0, 1000));
  EXPECT_TRUE(oxunet::SetLayerBitrate(&allocation, 4, 3, 2000));
  // Overwrites the first layer, so the sum drops from 3000 to 2500 instead of growing to 3500.
  EXPECT_TRUE(oxunet::SetLayerBitrate(&allocation, 0, 0, 500));
  EXPECT_EQ(2500u, allocation.sum_bps);
  // 2500 + 4294967295 does not fit in 32 bits; the next two checks prove that neither the sum nor
  // the layer changed.
  EXPECT_FALSE(oxunet::SetLayerBitrate(&allocation, 1, 0, 0xFFFFFFFFu));
  EXPECT_EQ(2500u, allocation.sum_bps);
  EXPECT_EQ(0u, allocation.bitrates[1][0]);
  // 5 and 4 are the first spatial and temporal indexes past the end of the table.
  EXPECT_FALSE(oxunet::SetLayerBitrate(&allocation, 5, 0, 1));
  EXPECT_FALSE(oxunet::SetLayerBitrate(&allocation, 0, 4, 1));
}

}  // namespace
