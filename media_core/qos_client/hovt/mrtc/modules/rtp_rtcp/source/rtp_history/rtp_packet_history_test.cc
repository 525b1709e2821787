#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_history/rtp_packet_history.h"

#include <string>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

class RtpPacketHistoryTest : public ::testing::Test {
 protected:
  // Packets stored in the history's first millisecond count as older than its last queue
  // delete (which starts at its creation time), so the tests store later.
  RtpPacketHistoryTest() : clock_(10000000), history_(&clock_) {
    clock_.AdvanceTimeMilliseconds(1);
  }

  std::unique_ptr<RtpPacketToSend> Packet(uint16_t seq, size_t payload = 100) {
    auto packet = std::make_unique<RtpPacketToSend>(nullptr, 1500);
    packet->SetSequenceNumber(seq);
    packet->SetSsrc(77);
    packet->SetPayloadSize(payload);
    return packet;
  }

  // A lookup that tells why it got nothing.
  static RtpPacketHistory::LookupOptions Telling(RtpPacketHistory::Refusal* refusal) {
    RtpPacketHistory::LookupOptions options;
    options.refusal = refusal;
    return options;
  }

  mrtc::SimulatedClock clock_;
  RtpPacketHistory history_;
};

TEST_F(RtpPacketHistoryTest, PutWhileOffStoresNothing) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  history_.PutRtpPacket(Packet(1), 1, true);
  EXPECT_NE(sink.last().find("rtp history not ready ssrc=77, seq=1"), std::string::npos);
  history_.SetStorePacketsStatus(true, 10);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(1, 0, false), nullptr);
}

TEST_F(RtpPacketHistoryTest, RingGrowsWhileItsNextSlotStillWaitsInThePacer) {
  history_.SetStorePacketsStatus(true, 600);
  for (uint16_t seq = 0; seq < 600; ++seq) history_.PutRtpPacket(Packet(seq), 1, false);
  EXPECT_EQ(history_.capacity(), 600u);
  history_.PutRtpPacket(Packet(600), 1, false);
  EXPECT_EQ(history_.capacity(), 900u);
  // The new packet went to index 600, the unsent first packet is kept.
  EXPECT_NE(history_.GetPacketAndSetSendTime(0, 0, false), nullptr);
  EXPECT_NE(history_.GetPacketAndSetSendTime(600, 0, false), nullptr);
}

TEST_F(RtpPacketHistoryTest, GrowthStopsAt9600ThenOverwrites) {
  history_.SetStorePacketsStatus(true, 9000);
  for (uint16_t seq = 0; seq <= 9000; ++seq) history_.PutRtpPacket(Packet(seq, 10), 1, false);
  EXPECT_EQ(history_.capacity(), 9600u);
  for (uint16_t seq = 9001; seq < 9600; ++seq) history_.PutRtpPacket(Packet(seq, 10), 1, false);
  history_.PutRtpPacket(Packet(9600, 10), 1, false);
  EXPECT_EQ(history_.capacity(), 9600u);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(0, 0, false), nullptr);  // overwritten
  EXPECT_NE(history_.GetPacketAndSetSendTime(9600, 0, false), nullptr);
}

TEST_F(RtpPacketHistoryTest, ThirdResendOnALowBandwidthUplinkIsRefused) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(5), 1, true);
  g_hovt_uplink_net_is_low_bw = 1;
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_NE(history_.GetPacketAndSetSendTime(5, 10, true), nullptr);
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_NE(history_.GetPacketAndSetSendTime(5, 10, true), nullptr);
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(5, 10, true), nullptr);
  g_hovt_uplink_net_is_low_bw = 0;
}

TEST_F(RtpPacketHistoryTest, AgeLimitFollowsTheServerConfiguration) {
  OxuGlobalConfig::qos_config.enable_bbr = 0;  // no queue-delete rule here
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(1), 1, true);
  clock_.AdvanceTimeMilliseconds(1600);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(1, 10, true), nullptr);  // 1500 ms before config
  UnpackGrayConfig(GrayClientConfig(), GrayQosConfig());
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  EXPECT_NE(history_.GetPacketAndSetSendTime(1, 10, true), nullptr);
  clock_.AdvanceTimeMilliseconds(8500);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(1, 10, true), nullptr);  // 10100 ms old
}

TEST_F(RtpPacketHistoryTest, PacketsOlderThanTheLastQueueDeleteAreNotRetransmitted) {
  OxuGlobalConfig::qos_config.enable_bbr = 1;  // the rule of BBR mode (earlier tests turn it off)
  history_.SetStorePacketsStatus(true, 10);
  clock_.AdvanceTimeMilliseconds(10);
  history_.PutRtpPacket(Packet(1), 1, true);
  history_.SetLastQueueDeleteTime(clock_.TimeInMilliseconds());
  clock_.AdvanceTimeMilliseconds(10);
  history_.PutRtpPacket(Packet(2), 1, true);
  clock_.AdvanceTimeMilliseconds(10);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(1, 5, true), nullptr);
  EXPECT_NE(history_.GetPacketAndSetSendTime(2, 5, true), nullptr);
  // A plain resend (the pacer fetching its packet) is not a retransmission.
  EXPECT_NE(history_.GetPacketAndSetSendTime(1, 0, false), nullptr);
}

TEST_F(RtpPacketHistoryTest, RetransmissionWaitsForItsMinimumInterval) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(3), 1, true);
  // Sent less than the minimum ago: it cannot have been reported lost yet.
  clock_.AdvanceTimeMilliseconds(99);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(3, 100, true), nullptr);
  clock_.AdvanceTimeMilliseconds(1);
  auto first = history_.GetPacketAndSetSendTime(3, 100, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SequenceNumber(), 3);
  clock_.AdvanceTimeMilliseconds(50);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(3, 100, true), nullptr);
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_NE(history_.GetPacketAndSetSendTime(3, 100, true), nullptr);
}

TEST_F(RtpPacketHistoryTest, APacketStillInThePacerIsNotRetransmitted) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(5), 1, false);
  clock_.AdvanceTimeMilliseconds(500);
  RtpPacketHistory::Refusal refusal = RtpPacketHistory::Refusal::kNone;
  EXPECT_EQ(history_.GetPacketAndSetSendTime(5, 100, true, Telling(&refusal)), nullptr);
  EXPECT_EQ(refusal, RtpPacketHistory::Refusal::kResentRecently);  // under way: no key frame
  // The pacer sends it; a round trip later a NACK gets a copy.
  ASSERT_NE(history_.GetPacketAndSetSendTime(5, 0, false), nullptr);
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_NE(history_.GetPacketAndSetSendTime(5, 100, true, Telling(&refusal)), nullptr);
  EXPECT_EQ(refusal, RtpPacketHistory::Refusal::kNone);
}

TEST_F(RtpPacketHistoryTest, DoNotRetransmitStorageServesOnlyPlainResends) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(4), 0, false);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(4, 0, true), nullptr);
  EXPECT_NE(history_.GetPacketAndSetSendTime(4, 0, false), nullptr);
}

TEST_F(RtpPacketHistoryTest, BestFittingPacketForPadding) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(1, 88), 1, true);   // 100 bytes
  history_.PutRtpPacket(Packet(2, 288), 1, true);  // 300 bytes
  history_.PutRtpPacket(Packet(3, 188), 1, true);  // 200 bytes
  EXPECT_EQ(history_.GetBestFittingPacket(49), nullptr);
  auto fit = history_.GetBestFittingPacket(50);
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->SequenceNumber(), 1);
  EXPECT_EQ(history_.GetBestFittingPacket(260)->SequenceNumber(), 2);
  EXPECT_EQ(history_.GetBestFittingPacket(150)->SequenceNumber(), 1);  // tie: earliest slot
}

// The late-resend mark keeps 32 bits of the clock: the rule holds the same way once the clock
// has passed 2^32 ms.
TEST(RtpPacketHistoryLateResendTest, RaisesTheFlagOnceForPacketsFirstSentAfterTheMark) {
  for (const int64_t start_ms : {int64_t{10000}, (int64_t{1} << 32) + 10000}) {
    SCOPED_TRACE(start_ms);
    mrtc::SimulatedClock clock(start_ms * 1000);
    RtpPacketHistory history(&clock);
    clock.AdvanceTimeMilliseconds(1);
    auto packet = [](uint16_t seq) {
      auto p = std::make_unique<RtpPacketToSend>(nullptr, 1500);
      p->SetSequenceNumber(seq);
      p->SetSsrc(77);
      p->SetPayloadSize(100);
      return p;
    };
    history.SetStorePacketsStatus(true, 10);
    history.PutRtpPacket(packet(1), 1, true);  // sets the mark
    clock.AdvanceTimeMilliseconds(1);
    history.PutRtpPacket(packet(2), 1, true);
    clock.AdvanceTimeMilliseconds(701);
    // A request that is not believed gets its copy and leaves the flag alone.
    RtpPacketHistory::LookupOptions disbelieved;
    disbelieved.late_rule = false;
    EXPECT_NE(history.GetPacketAndSetSendTime(2, 10, true, disbelieved), nullptr);
    EXPECT_FALSE(history.GetAndClearLateResendFlag());
    clock.AdvanceTimeMilliseconds(20);
    // Packet 1 went out at the mark, not after it.
    EXPECT_NE(history.GetPacketAndSetSendTime(1, 10, true), nullptr);
    EXPECT_FALSE(history.GetAndClearLateResendFlag());
    EXPECT_NE(history.GetPacketAndSetSendTime(2, 10, true), nullptr);
    EXPECT_TRUE(history.GetAndClearLateResendFlag());
    EXPECT_FALSE(history.GetAndClearLateResendFlag());
  }
}

// Lookups find every stored packet and nothing else wherever the ring stands: after it grew
// (its slots no longer in sequence order), across the 16-bit wrap of the sequence numbers, for
// numbers overwritten, and for numbers never sent (ahead of the newest, as a hostile NACK names).
TEST_F(RtpPacketHistoryTest, LookupsFindExactlyTheStoredPacketsAfterGrowthAndWrap) {
  history_.SetStorePacketsStatus(true, 100);
  uint16_t seq = 65000;
  for (int i = 0; i < 100; ++i) history_.PutRtpPacket(Packet(seq++), 1, false);
  history_.PutRtpPacket(Packet(seq++), 1, true);  // the ring grows to 150, this one at slot 100
  ASSERT_EQ(history_.capacity(), 150u);
  for (uint16_t sn = 65000; sn != 65100; ++sn)  // the pacer sends the first hundred
    ASSERT_NE(history_.GetPacketAndSetSendTime(sn, 0, false), nullptr);
  for (int i = 0; i < 1000; ++i) history_.PutRtpPacket(Packet(seq++), 1, true);  // wraps at 65536
  ASSERT_EQ(history_.capacity(), 150u);
  const uint16_t newest = static_cast<uint16_t>(seq - 1);
  for (int back = 0; back < 400; ++back) {
    const uint16_t sn = static_cast<uint16_t>(newest - back);
    auto packet = history_.GetPacketAndSetSendTime(sn, 0, false);
    if (back < 150) {
      ASSERT_NE(packet, nullptr) << sn;
      EXPECT_EQ(packet->SequenceNumber(), sn);
    } else {
      RtpPacketHistory::Refusal refusal = RtpPacketHistory::Refusal::kNone;
      EXPECT_EQ(history_.GetPacketAndSetSendTime(sn, 0, false, Telling(&refusal)), nullptr) << sn;
      EXPECT_EQ(refusal, RtpPacketHistory::Refusal::kUnrepairable) << sn;  // overwritten: lost
    }
  }
  for (int ahead = 1; ahead < 600; ++ahead) {
    const uint16_t sn = static_cast<uint16_t>(newest + ahead);
    RtpPacketHistory::Refusal refusal = RtpPacketHistory::Refusal::kNone;
    EXPECT_EQ(history_.GetPacketAndSetSendTime(sn, 0, false, Telling(&refusal)), nullptr) << sn;
    // Not here: whether it was ever sent is the sender's to judge, by its own numbering.
    EXPECT_EQ(refusal, RtpPacketHistory::Refusal::kUnrepairable) << sn;
  }
  history_.SetStorePacketsStatus(true, 10);  // purged: nothing of before is found
  RtpPacketHistory::Refusal refusal = RtpPacketHistory::Refusal::kNone;
  EXPECT_EQ(history_.GetPacketAndSetSendTime(newest, 0, false, Telling(&refusal)), nullptr);
  EXPECT_EQ(refusal, RtpPacketHistory::Refusal::kUnrepairable);
}

TEST_F(RtpPacketHistoryTest, ReenablingPurges) {
  history_.SetStorePacketsStatus(true, 10);
  history_.PutRtpPacket(Packet(1), 1, true);
  history_.SetStorePacketsStatus(true, 20);
  EXPECT_EQ(history_.GetPacketAndSetSendTime(1, 0, false), nullptr);
  EXPECT_EQ(history_.capacity(), 20u);
  history_.SetStorePacketsStatus(false, 0);
  EXPECT_FALSE(history_.StorePackets());
}

}  // namespace
}  // namespace mrtc_qos
