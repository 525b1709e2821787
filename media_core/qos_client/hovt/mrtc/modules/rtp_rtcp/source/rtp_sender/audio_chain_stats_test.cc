#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/audio_chain_stats.h"

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace {

TEST(AudioChainStatsTest, PeriodsReportDelaysOfTheFramesSentInThem) {
  mrtc::SimulatedClock clock(100000000);
  AudioChainStats stats(&clock);
  int max, min, avg;
  uint32_t ssrc;
  // The first packet after a reset only starts the period.
  stats.RecordFrameTime(100, clock.TimeInMilliseconds() - 5);
  stats.OnPacketSent(100, clock.TimeInMilliseconds(), 7);
  stats.GetDelayStats(&max, &min, &avg, &ssrc);
  EXPECT_EQ(min, -1);
  EXPECT_EQ(ssrc, 0u);
  // Recorded before the offset is added: the offset moves it.
  for (int i = 0; i < 3; ++i) {
    const uint32_t ts = 1000 + i * 960;
    stats.RecordFrameTime(ts, clock.TimeInMilliseconds());
    stats.ApplyTimestampOffset(50000, ts);
    clock.AdvanceTimeMilliseconds(10 + 10 * i);
    stats.OnPacketSent(ts + 50000, clock.TimeInMilliseconds(), 7);
  }
  stats.OnPacketSent(999999, clock.TimeInMilliseconds(), 7);  // never recorded: nothing
  clock.AdvanceTimeMilliseconds(1000);
  stats.RecordFrameTime(9, clock.TimeInMilliseconds() - 40);
  stats.OnPacketSent(9, clock.TimeInMilliseconds(), 7);
  stats.GetDelayStats(&max, &min, &avg, &ssrc);
  EXPECT_EQ(ssrc, 7u);
  EXPECT_EQ(min, 5);  // the starting packet's delay counts in this period
  EXPECT_EQ(max, 40);
  EXPECT_EQ(avg, (5 + 10 + 20 + 30 + 40) / 5);
  stats.Reset();
  stats.GetDelayStats(&max, &min, &avg, &ssrc);
  EXPECT_EQ(min, -1);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(avg, 0);
}

}  // namespace
}  // namespace mrtc_qos
