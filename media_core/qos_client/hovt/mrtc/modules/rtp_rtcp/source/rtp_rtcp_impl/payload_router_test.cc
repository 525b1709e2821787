/*
 * Checks the payload router against a real RTP/RTCP module whose output is captured in memory. The
 * fixture connects the module to a fake transport and a simulated clock, and leaves media sending
 * off so that the router has to turn it on. The tests then push frames or switch the router and
 * look at the recorded packets, the RTCP count and the module's status. The header conversion is
 * tested separately, without any module.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/payload_router.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_test_util.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x21222324;
constexpr int kPayloadType = 100;
constexpr int kRotationId = 2;
constexpr int kPlayoutDelayId = 6;

// Stands in for both transports: it keeps a copy of each RTP packet, only counts RTCP, and reports
// success for both.
class Wire : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t* data, size_t size, const PacketOptions&) override {
    rtp.emplace_back(data, data + size);
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override {
    ++rtcp;
    return true;
  }
  std::vector<std::vector<uint8_t>> rtp;
  int rtcp = 0;
};

class PayloadRouterTest : public ::testing::Test {
 protected:
  // No paced sender is configured, and the tests read the wire directly after handing over a
  // frame. The rotation and playout delay extensions are registered here because the packets are
  // later searched for them by these ids.
  PayloadRouterTest() : clock_(77000000000) {
    RtpRtcp::Configuration config;
    config.clock = &clock_;
    config.outgoing_transport = &wire_;
    config.rtcp_transport = &wire_;
    module_ = RtpRtcp::Create(config);
    module_->SetSSRC(kSsrc);
    module_->SetRTCPStatus(RtcpMode::kCompound);
    module_->RegisterVideoSendPayload(kPayloadType, "H264");
    module_->RegisterSendRtpHeaderExtension(kRtpExtensionVideoRotation, kRotationId);
    module_->RegisterSendRtpHeaderExtension(kRtpExtensionPlayoutDelay, kPlayoutDelayId);
    module_->SetSendingMediaStatus(false);
    clock_.AdvanceTimeMilliseconds(1);
  }

  // The module holds pointers to the clock and the wire, so both are declared before it and
  // destroyed after it.
  mrtc::SimulatedClock clock_;
  Wire wire_;
  std::unique_ptr<RtpRtcp> module_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(1000, 0x41);
};

TEST_F(PayloadRouterTest, FramesGoOutOnlyWhileActive) {
  PayloadRouter router({module_.get()}, kPayloadType);
  EncodedImage image;
  image.buffer_ = frame_.data();
  image.length_ = image.size_ = frame_.size();
  image.frame_type_ = 3;
  image.timestamp_ = 12345;
  image.capture_time_ms_ = clock_.TimeInMilliseconds();
  image.rotation_ = 90;
  // Goes out as 2 and 30 in two 12-bit fields, which gives the bytes 00 20 1E expected below.
  image.playout_delay_ = {20, 300};
  CodecSpecificInfo info;
  info.codec_type = kVideoCodecH264;
  RTPFragmentationHeader fragmentation;
  // One fragment spans the whole buffer, so the frame is sent as a single unit of 1000 bytes.
  fragmentation.Add(0, frame_.size());

  // The router is still inactive, so the frame is refused before it reaches the module.
  EXPECT_EQ(EncodedImageCallback::Result::ERROR_SEND_FAILED,
            router.OnEncodedImage(image, &info, &fragmentation).error);
  EXPECT_TRUE(wire_.rtp.empty());

  router.SetActive(true);
  EXPECT_TRUE(module_->Sending());
  EXPECT_TRUE(module_->SendingMedia());
  EXPECT_EQ(EncodedImageCallback::Result::OK,
            router.OnEncodedImage(image, &info, &fragmentation).error);
  // Has to be an ASSERT: the code below calls back() on the list, which needs at least one packet.
  ASSERT_GE(wire_.rtp.size(), 1u);
  for (const std::vector<uint8_t>& packet : wire_.rtp) {
    // The low seven bits of the second RTP byte are the payload type; the top bit is the marker,
    // tested further down. The timestamp starts at byte 4 and the SSRC at byte 8.
    EXPECT_EQ(kPayloadType, packet[1] & 0x7F);
    EXPECT_EQ(kSsrc, rtcp::ReadU32(&packet[8]));
    // The module adds its own start offset to the frame's timestamp, so the expected value is
    // taken relative to that offset.
    EXPECT_EQ(12345u + module_->StartTimestamp(), rtcp::ReadU32(&packet[4]));
    // 20 and 300 ms in 10 ms units, on every packet of the frame.
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x20, 0x1E}), test::Extension(packet, kPlayoutDelayId));
  }
  // 90 degrees (1 in the rotation bits) on the frame's last packet, with the marker.
  const std::vector<uint8_t>& last = wire_.rtp.back();
  EXPECT_TRUE(last[1] & 0x80);
  EXPECT_EQ(std::vector<uint8_t>({1}), test::Extension(last, kRotationId));
  const size_t sent = wire_.rtp.size();

  // A simulcast index without a module is refused, not sent on another stream.
  image.simulcast_index_ = 1;
  // With one module, index 1 is the first one out of range, which tests the boundary of the check.
  EXPECT_EQ(EncodedImageCallback::Result::ERROR_SEND_FAILED,
            router.OnEncodedImage(image, &info, &fragmentation).error);
  EXPECT_EQ(sent, wire_.rtp.size());
}

TEST_F(PayloadRouterTest, SetActiveTouchesTheModulesOnlyOnAChange) {
  PayloadRouter router({module_.get()}, kPayloadType);
  // The router begins inactive, so it must be switched on first; otherwise SetActive(false) would
  // be no change and no BYE would be sent.
  router.SetActive(true);
  router.SetActive(false);
  EXPECT_FALSE(module_->SendingMedia());
  EXPECT_FALSE(module_->Sending());
  const int rtcp_after_stop = wire_.rtcp;
  EXPECT_EQ(1, rtcp_after_stop);  // the BYE
  // Someone else turns media on: a second SetActive(false) is no change and leaves it.
  module_->SetSendingMediaStatus(true);
  router.SetActive(false);
  EXPECT_TRUE(module_->SendingMedia());
  // An unchanged count shows that the repeated call did not send a second BYE.
  EXPECT_EQ(rtcp_after_stop, wire_.rtcp);
}

TEST(RtpVideoHeaderFromImageTest, CodecKindsAndTimingDeltas) {
  // The two numberings differ, for example VP8 is 0 for the encoder and 2 in the RTP header. The
  // value 42 is no enumerator and has to fall back to generic.
  const struct {
    int codec_type;
    int rtp_kind;
  } kinds[] = {{kVideoCodecVP8, 2},  {kVideoCodecVP9, 3},     {kVideoCodecH264, 4},
               {kVideoCodecH265, 5}, {kVideoCodecGeneric, 1}, {42, 1}};
  EncodedImage image;
  for (const auto& k : kinds) {
    CodecSpecificInfo info;
    info.codec_type = k.codec_type;
    EXPECT_EQ(k.rtp_kind, RtpVideoHeaderFromImage(image, &info).codec) << k.codec_type;
  }
  EXPECT_EQ(kRtpVideoGeneric, RtpVideoHeaderFromImage(image, nullptr).codec);

  CodecSpecificInfo h264;
  h264.codec_type = kVideoCodecH264;
  h264.h264.packetization_mode = H264PacketizationMode::SingleNalUnit;
  h264.h264.picture_id = 321;
  h264.h264.tid = 2;
  h264.h264.ref_picture_id_delta = 0;
  // The picture-id values are read from the header itself, while the packetization mode sits in
  // its h264 part.
  const RTPVideoHeader header = RtpVideoHeaderFromImage(image, &h264);
  EXPECT_EQ(H264PacketizationMode::SingleNalUnit, header.h264.packetization_mode);
  EXPECT_EQ(321, header.picture_id);
  EXPECT_EQ(2, header.tid);
  EXPECT_EQ(0, header.ref_picture_id_delta);

  // Without the timing flag no deltas; with it each is clamped into 16 bits.
  image.capture_time_ms_ = 1000;
  // Encoding starts 100 ms before the capture time, so the raw delta of -100 has to become 0.
  image.timing_.encode_start_ms = 900;
  // A delta of 70000 ms does not fit 16 bits; plain narrowing would leave 4464 instead of the
  // maximum.
  image.timing_.encode_finish_ms = 1000 + 70000;
  // The times are already set here, so this shows that the flags alone decide whether timing is
  // copied.
  EXPECT_EQ(0, RtpVideoHeaderFromImage(image, nullptr).video_timing_flags);
  image.timing_.flags = EncodedImage::kTimingTriggeredByTimer;
  const RTPVideoHeader timed = RtpVideoHeaderFromImage(image, nullptr);
  EXPECT_EQ(EncodedImage::kTimingTriggeredByTimer, timed.video_timing_flags);
  EXPECT_EQ(0, timed.video_timing_deltas_ms[0]);
  EXPECT_EQ(0xFFFF, timed.video_timing_deltas_ms[1]);
}

}  // namespace
}  // namespace mrtc_qos
