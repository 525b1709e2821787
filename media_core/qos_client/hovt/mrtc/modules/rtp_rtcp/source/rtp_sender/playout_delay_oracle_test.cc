/*
 * Checks the change-until-confirmed rule twice. The first test drives the oracle directly, with
 * hand-made report blocks and sequence numbers that cross the 16-bit wrap. The second runs whole
 * frames through an RTPSender into a capturing transport and looks for the extension in the
 * packets that come out.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/playout_delay_oracle.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_test_util.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x01020304;

RTCPReportBlock Block(uint32_t ssrc, uint32_t extended_highest) {
  RTCPReportBlock block;
  block.source_ssrc = ssrc;
  block.extended_highest_sequence_number = extended_highest;
  return block;
}

TEST(PlayoutDelayOracleTest, ChangeIsSentUntilAReportShowsANewerPacket) {
  PlayoutDelayOracle oracle;
  EXPECT_FALSE(oracle.send_playout_delay());
  // Starts close below the wrap, so that the later request at 10 has to unwrap into the second
  // cycle.
  oracle.UpdateRequest(kSsrc, {100, 200}, 65530);
  EXPECT_TRUE(oracle.send_playout_delay());
  EXPECT_EQ(100, oracle.playout_delay().min_ms);
  EXPECT_EQ(200, oracle.playout_delay().max_ms);

  // Another stream's block, or one that has not passed the change, keeps it.
  oracle.OnReceivedRtcpReportBlocks({Block(kSsrc + 1, 70000), Block(kSsrc, 65530)});
  // The first block has the wrong SSRC, and the second equals the noted number; confirmation needs
  // a strictly higher one.
  EXPECT_TRUE(oracle.send_playout_delay());
  oracle.OnReceivedRtcpReportBlocks({Block(kSsrc, 65531)});
  EXPECT_FALSE(oracle.send_playout_delay());

  // The same request again, or an unset one, is no change.
  oracle.UpdateRequest(kSsrc, {100, 200}, 65532);
  oracle.UpdateRequest(kSsrc, {-1, -1}, 65533);
  EXPECT_FALSE(oracle.send_playout_delay());

  // A change after the sequence numbers wrapped: the receiver's extended number counts the
  // cycle, so only a report past 10 of the second cycle confirms it.
  oracle.UpdateRequest(kSsrc, {100, 300}, 10);
  EXPECT_TRUE(oracle.send_playout_delay());
  // The request at 10 unwraps to 65546. 65535 is below that and confirms nothing, while (1 << 16)
  // | 11 is 65547 and does.
  oracle.OnReceivedRtcpReportBlocks({Block(kSsrc, 65535)});
  EXPECT_TRUE(oracle.send_playout_delay());
  oracle.OnReceivedRtcpReportBlocks({Block(kSsrc, (1u << 16) | 11)});
  EXPECT_FALSE(oracle.send_playout_delay());
  EXPECT_EQ(300, oracle.playout_delay().max_ms);
}

TEST(PlayoutDelayOracleTest, VideoPacketsCarryTheDelayUntilTheReceiverConfirms) {
  mrtc::SimulatedClock clock(4000000000);
  test::CapturingTransport capture;
  RTPSender::Config config;
  config.clock = &clock;
  config.transport = &capture;
  RTPSender sender(config);
  sender.SetSSRC(kSsrc);
  sender.SetSequenceNumber(100);
  ASSERT_EQ(0, sender.RegisterPayload("H264", 96, 90000, 0, 0));
  ASSERT_EQ(0, sender.RegisterRtpHeaderExtension(kRtpExtensionPlayoutDelay, 6));
  clock.AdvanceTimeMilliseconds(1);

  // Clears the captured packets first, so that the checks after each call see the packets of that
  // frame alone.
  auto send = [&](PlayoutDelay delay) {
    capture.packets.clear();
    std::vector<uint8_t> frame(2000, 0x41);
    RTPFragmentationHeader fragmentation;
    fragmentation.Add(0, frame.size());
    RTPVideoHeader header;
    header.codec = kRtpVideoH264;
    header.playout_delay = delay;
    uint32_t frame_id = 0;
    ASSERT_TRUE(sender.SendOutgoingData(4, 96, 0, clock.TimeInMilliseconds(), frame.data(),
                                        frame.size(), &fragmentation, &header, &frame_id));
    // More than one packet is required, so that the loops below show that packets after a frame's
    // first follow the rule too.
    ASSERT_GE(capture.packets.size(), 2u);
  };

  send({100, 400});
  for (const auto& packet : capture.packets) {
    // 100 and 400 ms in 10 ms units, 12 bits each: 0x00A 0x028.
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0xA0, 0x28}), test::Extension(packet, 6));
  }
  // An unchanged request still carries the extension, as no report has arrived yet.
  send({100, 400});
  EXPECT_TRUE(test::Extension(capture.packets[0], 6).has_value());
  // The first frame began at number 100, so a report of 101 is past the change and ends the
  // sending.
  sender.OnReceivedRtcpReportBlocks({Block(kSsrc, 101)});
  send({100, 400});
  for (const auto& packet : capture.packets) EXPECT_FALSE(test::Extension(packet, 6).has_value());
}

}  // namespace
}  // namespace mrtc_qos
