/*
 * Runs a real send stream, transport controller and pacer on a simulated clock and checks the RTP
 * packets that come out. The fixture supplies a working configuration, tests hand frames to
 * onEncodedFrame, and RunPacer moves time so that queued packets reach CapturingTransport. Small
 * parsers then take the captured packets apart to compare payload bytes, header fields and
 * extension ids. One separate test covers the mapping from track id to stream index without any of
 * this setup.
 */
#include "media_core/qos_client/hovt/mrtc/video/video_send_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x0a0b0c0d;
constexpr int kPayloadType = 96;

// Stands in for both the RTP and the RTCP transport. RTP packets are copied, since the caller's
// buffer need not outlive the call; RTCP is accepted and dropped, so tests that expect no packets
// look at RTP alone.
class CapturingTransport : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
    rtp.emplace_back(packet, packet + length);
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
  std::vector<std::vector<uint8_t>> rtp;
};

uint32_t Read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The RTP payload: after the fixed header, the CSRCs and the header extension.
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& p) {
  // The fixed RTP header has 12 bytes, and the low four bits of the first byte count the 4-byte
  // CSRC entries after it.
  size_t offset = 12 + 4 * (p[0] & 0x0f);
  if (p[0] & 0x10) {
    // The extension length is given in 32-bit words and leaves out its own 4-byte header, hence
    // the extra 4 below.
    size_t words = (size_t{p[offset + 2]} << 8) | p[offset + 3];
    offset += 4 + 4 * words;
  }
  size_t end = p.size();
  // With the padding bit set, the last byte says how many bytes to cut, itself included.
  if (p[0] & 0x20) end -= p.back();
  return std::vector<uint8_t>(p.begin() + offset, p.begin() + end);
}

// The ids of a packet's one-byte header extension elements.
std::vector<int> ExtensionIds(const std::vector<uint8_t>& p) {
  std::vector<int> ids;
  size_t at = 12 + 4 * (p[0] & 0x0f);
  // 0xBEDE marks the one-byte element format; a packet without an extension, or with another
  // format, yields no ids.
  if (!(p[0] & 0x10) || p[at] != 0xbe || p[at + 1] != 0xde) return ids;
  const size_t end = at + 4 + 4 * ((size_t{p[at + 2]} << 8) | p[at + 3]);
  for (at += 4; at < end;) {
    // A zero byte is padding between elements and has no length field.
    if (p[at] == 0) {
      ++at;
      continue;
    }
    ids.push_back(p[at] >> 4);
    // The low four bits hold the data length minus one, so a step is one header byte plus that
    // value plus one. For 0x31 the id is 3 and the step is 3 bytes.
    at += 2 + (p[at] & 0x0f);
  }
  return ids;
}

// Each test gets a fresh fixture, so it can alter config_ before building its stream. The stream
// is a local of the test and is destroyed before the controller and transport it points to.
class VideoSendStreamTest : public ::testing::Test {
 protected:
  VideoSendStreamTest() {
    config_.rtp.ssrcs = {kSsrc};
    config_.rtp.c_name = "video-cname";
    config_.rtp.payload_name = "H264";
    config_.rtp.payload_type = kPayloadType;
    config_.rtp.extensions = {
        {"http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 3}};
    config_.send_transport = &transport_;
    config_.rtcp_transport = &transport_;
    config_.transport_controller = &controller_;
    config_.clock = &clock_;
    config_.notify_context = &context_;
    config_.track_id = "qel video";
    config_.width = 640;
    config_.height = 360;
    config_.frame_rate = 25;
    config_.bitrate_bps = 800000;
  }

  // Time advances only here, in 5 ms steps with one pacer round after each: RunPacer(100) makes 20
  // rounds. Without it nothing queued in the pacer would be sent.
  void RunPacer(int64_t ms) {
    PacedSender* pacer = controller_.GetSendSideController()->pacer();
    for (int64_t t = 0; t < ms; t += 5) {
      clock_.AdvanceTimeMilliseconds(5);
      pacer->Process();
    }
  }

  // The image points into `bytes` without copying, so the vector must live until onEncodedFrame
  // returns. A temporary argument does, because it lasts to the end of the full expression.
  EncodedImage ImageOf(const std::vector<uint8_t>& bytes, int frame_type, uint32_t timestamp) {
    EncodedImage image;
    image.buffer_ = bytes.data();
    image.length_ = bytes.size();
    image.size_ = bytes.size();
    image.frame_type_ = frame_type;
    image.timestamp_ = timestamp;
    image.capture_time_ms_ = clock_.TimeInMilliseconds();
    image.encoded_width_ = 640;
    image.encoded_height_ = 360;
    return image;
  }

  // Declared ahead of controller_, whose initializer takes the addresses of the clock and of
  // context_.
  mrtc::SimulatedClock clock_{1000000000};
  ServerNotifyContext context_;
  RtpTransportControllerSend controller_{&clock_, nullptr, 30000, 1000000, 3000000, &context_, 4};
  CapturingTransport transport_;
  VideoStreamSettings config_;
  CodecSpecificInfo h264_;
};

TEST_F(VideoSendStreamTest, AnnexBFrameLeavesAsItsNalUnits) {
  h264_.codec_type = kVideoCodecH264;
  VideoSendStream stream(config_);
  stream.Start();
  // Two NAL units, one behind a four-byte and one behind a three-byte start code.
  const std::vector<uint8_t> nal_a = {0x06, 0x05, 0x01, 0x80};
  const std::vector<uint8_t> nal_b = {0x65, 0x88, 0x84, 0x21, 0xa0, 0x55};
  std::vector<uint8_t> frame = {0, 0, 0, 1};
  frame.insert(frame.end(), nal_a.begin(), nal_a.end());
  frame.insert(frame.end(), {0, 0, 1});
  frame.insert(frame.end(), nal_b.begin(), nal_b.end());
  // 40 ms on the 90 kHz video clock, that is 3600 ticks.
  const uint32_t timestamp = 90 * 40;
  ASSERT_TRUE(stream.onEncodedFrame(ImageOf(frame, kVideoFrameKey, timestamp), &h264_, nullptr));
  RunPacer(100);
  ASSERT_FALSE(transport_.rtp.empty());
  // Small units travel together in one STAP-A or one packet each; either way both arrive whole.
  std::vector<uint8_t> all;
  for (const auto& p : transport_.rtp) {
    EXPECT_EQ(p[1] & 0x7f, kPayloadType);
    // The module adds its own start offset to the frame's timestamp, so the expected value
    // includes it.
    EXPECT_EQ(Read32(&p[4]), timestamp + stream.rtp_rtcp()->StartTimestamp());
    EXPECT_EQ(Read32(&p[8]), kSsrc);
    std::vector<uint8_t> payload = PayloadOf(p);
    all.insert(all.end(), payload.begin(), payload.end());
  }
  // Searching the joined payloads keeps the check independent of how the units were grouped into
  // packets.
  EXPECT_NE(std::search(all.begin(), all.end(), nal_a.begin(), nal_a.end()), all.end());
  EXPECT_NE(std::search(all.begin(), all.end(), nal_b.begin(), nal_b.end()), all.end());
  // The last packet of the frame carries the marker.
  EXPECT_TRUE(transport_.rtp.back()[1] & 0x80);

  // Passing true moves the snapshots, which is why the second call below reports no key frames.
  VideoSendStreamStats stats = stream.GetStats(true);
  EXPECT_EQ(stats.input_key_frames, 1u);
  EXPECT_EQ(stats.input_delta_frames, 0u);
  EXPECT_EQ(stats.transmitted.packets, transport_.rtp.size());
  EXPECT_EQ(stream.GetStats(false).input_key_frames, 0u);
}

TEST_F(VideoSendStreamTest, FrameWithoutStartCodeIsRefusedAndNotCounted) {
  VideoSendStream stream(config_);
  stream.Start();
  // Ends in 00 00 02, which comes close to a start code but is not one, so the scan must find
  // nothing.
  const std::vector<uint8_t> frame = {0x65, 0x88, 0x84, 0x21, 0x00, 0x00, 0x02};
  EXPECT_FALSE(stream.onEncodedFrame(ImageOf(frame, kVideoFrameKey, 0), &h264_, nullptr));
  RunPacer(50);
  EXPECT_TRUE(transport_.rtp.empty());
  EXPECT_EQ(stream.GetStats(false).input_key_frames, 0u);
}

TEST_F(VideoSendStreamTest, BeforeStartFramesAreTakenButNothingIsSentOrCounted) {
  VideoSendStream stream(config_);
  const std::vector<uint8_t> frame = {0, 0, 1, 0x41, 0x9a, 0x02, 0x03};
  // Frame type 4 is a non-key type here; had the stream been started, the frame would count as a
  // delta frame.
  EXPECT_TRUE(stream.onEncodedFrame(ImageOf(frame, 4, 0), &h264_, nullptr));
  // Even a frame without any start code: the stream does not look at it.
  EXPECT_TRUE(stream.onEncodedFrame(ImageOf({1, 2, 3, 4}, 4, 0), &h264_, nullptr));
  RunPacer(50);
  EXPECT_TRUE(transport_.rtp.empty());
  EXPECT_EQ(stream.GetStats(false).input_delta_frames, 0u);
}

TEST_F(VideoSendStreamTest, GivenFragmentationSkipsTheStartCodeScan) {
  h264_.codec_type = kVideoCodecH264;
  VideoSendStream stream(config_);
  stream.Start();
  // No start code is present, so this frame would be refused if the stream scanned it. Acceptance
  // shows that the given fragmentation is used as it is.
  const std::vector<uint8_t> frame = {0x41, 0x9a, 0x02, 0x03, 0x04};
  RTPFragmentationHeader fragmentation;
  fragmentation.Add(0, frame.size());
  EXPECT_TRUE(stream.onEncodedFrame(ImageOf(frame, 4, 9000), &h264_, &fragmentation));
  RunPacer(50);
  ASSERT_EQ(transport_.rtp.size(), 1u);
  // A single small NAL unit travels unwrapped, so the packet's payload equals the frame byte for
  // byte.
  EXPECT_EQ(PayloadOf(transport_.rtp[0]), frame);
  EXPECT_EQ(stream.GetStats(false).input_delta_frames, 1u);
}

// Extensions the server's answer names but the module cannot register are left out: the stream
// is built, says so, and sends with the extensions that could be registered.
TEST_F(VideoSendStreamTest, RefusedExtensionsAreLeftOutAndTheStreamStillSends) {
  const std::string twcc =
      "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
  const std::string abs_send = "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> extensions;
    // Whether the stream must report a refusal; twcc_at_3 says whether id 3 must still show up in
    // the sent packet. The duplicate case expects both, because the first extension to claim id 3
    // keeps it.
    bool refused;
    bool twcc_at_3;
  } cases[] = {
      {"all good", {{twcc, 3}}, false, true},
      {"unknown uri", {{"urn:example:no-such-extension", 5}, {twcc, 3}}, true, true},
      {"id 16", {{twcc, 16}}, true, false},
      {"id 0", {{twcc, 0}}, true, false},
      {"id 300", {{twcc, 300}}, true, false},
      {"duplicate id", {{twcc, 3}, {abs_send, 3}}, true, true},
      {"the media data id", {{twcc, 14}}, true, false},
  };
  h264_.codec_type = kVideoCodecH264;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Packets of the previous case must go, since the check below looks at the first captured
    // packet.
    transport_.rtp.clear();
    config_.rtp.extensions = c.extensions;
    VideoSendStream stream(config_);
    EXPECT_EQ(stream.extensions_refused(), c.refused);
    stream.Start();
    const std::vector<uint8_t> frame = {0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    ASSERT_TRUE(stream.onEncodedFrame(ImageOf(frame, kVideoFrameKey, 0), &h264_, nullptr));
    RunPacer(100);
    ASSERT_FALSE(transport_.rtp.empty());
    const std::vector<int> ids = ExtensionIds(transport_.rtp[0]);
    // Exactly one element is expected, so an id written twice would fail too.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), c.twcc_at_3 ? 1 : 0);
    stream.Stop();
  }
}

TEST(VideoSendStreamTrackTest, TrackIdGivesTheStreamIndex) {
  const struct {
    const char* track_id;
    int index;
  } cases[] = {{"qel video", 2},
               {"dravik_video_camera_small", 1},
               {"dravik_video_camera_super", 3},
               {"dravik_video_screen_share", 0},
               {"something else", 0}};
  // The last case has an unknown id and expects 0, the same index as screen share.
  for (const auto& c : cases) {
    EXPECT_EQ(VideoSendStream::StreamIndexOfTrack(c.track_id), c.index) << c.track_id;
  }
}

}  // namespace
}  // namespace mrtc_qos
