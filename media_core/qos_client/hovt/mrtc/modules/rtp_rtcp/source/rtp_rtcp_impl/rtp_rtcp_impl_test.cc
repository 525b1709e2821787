#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp_impl.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/test_support.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_block.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x11223344;
constexpr uint32_t kRtxSsrc = 0x55667788;
constexpr uint32_t kRemoteSsrc = 0x99AABBCC;
constexpr int8_t kPayloadType = 96;

class Wire : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t* data, size_t size, const PacketOptions&) override {
    rtp.emplace_back(data, data + size);
    return true;
  }
  bool SendRtcp(const uint8_t* data, size_t size) override {
    rtcp.emplace_back(data, data + size);
    return true;
  }
  // The RTCP packets of one type (and format, -1 any) among everything sent.
  std::vector<std::vector<uint8_t>> RtcpOfType(int type, int fmt = -1) const {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& datagram : rtcp) {
      const uint8_t* at = datagram.data();
      const uint8_t* end = at + datagram.size();
      rtcp::CommonHeader header;
      while (at < end && header.Parse(at, end - at)) {
        if (header.type() == type && (fmt < 0 || header.fmt() == fmt))
          found.emplace_back(at, header.NextPacket());
        at = header.NextPacket();
      }
    }
    return found;
  }
  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
};

class FakeRttStats : public RtcpRttStats {
 public:
  void OnRttUpdate(int64_t rtt_ms) override { updates.push_back(rtt_ms); }
  int64_t LastProcessedRtt() const override { return last_processed; }
  std::vector<int64_t> updates;
  int64_t last_processed = -1;
};

uint16_t SeqOf(const std::vector<uint8_t>& packet) { return rtcp::ReadU16(&packet[2]); }
uint32_t SsrcOf(const std::vector<uint8_t>& packet) { return rtcp::ReadU32(&packet[8]); }

class RtpRtcpImplTest : public ::testing::Test {
 protected:
  RtpRtcpImplTest() : clock_(123456789000) {}

  std::unique_ptr<RtpRtcp> MakeModule(bool audio = false, bool receiver_only = false) {
    RtpRtcp::Configuration config;
    config.audio = audio;
    config.receiver_only = receiver_only;
    config.clock = &clock_;
    config.outgoing_transport = &wire_;
    config.rtcp_transport = &wire_;
    config.rtt_stats = &rtt_stats_;
    std::unique_ptr<RtpRtcp> module = RtpRtcp::Create(config);
    module->SetSSRC(kSsrc);
    module->SetRemoteSSRC(kRemoteSsrc);
    module->SetRTCPStatus(RtcpMode::kCompound);
    if (!receiver_only) module->RegisterVideoSendPayload(kPayloadType, "H264");
    // The history refuses resends of packets sent in its first millisecond (as if the pacer had
    // dropped them then).
    clock_.AdvanceTimeMilliseconds(1);
    return module;
  }

  // One H.264 frame of three NAL units of `nal_size` bytes each.
  bool SendFrame(RtpRtcp* module, int frame_type, uint32_t timestamp, size_t nal_size = 1000) {
    std::vector<uint8_t> frame;
    RTPFragmentationHeader fragmentation;
    for (int n = 0; n < 3; ++n) {
      const size_t start = frame.size();
      frame.push_back(frame_type == kVideoFrameKey ? 0x65 : 0x41);
      frame.resize(start + nal_size, static_cast<uint8_t>(n + 1));
      fragmentation.Add(start, frame.size() - start);
    }
    RTPVideoHeader header;
    header.codec = kRtpVideoH264;
    uint32_t frame_id = 0;
    return module->SendOutgoingData(frame_type, kPayloadType, timestamp,
                                    clock_.TimeInMilliseconds(), frame.data(), frame.size(),
                                    &fragmentation, &header, &frame_id);
  }

  std::vector<uint8_t> NackFor(const std::vector<uint16_t>& numbers) {
    rtcp::Nack nack;
    nack.SetSenderSsrc(kRemoteSsrc);
    nack.SetMediaSsrc(kSsrc);
    nack.SetPacketIds(numbers);
    rtc::BufferT built = nack.Build();
    return std::vector<uint8_t>(built.data(), built.data() + built.size());
  }

  mrtc::SimulatedClock clock_;
  Wire wire_;
  FakeRttStats rtt_stats_;
};

TEST_F(RtpRtcpImplTest, ReceivedNackIsAnsweredWithTheSamePacket) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  ASSERT_EQ(0, module->SetSendingStatus(true));
  ASSERT_TRUE(SendFrame(module.get(), kVideoFrameKey, 9000));
  std::vector<std::vector<uint8_t>> media = wire_.rtp;
  ASSERT_GE(media.size(), 3u);
  const std::vector<uint8_t> lost = media[1];
  wire_.rtp.clear();
  // A packet is resent once it is older than the RTT (0 here) and 5 ms.
  clock_.AdvanceTimeMilliseconds(10);

  const std::vector<uint8_t> nack = NackFor({SeqOf(lost)});
  EXPECT_EQ(0, module->IncomingRtcpPacket(nack.data(), nack.size()));
  ASSERT_EQ(1u, wire_.rtp.size());
  // Without RTX the resend is the packet itself: same number, same payload.
  EXPECT_EQ(SeqOf(lost), SeqOf(wire_.rtp[0]));
  EXPECT_EQ(kSsrc, SsrcOf(wire_.rtp[0]));
  EXPECT_EQ(std::vector<uint8_t>(lost.begin() + 20, lost.end()),
            std::vector<uint8_t>(wire_.rtp[0].begin() + 20, wire_.rtp[0].end()));
  StreamDataCounters rtp, rtx;
  module->GetSendStreamDataCounters(&rtp, &rtx);
  EXPECT_EQ(1u, rtp.retransmitted.packets);

  // The NACKed numbers count as losses of our stream; none of the remote stream.
  RtpPacketLossStats outgoing, incoming;
  module->GetRtpPacketLossStats(true, kSsrc, &outgoing);
  module->GetRtpPacketLossStats(false, kRemoteSsrc, &incoming);
  EXPECT_EQ(1, outgoing.single_packet_loss_count);
  EXPECT_EQ(0, incoming.single_packet_loss_count);
  // Another SSRC fills nothing.
  RtpPacketLossStats other;
  other.single_packet_loss_count = 77;
  module->GetRtpPacketLossStats(true, kRemoteSsrc, &other);
  EXPECT_EQ(77, other.single_packet_loss_count);

  // A garbled datagram is refused.
  const uint8_t garbage[] = {0x80, 0xC9, 0xFF, 0xFF};
  EXPECT_EQ(-1, module->IncomingRtcpPacket(garbage, sizeof(garbage)));
}

TEST_F(RtpRtcpImplTest, NackForTheRtxStreamIsAcceptedOnceSendingStarts) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  module->SetRtxSsrc(kRtxSsrc);
  module->SetRtxSendPayloadType(97, kPayloadType);
  module->SetRtxSendStatus(kRtxRetransmitted);
  ASSERT_EQ(0, module->SetSendingStatus(true));
  ASSERT_TRUE(SendFrame(module.get(), kVideoFrameKey, 9000));
  const std::vector<uint8_t> lost = wire_.rtp[0];
  wire_.rtp.clear();
  clock_.AdvanceTimeMilliseconds(10);
  const std::vector<uint8_t> nack = NackFor({SeqOf(lost)});
  EXPECT_EQ(0, module->IncomingRtcpPacket(nack.data(), nack.size()));
  ASSERT_EQ(1u, wire_.rtp.size());
  // RTX: its own SSRC, and the original number in front of the payload.
  EXPECT_EQ(kRtxSsrc, SsrcOf(wire_.rtp[0]));
  EXPECT_EQ(kRtxRetransmitted, module->RtxSendStatus());
}

TEST_F(RtpRtcpImplTest, ProcessRunsEveryFiveMillisecondsAndSendsDueReports) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  module->Process();
  EXPECT_EQ(5, module->TimeUntilNextRun());
  clock_.AdvanceTimeMilliseconds(3);
  EXPECT_EQ(2, module->TimeUntilNextRun());
  module->Process();
  EXPECT_EQ(5, module->TimeUntilNextRun());

  ASSERT_EQ(0, module->SetSendingStatus(true));
  ASSERT_TRUE(SendFrame(module.get(), 4, 9000));
  // The first report of a video module is due 500 ms after RTCP was switched on.
  for (int i = 0; i < 120; ++i) {
    clock_.AdvanceTimeMilliseconds(5);
    module->Process();
  }
  const auto reports = wire_.RtcpOfType(200);
  ASSERT_GE(reports.size(), 1u);
  // The sender report counts what the RTP sender sent.
  const uint32_t packet_count = rtcp::ReadU32(&reports.back()[20]);
  EXPECT_EQ(wire_.rtp.size(), packet_count);

  // The rates were brought up to date by Process.
  uint32_t total = 0, video = 0, fec = 0, nack = 0, redundant = 0;
  EXPECT_EQ(0u, module->BitrateSent(&total, &video, &fec, &nack, &redundant));
  EXPECT_GT(total, 0u);
}

TEST_F(RtpRtcpImplTest, RttFromEchoedReportsGoesToTheRttStatistics) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  ASSERT_EQ(0, module->SetSendingStatus(true));
  ASSERT_TRUE(SendFrame(module.get(), kVideoFrameKey, 9000));
  ASSERT_EQ(0, module->SendRTCP(kRtcpReport));
  const auto reports = wire_.RtcpOfType(200);
  ASSERT_EQ(1u, reports.size());
  // The middle 32 bits of the report's NTP time, as the receiver echoes them.
  const uint32_t last_sr = static_cast<uint32_t>(rtcp::ReadU64(&reports[0][8]) >> 16);

  // The receiver answers after 60 ms, having held the report for 20 ms (0x10000 = 1 s).
  clock_.AdvanceTimeMilliseconds(60);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(kSsrc);
  block.SetExtHighestSeqNum(3);
  block.SetLastSr(last_sr);
  block.SetDelayLastSr(20 * 65536 / 1000);
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kRemoteSsrc);
  rr.AddReportBlock(block);
  rtc::BufferT built = rr.Build();
  ASSERT_EQ(0, module->IncomingRtcpPacket(built.data(), built.size()));

  int64_t rtt = 0, avg = 0, min = 0, max = 0;
  ASSERT_EQ(0, module->RTT(kRemoteSsrc, &rtt, &avg, &min, &max));
  EXPECT_NEAR(40, rtt, 1);

  rtt_stats_.last_processed = 44;
  clock_.AdvanceTimeMilliseconds(1000);
  module->Process();
  ASSERT_EQ(1u, rtt_stats_.updates.size());
  EXPECT_NEAR(40, rtt_stats_.updates[0], 1);
  // The call's settled RTT becomes the module's.
  EXPECT_EQ(44, static_cast<ModuleRtpRtcpImpl*>(module.get())->rtt_ms());
  // An unknown sender has no RTT, and a last RTT of 0 is replaced by the module's.
  rtt = 0;
  EXPECT_EQ(-1, module->RTT(0x1234, &rtt, nullptr, nullptr, nullptr));
  EXPECT_EQ(44, rtt);
}

// Receiver reports that stop each time until they time out (three report intervals): the
// warning goes out once a minute with the number of timeouts kept quiet since the last one.
TEST_F(RtpRtcpImplTest, MissingReportWarningOncePerMinuteWithTheQuietCount) {
  const struct {
    bool audio;
    int64_t rr_period_ms;  // a little over three report intervals
    const char* first_line;
    const char* second_line;
  } cases[] = {
      // Video (1000 ms): timeouts at 3, 7, ... 59 s stay quiet, the one at 63 s logs; then
      // 67 ... 119 s quiet and 123 s logs.
      {false, 4000, "Process: Timeout: No RTCP RR received.NO RTCP CNT15",
       "Process: Timeout: No RTCP RR received.NO RTCP CNT14"},
      // Audio (5000 ms): timeouts at 15, 31, 47 s stay quiet, 63 s logs; 79, 95, 111 s quiet,
      // 127 s logs.
      {true, 16000, "Process: Timeout: No RTCP RR received.NO RTCP CNT3",
       "Process: Timeout: No RTCP RR received.NO RTCP CNT3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audio ? "audio" : "video");
    qx::test::LogCapture log;
    std::unique_ptr<RtpRtcp> module = MakeModule(c.audio);
    ASSERT_EQ(0, module->SetSendingStatus(true));
    uint32_t highest = 100;
    for (int64_t t = 0; t < 130000; t += 5) {
      if (t % c.rr_period_ms == 0) {
        rtcp::ReportBlock block;
        block.SetMediaSsrc(kSsrc);
        block.SetExtHighestSeqNum(highest += 50);
        rtcp::ReceiverReport rr;
        rr.SetSenderSsrc(kRemoteSsrc);
        rr.AddReportBlock(block);
        rtc::BufferT built = rr.Build();
        ASSERT_EQ(0, module->IncomingRtcpPacket(built.data(), built.size()));
      }
      clock_.AdvanceTimeMilliseconds(5);
      module->Process();
    }
    EXPECT_EQ(2, log.Count("Timeout: No RTCP RR received."));
    EXPECT_GE(log.Count(c.first_line), 1);
    EXPECT_GE(log.Count(c.second_line), 1);
    // The stalled highest sequence number is not rate-limited: one warning per stall.
    EXPECT_EQ(static_cast<int>(130000 / c.rr_period_ms),
              log.Count("No increase in RTCP RR extended highest sequence number. rtcp_interval " +
                        std::to_string(c.audio ? 5000 : 1000)));
  }
}

TEST_F(RtpRtcpImplTest, AudioNackSendsAtMost253Numbers) {
  std::unique_ptr<RtpRtcp> module = MakeModule(/*audio=*/true);
  std::vector<uint16_t> numbers;
  for (uint16_t i = 0; i < 300; ++i) numbers.push_back(static_cast<uint16_t>(1000 + 2 * i));
  ASSERT_EQ(0, module->SendNACK(numbers.data(), static_cast<uint16_t>(numbers.size())));
  const auto nacks = wire_.RtcpOfType(205, rtcp::Nack::kFeedbackMessageType);
  ASSERT_EQ(1u, nacks.size());
  rtcp::CommonHeader header;
  ASSERT_TRUE(header.Parse(nacks[0].data(), nacks[0].size()));
  rtcp::Nack parsed;
  ASSERT_TRUE(parsed.Parse(header));
  EXPECT_EQ(std::vector<uint16_t>(numbers.begin(), numbers.begin() + 253), parsed.packet_ids());
  // All 300 count as losses of the remote stream.
  RtpPacketLossStats incoming;
  module->GetRtpPacketLossStats(false, kRemoteSsrc, &incoming);
  EXPECT_EQ(300, incoming.single_packet_loss_count);
  // The vector form sends every number.
  module->SendNack(numbers);
  const auto all = wire_.RtcpOfType(205, rtcp::Nack::kFeedbackMessageType);
  ASSERT_EQ(2u, all.size());
  ASSERT_TRUE(header.Parse(all[1].data(), all[1].size()));
  ASSERT_TRUE(parsed.Parse(header));
  EXPECT_EQ(numbers, parsed.packet_ids());
  EXPECT_EQ(0, module->MediaKind());
}

TEST_F(RtpRtcpImplTest, KeyFrameRequestByMethod) {
  struct Case {
    int method;
    int32_t result;
    int type;
    int fmt;
  };
  const Case cases[] = {
      {kKeyFrameReqPliRtcp, 0, 206, 1}, {kKeyFrameReqFirRtcp, 0, 206, 4}, {7, -1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    wire_.rtcp.clear();
    std::unique_ptr<RtpRtcp> module = MakeModule();
    EXPECT_EQ(0, module->SetKeyFrameRequestMethod(static_cast<KeyFrameRequestMethod>(c.method)));
    EXPECT_EQ(c.result, module->RequestKeyFrame());
    if (c.result == 0) {
      EXPECT_EQ(1u, wire_.RtcpOfType(c.type, c.fmt).size());
    } else {
      EXPECT_TRUE(wire_.rtcp.empty());
    }
  }
}

TEST_F(RtpRtcpImplTest, ReceiveOnlyModuleAnswersWithoutAnRtpSender) {
  std::unique_ptr<RtpRtcp> module = MakeModule(false, /*receiver_only=*/true);
  EXPECT_FALSE(module->SendingMedia());
  EXPECT_FALSE(module->MediaHasBeenSent());
  EXPECT_EQ(0, module->RtxSendStatus());
  EXPECT_FALSE(module->VideoFrameDroppedFlag());
  EXPECT_EQ(0, module->H264HeaderFlag());
  EXPECT_FALSE(module->FlexfecSsrc().has_value());
  EXPECT_EQ(-1, module->MediaKind());
  module->SetSendingMediaStatus(true);
  EXPECT_FALSE(module->SendingMedia());
  // A NACK reaches no sender; process still sends the receiver's reports.
  const std::vector<uint8_t> nack = NackFor({1, 2, 3});
  module->IncomingRtcpPacket(nack.data(), nack.size());
  for (int i = 0; i < 300; ++i) {
    clock_.AdvanceTimeMilliseconds(5);
    module->Process();
  }
  EXPECT_TRUE(wire_.rtp.empty());
  EXPECT_GE(wire_.RtcpOfType(201).size(), 1u);
}

TEST_F(RtpRtcpImplTest, BandwidthExtensionsAreTransportWideSendTimeOrTimeOffset) {
  const struct {
    RTPExtensionType type;
    bool bwe;
  } cases[] = {{kRtpExtensionTransportSequenceNumber, true},
               {kRtpExtensionAbsoluteSendTime, true},
               {kRtpExtensionTransmissionTimeOffset, true},
               {kRtpExtensionVideoRotation, false},
               {kRtpExtensionPlayoutDelay, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<RtpRtcp> module = MakeModule();
    EXPECT_FALSE(module->HasBweExtensions());
    ASSERT_EQ(0, module->RegisterSendRtpHeaderExtension(c.type, 4));
    EXPECT_EQ(c.bwe, module->HasBweExtensions());
    ASSERT_EQ(0, module->DeregisterSendRtpHeaderExtension(c.type));
    EXPECT_FALSE(module->HasBweExtensions());
  }
}

TEST_F(RtpRtcpImplTest, SendingOffSendsBye) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  ASSERT_EQ(0, module->SetSendingStatus(true));
  EXPECT_TRUE(module->Sending());
  ASSERT_EQ(0, module->SetSendingStatus(false));
  EXPECT_FALSE(module->Sending());
  EXPECT_EQ(1u, wire_.RtcpOfType(203).size());
  // Nothing changes, nothing is sent.
  ASSERT_EQ(0, module->SetSendingStatus(false));
  EXPECT_EQ(1u, wire_.RtcpOfType(203).size());
}

TEST_F(RtpRtcpImplTest, TransferSizeBoundsPacketsAndDataCountersAddUp) {
  std::unique_ptr<RtpRtcp> module = MakeModule();
  EXPECT_EQ(1460u, module->MaxRtpPacketSize());
  EXPECT_EQ(0, module->SetMaxTransferUnit(0x10000 + 600));  // taken as 16 bits: 600
  EXPECT_EQ(600u, module->MaxRtpPacketSize());
  ASSERT_TRUE(SendFrame(module.get(), kVideoFrameKey, 9000, 1500));
  size_t bytes = 0;
  uint32_t packets = 0;
  ASSERT_EQ(0, module->DataCountersRTP(&bytes, &packets));
  size_t wire_bytes = 0;
  for (const auto& packet : wire_.rtp) {
    EXPECT_LE(packet.size(), 600u);
    wire_bytes += packet.size();
  }
  EXPECT_EQ(wire_.rtp.size(), packets);
  EXPECT_EQ(wire_bytes, bytes);
}

}  // namespace
}  // namespace mrtc_qos
