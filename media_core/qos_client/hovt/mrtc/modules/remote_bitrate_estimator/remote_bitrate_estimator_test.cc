#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_abs_send_time.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_single_stream.h"

namespace mrtc_qos {
namespace {

class RecordingObserver : public RemoteBitrateObserver {
 public:
  void OnRemoteEstimate(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) override {
    last_ssrcs = ssrcs;
    last_bitrate = bitrate_bps;
    ++calls;
  }
  std::vector<uint32_t> last_ssrcs;
  uint32_t last_bitrate = 0;
  int calls = 0;
};

// The 24-bit absolute send time (6.18 fixed-point seconds) of `send_ms`, rounded up so that it
// reads back as the same whole millisecond.
uint32_t AbsSendTime(int64_t send_ms) {
  return static_cast<uint32_t>((send_ms * (1 << 18) + 999) / 1000) & 0x00FFFFFF;
}

RTPHeader AbsHeader(uint32_t ssrc, int64_t send_ms) {
  RTPHeader header;
  header.ssrc = ssrc;
  header.extension.has_absolute_send_time = true;
  header.extension.absolute_send_time = AbsSendTime(send_ms);
  return header;
}

class AbsSendTimeTest : public ::testing::Test {
 protected:
  // One packet sent at `send_ms`, arriving `recv_gap_ms` after the previous one.
  void Packet(int64_t send_ms, int64_t recv_gap_ms, size_t size) {
    clock_.AdvanceTimeMilliseconds(recv_gap_ms);
    estimator_.IncomingPacket(clock_.TimeInMilliseconds(), size, AbsHeader(kSsrc, send_ms));
  }

  static constexpr uint32_t kSsrc = 0x1234;
  mrtc::SimulatedClock clock_{1000000000};
  RecordingObserver observer_;
  RemoteBitrateEstimatorAbsSendTime estimator_{&observer_, &clock_};
};

TEST_F(AbsSendTimeTest, FiveEquallySpacedProbesFormACluster) {
  struct Case {
    int probes;
    size_t size;
    bool estimate;
  };
  // 1000 bytes every 10 ms: 800 kbit/s. Four probes give only three deltas; packets of 200
  // bytes or less are never probes.
  const Case cases[] = {{5, 1000, true}, {4, 1000, false}, {8, 200, false}, {5, 201, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probes);
    SCOPED_TRACE(c.size);
    mrtc::SimulatedClock clock(1000000000);
    RecordingObserver observer;
    RemoteBitrateEstimatorAbsSendTime estimator(&observer, &clock);
    for (int i = 0; i < c.probes; ++i) {
      estimator.IncomingPacket(clock.TimeInMilliseconds(), c.size, AbsHeader(kSsrc, 10 * i));
      clock.AdvanceTimeMilliseconds(10);
    }
    std::vector<uint32_t> ssrcs;
    uint32_t bitrate = 0;
    EXPECT_EQ(estimator.LatestEstimate(&ssrcs, &bitrate), c.estimate);
    if (!c.estimate) {
      EXPECT_EQ(observer.calls, 0);
      continue;
    }
    const uint32_t probe_bps = static_cast<uint32_t>(c.size * 8 * 1000 / 10);
    // The probe sets the estimate; the same packet's rate update adds its first increase step.
    EXPECT_EQ(observer.calls, 1);
    EXPECT_GE(observer.last_bitrate, probe_bps);
    EXPECT_LE(observer.last_bitrate, probe_bps + 2000);
    EXPECT_EQ(observer.last_ssrcs, std::vector<uint32_t>{kSsrc});
    EXPECT_EQ(bitrate, observer.last_bitrate);
  }
}

TEST_F(AbsSendTimeTest, SendDeltaFarFromTheMeanSplitsTheCluster) {
  // Four probes 10 ms apart, then three more 12 or 13 ms apart: 12 is within 2.5 ms of the mean
  // and extends the cluster; 13 closes it with three deltas (too few) and starts another that
  // also stays at three.
  for (int spacing : {12, 13}) {
    SCOPED_TRACE(spacing);
    mrtc::SimulatedClock clock(1000000000);
    RecordingObserver observer;
    RemoteBitrateEstimatorAbsSendTime estimator(&observer, &clock);
    int64_t send = 0;
    for (int i = 0; i < 7; ++i) {
      estimator.IncomingPacket(clock.TimeInMilliseconds(), 1000, AbsHeader(kSsrc, send));
      const int gap = i < 3 ? 10 : spacing;
      send += gap;
      clock.AdvanceTimeMilliseconds(gap);
    }
    std::vector<uint32_t> ssrcs;
    uint32_t bitrate = 0;
    EXPECT_EQ(estimator.LatestEstimate(&ssrcs, &bitrate), spacing == 12);
  }
}

TEST_F(AbsSendTimeTest, ClusterNeedsMoreThanHalfItsDeltasAboveOneMs) {
  struct Case {
    int recv_gaps[5];
    bool estimate;
  };
  // Send spacing 10 ms; the receive spacing averages 10 ms either way. 2 of 5 is not above
  // 5 / 2; 3 of 5 is.
  const Case cases[] = {{{25, 0, 0, 0, 25}, false}, {{17, 0, 0, 17, 16}, true}};
  for (const Case& c : cases) {
    mrtc::SimulatedClock clock(1000000000);
    RecordingObserver observer;
    RemoteBitrateEstimatorAbsSendTime estimator(&observer, &clock);
    estimator.IncomingPacket(clock.TimeInMilliseconds(), 1000, AbsHeader(kSsrc, 0));
    for (int i = 0; i < 5; ++i) {
      clock.AdvanceTimeMilliseconds(c.recv_gaps[i]);
      estimator.IncomingPacket(clock.TimeInMilliseconds(), 1000, AbsHeader(kSsrc, 10 * (i + 1)));
    }
    std::vector<uint32_t> ssrcs;
    uint32_t bitrate = 0;
    EXPECT_EQ(estimator.LatestEstimate(&ssrcs, &bitrate), c.estimate) << c.recv_gaps[0];
  }
}

TEST_F(AbsSendTimeTest, PacketWithoutTheExtensionIsIgnored) {
  RTPHeader header;
  header.ssrc = kSsrc;
  for (int i = 0; i < 10; ++i) {
    estimator_.IncomingPacket(clock_.TimeInMilliseconds(), 1000, header);
    clock_.AdvanceTimeMilliseconds(10);
  }
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  EXPECT_FALSE(estimator_.LatestEstimate(&ssrcs, &bitrate));
  EXPECT_EQ(estimator_.TimeUntilNextProcess(), 1000);
}

TEST_F(AbsSendTimeTest, GrowingQueueCutsTheEstimateAfterTheProbe) {
  // A probe sets 800 kbit/s; then 1000-byte packets are sent every 10 ms but arrive every
  // 14 ms: the queue grows, the detector calls over-use and the estimate falls below what
  // arrives (about 570 kbit/s).
  int64_t send = 0;
  for (int i = 0; i < 5; ++i, send += 10) Packet(send, 10, 1000);
  ASSERT_GE(observer_.last_bitrate, 800000u);
  for (int i = 0; i < 300; ++i, send += 10) Packet(send, 14, 1000);
  EXPECT_LT(observer_.last_bitrate, 571428u);
  EXPECT_GT(observer_.last_bitrate, 400000u);
}

class SingleStreamTest : public ::testing::Test {
 protected:
  void Packet(uint32_t ssrc, uint32_t rtp_timestamp, size_t size = 1000) {
    RTPHeader header;
    header.ssrc = ssrc;
    header.timestamp = rtp_timestamp;
    estimator_.IncomingPacket(clock_.TimeInMilliseconds(), size, header);
  }

  mrtc::SimulatedClock clock_{1000000000};
  RecordingObserver observer_;
  RemoteBitrateEstimatorSingleStream estimator_{&observer_, &clock_};
};

TEST_F(SingleStreamTest, ProcessIntervalStartsAt500MsThenFollowsTheFeedbackInterval) {
  EXPECT_EQ(estimator_.TimeUntilNextProcess(), 0);
  estimator_.Process();
  EXPECT_EQ(estimator_.TimeUntilNextProcess(), 500);
  clock_.AdvanceTimeMilliseconds(120);
  EXPECT_EQ(estimator_.TimeUntilNextProcess(), 380);
}

TEST_F(SingleStreamTest, FiveSecondsOfTrafficGiveAnEstimateAndSilentStreamsLeaveAfter2000Ms) {
  constexpr uint32_t kA = 10;
  constexpr uint32_t kB = 20;
  uint32_t ts = 0;
  auto run_until = [&](int64_t end_ms) {
    while (clock_.TimeInMilliseconds() < end_ms) {
      Packet(kA, ts);
      ts += 900;
      clock_.AdvanceTimeMilliseconds(10);
      if (estimator_.TimeUntilNextProcess() <= 0) estimator_.Process();
    }
  };
  const int64_t start = clock_.TimeInMilliseconds();
  run_until(start + 6000);
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  ASSERT_TRUE(estimator_.LatestEstimate(&ssrcs, &bitrate));
  // 1000 bytes every 10 ms arrive: initialised at the incoming 800 kbit/s and held near it.
  EXPECT_GT(bitrate, 700000u);
  EXPECT_LT(bitrate, 1000000u);
  EXPECT_GT(observer_.calls, 0);
  EXPECT_EQ(estimator_.TimeUntilNextProcess() <= 200, true);

  Packet(kB, 0);
  const int64_t b_last = clock_.TimeInMilliseconds();
  run_until(b_last + 2000);
  estimator_.Process();
  ASSERT_TRUE(estimator_.LatestEstimate(&ssrcs, &bitrate));
  EXPECT_EQ(ssrcs, (std::vector<uint32_t>{kA, kB}));
  clock_.AdvanceTimeMilliseconds(1);
  estimator_.Process();
  ASSERT_TRUE(estimator_.LatestEstimate(&ssrcs, &bitrate));
  EXPECT_EQ(ssrcs, std::vector<uint32_t>{kA});
  EXPECT_EQ(observer_.last_ssrcs, std::vector<uint32_t>{kA});
}

TEST_F(SingleStreamTest, GrowingDelayOnOneStreamCutsTheEstimate) {
  // 1000 bytes sent every 10 ms (900 ticks) arriving every 14 ms: over-use on the first
  // detection acts at once, without waiting for Process.
  uint32_t ts = 0;
  for (int i = 0; i < 200 && observer_.calls == 0; ++i) {
    Packet(7, ts);
    ts += 900;
    clock_.AdvanceTimeMilliseconds(14);
  }
  ASSERT_EQ(observer_.calls, 1);
  // 0.9 x the incoming rate (about 571 kbit/s).
  EXPECT_NEAR(observer_.last_bitrate, 0.9 * 571428, 0.05 * 571428);
  EXPECT_EQ(observer_.last_ssrcs, std::vector<uint32_t>{7});
}

}  // namespace
}  // namespace mrtc_qos
