/*
 * Drives BitrateProber by hand with the time passed in, so that due times and byte counts are
 * exact. The cases add clusters to a fresh prober, start it with a queued packet where sends
 * matter, and read back the state, the cluster count or the pacing info.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/bitrate_prober.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(BitrateProberTest, ClusterNeedsFiveProbesAndFifteenMsOfBytes) {
  BitrateProber prober;
  EXPECT_FALSE(prober.IsProbing());
  prober.AddCluster(1000000, 0);
  PacingInfo info = prober.CurrentPacingInfo();
  EXPECT_EQ(info.min_probes, 5);
  EXPECT_EQ(info.min_bytes, 1875);
  EXPECT_EQ(info.probe_cluster_id, 0);
  EXPECT_EQ(prober.RecommendedProbeBytes(), 250u);
  prober.OnPacketQueued(199);
  EXPECT_FALSE(prober.IsProbing());
  prober.OnPacketQueued(200);  // min(250, 200)
  EXPECT_TRUE(prober.IsProbing());
  EXPECT_EQ(prober.MsUntilNextProbe(0), 0);

  int64_t now = 0;
  for (int i = 0; i < 4; ++i) {
    prober.OnProbeSent(now, 500);
    // 500 bytes at 1 Mbit/s are 4 ms.
    EXPECT_EQ(prober.MsUntilNextProbe(now), 4) << i;
    now += 4;
  }
  // The four probes carried 2000 bytes, past the 1875 needed, but the cluster also needs five
  // probes, so it stays active for one more.
  EXPECT_TRUE(prober.IsProbing());
  prober.OnProbeSent(now, 500);  // 5 probes, 2500 bytes
  EXPECT_FALSE(prober.IsProbing());
  EXPECT_EQ(prober.state(), BitrateProber::ProbingState::kSuspended);
  EXPECT_EQ(prober.cluster_count(), 0u);
}

TEST(BitrateProberTest, LowRateStartsOnASmallPacket) {
  BitrateProber prober;
  // 2 ms at 400000 bit/s are 100 bytes, below the 200 byte limit, so a packet of 100 bytes is
  // enough to start.
  prober.AddCluster(400000, 0);
  prober.OnPacketQueued(100);  // min(100, 200)
  EXPECT_TRUE(prober.IsProbing());
}

TEST(BitrateProberTest, LateProbeRecreatesClustersAtMostThreeTimes) {
  BitrateProber prober;
  prober.AddCluster(1000000, 0);
  prober.OnPacketQueued(1000);
  prober.OnProbeSent(0, 500);
  int64_t now = 0;
  for (int retry = 1; retry <= 3; ++retry) {
    now += 10;  // next probe due at +4, 6 ms late
    EXPECT_EQ(prober.MsUntilNextProbe(now), -1) << retry;
    EXPECT_EQ(prober.cluster_count(), 1u) << retry;
    // A re-created cluster takes a new id: 0 becomes 1, then 2 and 3, and the next late probe
    // drops it.
    EXPECT_EQ(prober.CurrentPacingInfo().probe_cluster_id, retry);
    prober.OnPacketQueued(1000);
    prober.OnProbeSent(now, 500);
  }
  now += 10;
  EXPECT_EQ(prober.MsUntilNextProbe(now), -1);
  EXPECT_EQ(prober.cluster_count(), 0u);
}

TEST(BitrateProberTest, OldClustersAreDroppedAndZeroRatesIgnored) {
  BitrateProber prober;
  prober.AddCluster(0, 0);
  EXPECT_EQ(prober.cluster_count(), 0u);
  prober.AddCluster(500000, 0);
  prober.AddCluster(600000, 5000);
  EXPECT_EQ(prober.cluster_count(), 2u);
  // The first cluster is now 5001 ms old and goes, while at exactly 5000 ms it was kept; one out
  // and one in leaves two.
  prober.AddCluster(700000, 5001);
  EXPECT_EQ(prober.cluster_count(), 2u);
  EXPECT_EQ(prober.CurrentPacingInfo().send_bitrate_bps, 600000);
}

TEST(BitrateProberTest, DisableAndEnable) {
  BitrateProber prober;
  prober.SetEnabled(false);
  EXPECT_EQ(prober.state(), BitrateProber::ProbingState::kDisabled);
  prober.SetEnabled(true);
  EXPECT_EQ(prober.state(), BitrateProber::ProbingState::kInactive);
}

}  // namespace
}  // namespace mrtc_qos
