#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter.h"

#include <gtest/gtest.h>

#include <set>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

class TransportFeedbackAdapterTest : public ::testing::Test {
 protected:
  TransportFeedbackAdapterTest() : clock_(1000000) {}
  ~TransportFeedbackAdapterTest() override {
    OxuGlobalConfig::qos_config.use_oxu_congestion_control = true;
  }

  // Registers and sends `count` packets 10 ms apart from `first`.
  void Send(TransportFeedbackAdapter* adapter, uint16_t first, int count) {
    first_send_ms_ = clock_.TimeInMilliseconds();
    for (int i = 0; i < count; ++i) {
      const uint16_t seq = static_cast<uint16_t>(first + i);
      adapter->AddPacket(1, seq, 1000, PacingInfo());
      adapter->OnSentPacket(seq, clock_.TimeInMilliseconds());
      clock_.AdvanceTimeMilliseconds(10);
    }
  }
  // Feedback over [first, first + count) with the numbers in `lost` missing; each received
  // packet arrives `delay_ms(i)` after it left.
  template <typename Delay>
  rtcp::TransportFeedback Feedback(uint16_t first, int count, const std::set<int>& lost,
                                   Delay delay_ms) {
    // Arrival times on a receiver clock that runs with ours: the reference time is the first
    // send time, in whole 64 ms ticks.
    const int64_t reference_us = first_send_ms_ * 1000 / 64000 * 64000;
    rtcp::TransportFeedback feedback;
    feedback.SetBase(first, reference_us);
    for (int i = 0; i < count; ++i) {
      if (lost.count(i)) continue;
      EXPECT_TRUE(feedback.AddReceivedPacket(static_cast<uint16_t>(first + i),
                                             (first_send_ms_ + i * 10 + delay_ms(i)) * 1000));
    }
    return feedback;
  }
  rtcp::TransportFeedback Feedback(uint16_t first, int count, const std::set<int>& lost) {
    return Feedback(first, count, lost, [](int) { return 20; });
  }

  mrtc::SimulatedClock clock_;
  int64_t first_send_ms_ = 0;
};

TEST_F(TransportFeedbackAdapterTest, LossOverTheLongWindowNeedsThirtyPackets) {
  TransportFeedbackAdapter adapter(&clock_);
  Send(&adapter, 0, 20);
  adapter.OnTransportFeedback(Feedback(0, 20, {3, 7}));
  // Too few packets: the rate keeps its previous value; the short window has enough.
  EXPECT_FLOAT_EQ(adapter.loss_rate(), 0.0f);
  EXPECT_NEAR(adapter.short_loss_rate(), 0.1f, 1e-6);
  Send(&adapter, 20, 20);
  adapter.OnTransportFeedback(Feedback(20, 20, {0}));
  EXPECT_NEAR(adapter.loss_rate(), 3.0f / 40.0f, 1e-6);
  EXPECT_EQ(adapter.lost_packets(), 3);
  EXPECT_EQ(adapter.expected_packets(), 40);
  // The average rises by a tenth of the difference.
  EXPECT_NEAR(adapter.avg_loss_rate(), 0.1f * 3.0f / 40.0f, 1e-6);
  EXPECT_EQ(adapter.GetTransportFeedbackVector().size(), 20u);
}

TEST_F(TransportFeedbackAdapterTest, LostThenReceivedCountsAsReceived) {
  TransportFeedbackAdapter adapter(&clock_);
  Send(&adapter, 100, 40);
  adapter.OnTransportFeedback(Feedback(100, 40, {5, 6}));
  EXPECT_NEAR(adapter.loss_rate(), 2.0f / 40.0f, 1e-6);
  // A later feedback reports one of them after all.
  rtcp::TransportFeedback late;
  late.SetBase(105, 1024000);
  ASSERT_TRUE(late.AddReceivedPacket(105, 1100000));
  adapter.OnTransportFeedback(late);
  EXPECT_NEAR(adapter.loss_rate(), 1.0f / 40.0f, 1e-6);
}

TEST_F(TransportFeedbackAdapterTest, LossDifferentiationSplitsByDelay) {
  OxuGlobalConfig::qos_config.use_oxu_congestion_control = false;
  TransportFeedbackAdapter random_loss(&clock_);
  TransportFeedbackAdapter congestion_loss(&clock_);
  uint16_t seq = 0;
  for (int round = 0; round < 20; ++round) {
    Send(&random_loss, seq, 50);
    random_loss.OnTransportFeedback(Feedback(seq, 50, {10, 30}));
    seq = static_cast<uint16_t>(seq + 50);
  }
  // Steady delay around the losses: background loss, no congestion.
  EXPECT_GT(random_loss.background_fraction(), 0.02);
  EXPECT_LT(random_loss.congestion_fraction(), 0.01);
  EXPECT_FALSE(random_loss.in_congestion());

  for (int round = 0; round < 20; ++round) {
    Send(&congestion_loss, seq, 50);
    // Queueing builds up to each loss and the packet after it comes late.
    congestion_loss.OnTransportFeedback(
        Feedback(seq, 50, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                 [](int i) { return i < 15 ? 20 : 20 + (i - 15) * 30; }));
    seq = static_cast<uint16_t>(seq + 50);
  }
  EXPECT_GT(congestion_loss.congestion_fraction(), 0.05);
  EXPECT_TRUE(congestion_loss.in_congestion());
}

TEST_F(TransportFeedbackAdapterTest, NoDifferentiationWithTheSwitchOn) {
  TransportFeedbackAdapter adapter(&clock_);
  uint16_t seq = 0;
  for (int round = 0; round < 10; ++round) {
    Send(&adapter, seq, 50);
    adapter.OnTransportFeedback(Feedback(seq, 50, {10, 30}));
    seq = static_cast<uint16_t>(seq + 50);
  }
  EXPECT_EQ(adapter.background_fraction(), 0.0);
  EXPECT_EQ(adapter.congestion_fraction(), 0.0);
  EXPECT_GT(adapter.loss_rate(), 0.0f);
}

TEST_F(TransportFeedbackAdapterTest, SendTimesComeFromTheHistory) {
  TransportFeedbackAdapter adapter(&clock_);
  Send(&adapter, 7, 3);
  adapter.OnTransportFeedback(Feedback(7, 3, {1}));
  const std::vector<PacketFeedback> v = adapter.GetTransportFeedbackVector();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].send_time_ms, 1000);
  EXPECT_EQ(v[1].arrival_time_ms, PacketFeedback::kNotReceived);
  EXPECT_EQ(v[1].send_time_ms, 1010);
  EXPECT_EQ(v[2].arrival_time_ms - v[0].arrival_time_ms, 20);
  EXPECT_EQ(v[2].payload_size, 1000u);
}

}  // namespace
}  // namespace mrtc_qos
