/*
 * Checks that the bitrate sum follows its entries, that limits on the sum and the indices hold,
 * and that new records start with the expected values.
 */
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(BitrateAllocationTest, SumFollowsTheEntries) {
  BitrateAllocation allocation;
  EXPECT_EQ(allocation.get_sum_bps(), 0u);
  EXPECT_TRUE(allocation.SetBitrate(0, 0, 1000));
  // Writing the same entry again must take the old 1000 out of the sum, leaving 500 and not 1500.
  EXPECT_TRUE(allocation.SetBitrate(0, 0, 500));
  EXPECT_EQ(allocation.get_sum_bps(), 500u);
  // The highest valid pair of indices.
  EXPECT_TRUE(allocation.SetBitrate(4, 3, 250));
  EXPECT_EQ(allocation.get_sum_bps(), 750u);
  EXPECT_EQ(allocation.GetBitrate(4, 3), 250u);
}

TEST(BitrateAllocationTest, OverflowingSumIsRefused) {
  BitrateAllocation allocation;
  ASSERT_TRUE(allocation.SetBitrate(0, 0, 4294967000u));
  // 4294967000 + 296 is 4294967296, one more than 32 bits hold, so entry and sum must stay as they
  // were.
  EXPECT_FALSE(allocation.SetBitrate(1, 0, 296u));
  EXPECT_EQ(allocation.GetBitrate(1, 0), 0u);
  EXPECT_EQ(allocation.get_sum_bps(), 4294967000u);
  // One less lands exactly on the largest value, which is still accepted.
  EXPECT_TRUE(allocation.SetBitrate(1, 0, 295u));
  EXPECT_EQ(allocation.get_sum_bps(), 4294967295u);
}

TEST(BitrateAllocationDeathTest, IndexOutsideTheTableStops) {
  BitrateAllocation allocation;
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(allocation.SetBitrate(5, 0, 1), "spatial_index < kMaxSpatialLayers \\(5 vs. 5\\)");
  EXPECT_DEATH(allocation.GetBitrate(0, 4), "temporal_index < kMaxTemporalStreams");
}

TEST(EngineRecordsTest, NewRecords) {
  StreamDataCounters counters;
  EXPECT_EQ(counters.first_packet_time_ms, -1);
  EXPECT_EQ(counters.retransmitted.packets, 0u);
  PictureIdFecInfo info;
  EXPECT_EQ(info.picture_id, 0xFFFF);
  EXPECT_EQ(info.flags[1], 0xFF);
  EXPECT_EQ(info.flags[2], 0x00);
  ServerNotifyContext context;
  EXPECT_EQ(context.mode, 1);
  EXPECT_EQ(context.no_padding, 1);
  EXPECT_EQ(context.is_network_ok, 1);
  EXPECT_EQ(context.is_pub_stream_have_screen, 0);
  EXPECT_EQ(context.level, 3);
  EXPECT_TRUE(context.upstream.text.empty());
}

}  // namespace
}  // namespace mrtc_qos
