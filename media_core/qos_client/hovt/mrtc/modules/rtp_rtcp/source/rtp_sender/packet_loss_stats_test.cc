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

// A run far longer than the buffer (a NACK naming a thousand numbers, also across the wrap) is
// counted in pieces as it grows, without losing a packet: it is not kept whole in the buffer.
TEST(PacketLossStatsTest, ALongRunIsCountedWhole) {
  for (const uint16_t first : {uint16_t{100}, uint16_t{65000}}) {
    PacketLossStats stats;
    for (int i = 0; i < 1088; ++i) stats.AddLostPacket(static_cast<uint16_t>(first + i));
    EXPECT_EQ(stats.GetSingleLossCount(), 0) << first;
    EXPECT_EQ(stats.GetMultipleLossPacketCount(), 1088) << first;
    EXPECT_GE(stats.GetMultipleLossEventCount(), 1) << first;
    // Losses after it are still told apart.
    stats.AddLostPacket(static_cast<uint16_t>(first + 2000));
    EXPECT_EQ(stats.GetSingleLossCount(), 1) << first;
  }
}

}  // namespace
}  // namespace mrtc_qos
