#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/packet_loss_stats.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(PacketLossStatsTest, RunsAndSingleLosses) {
  PacketLossStats stats;
  for (uint16_t seq : {10, 11, 12, 20}) stats.AddLostPacket(seq);
  EXPECT_EQ(stats.GetSingleLossCount(), 1);
  EXPECT_EQ(stats.GetMultipleLossEventCount(), 1);
  EXPECT_EQ(stats.GetMultipleLossPacketCount(), 3);
}

TEST(PacketLossStatsTest, RunAcrossTheWrapCountsOnceAndPruningKeepsTheTotals) {
  PacketLossStats stats;
  for (uint16_t seq : {65534, 65535, 0, 1}) stats.AddLostPacket(seq);
  EXPECT_EQ(stats.GetMultipleLossEventCount(), 1);
  EXPECT_EQ(stats.GetMultipleLossPacketCount(), 4);
  // 120 isolated losses force pruning; every one is still counted once.
  for (int i = 0; i < 120; ++i) stats.AddLostPacket(static_cast<uint16_t>(10 + 2 * i));
  EXPECT_EQ(stats.GetSingleLossCount(), 120);
  EXPECT_EQ(stats.GetMultipleLossEventCount(), 1);
  EXPECT_EQ(stats.GetMultipleLossPacketCount(), 4);
}

}  // namespace
}  // namespace mrtc_qos
