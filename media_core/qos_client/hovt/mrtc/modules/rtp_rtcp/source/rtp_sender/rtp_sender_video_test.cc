/*
 * Sends made-up frames through a real RTPSender into a capturing transport and checks the bytes
 * that come out. A simulated clock fixes the timestamps, and process-wide queue and network values
 * steer the drop rules. A test calls Make() first, then Send(), then reads capture_.packets, which
 * keeps growing until the test clears it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_video.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_test_util.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x0A0B0C0D;
constexpr int8_t kPayloadType = 102;
// Make() registers the picture id under this number, and PictureId() searches the packets for it.
constexpr int kPictureIdExtension = 7;

using Capture = test::CapturingTransport;

// One access unit of two slice NAL units (IDR for key frames), each `slice` bytes.
struct Frame {
  std::vector<uint8_t> bytes;
  RTPFragmentationHeader fragmentation;
};

// The low five bits of the first byte give the H.264 unit type: 0x65 is type 5, 0x41 is type 1.
// The filler depends on `n`, so the two slices differ. The frame is 2 * `slice` bytes long.
Frame MakeFrame(bool key, size_t slice) {
  Frame frame;
  for (int n = 0; n < 2; ++n) {
    const size_t offset = frame.bytes.size();
    frame.bytes.push_back(key ? 0x65 : 0x41);
    for (size_t i = 1; i < slice; ++i) frame.bytes.push_back(static_cast<uint8_t>(i * 7 + n));
    frame.fragmentation.Add(offset, slice);
  }
  return frame;
}

class RtpSenderVideoTest : public ::testing::Test {
 protected:
  // Keeps the global enable_bbr as found, so the destructor can put it back for tests that run
  // later in the same process.
  RtpSenderVideoTest() : clock_(5000000000), bbr_(OxuGlobalConfig::qos_config.enable_bbr) {}
  ~RtpSenderVideoTest() override {
    OxuGlobalConfig::qos_config.enable_bbr = bbr_;
    g_hovt_uplink_net_is_low_bw = 0;
    g_screen_pacer_len_ms_ = 0;
    g_pacer_len_ms_ = 0;
    g_pacer_len_limit_ms_ = 0;
  }

  // Each call builds a new sender pair, so real sequence numbers start again from 0 and no first
  // frame has been sent. The clock and the captured packets carry over from earlier calls.
  void Make(int mode = 1) {
    RTPSender::Config config;
    config.clock = &clock_;
    config.transport = &capture_;
    config.mode = mode;
    sender_ = std::make_unique<RTPSender>(config);
    sender_->SetSSRC(kSsrc);
    sender_->SetPayloadType(kPayloadType);
    // With an offset of 0, the timestamp in the packet equals the one passed in, which the
    // timestamp test compares directly.
    sender_->SetTimestampOffset(0);
    sender_->RegisterRtpHeaderExtension(kRtpExtensionPictureId, kPictureIdExtension);
    video_ = std::make_unique<RTPSenderVideo>(&clock_, sender_.get(), &notify_);
    clock_.AdvanceTimeMilliseconds(1);
  }

  // `header` is taken by value, so setting the codec does not change the caller's copy.
  bool Send(const Frame& frame, bool key, int codec, RTPVideoHeader header = {}) {
    header.codec = codec;
    // 90 ticks per millisecond: a step of 33 ms moves the timestamp by 2970.
    const uint32_t ts = static_cast<uint32_t>(clock_.TimeInMilliseconds() * 90);
    return video_->SendVideo(codec, key ? 3 : 4, kPayloadType, ts, clock_.TimeInMilliseconds(),
                             frame.bytes.data(), frame.bytes.size(), &frame.fragmentation, &header);
  }

  // The picture-id value of a captured packet, read from its one-byte extension block.
  PictureIdForFecH264::Info PictureId(size_t index, int mode = 1) {
    const std::vector<uint8_t>& p = capture_.packets[index];
    PictureIdForFecH264::Info info;
    // This bit of the first RTP byte says that a header extension follows; without it the offsets
    // below would point into the payload.
    EXPECT_TRUE(p[0] & 0x10);
    // The fixed header is 12 bytes, and the low four bits count the 4-byte CSRC entries after it.
    const size_t start = 12 + 4 * (p[0] & 0x0F);
    // The length is big-endian and counts 32-bit words without the 4-byte extension header: a
    // value of 2 means 8 bytes of elements.
    const size_t words = p[start + 2] << 8 | p[start + 3];
    size_t at = start + 4;
    const size_t end = at + 4 * words;
    while (at < end) {
      // A zero byte is padding without a length, so it is stepped over singly.
      if (p[at] == 0) {
        ++at;
        continue;
      }
      const int id = p[at] >> 4;
      // The low half stores the length less one: 0x72 is id 7 with 3 bytes of value.
      const size_t len = (p[at] & 0x0F) + 1;
      if (id == kPictureIdExtension) {
        RtpHeaderExtensionMap map;
        map.RegisterByType(kPictureIdExtension, kRtpExtensionPictureId);
        // The bytes are placed in a fresh packet so that the real parser reads them. `mode` must
        // be the one given to Make(), as the size of the value depends on it.
        rtp::Packet packet(&map, 1500, mode);
        uint8_t* value = packet.AllocateExtension(kRtpExtensionPictureId, len);
        EXPECT_NE(value, nullptr);
        if (value) std::copy(p.begin() + at + 1, p.begin() + at + 1 + len, value);
        EXPECT_TRUE(PictureIdForFecH264::Parse(packet, mode, &info));
        return info;
      }
      at += 1 + len;
    }
    ADD_FAILURE() << "no picture id in packet " << index;
    return info;
  }

  mrtc::SimulatedClock clock_;
  int32_t bbr_;
  ServerNotifyContext notify_;
  Capture capture_;
  std::unique_ptr<RTPSender> sender_;
  // Declared after sender_, to which it holds a plain pointer, so it is destroyed first.
  std::unique_ptr<RTPSenderVideo> video_;
};

TEST_F(RtpSenderVideoTest, DropRulesFollowUplinkAndQueueLevels) {
  // bbr, low-bw uplink, screen, screen level, network ok, camera level, tid, dropped, and the
  // latest camera queue length (the camera level where not given).
  struct Case {
    int bbr, low_bw;
    bool screen;
    int screen_level, network_ok, camera_level, tid;
    bool dropped;
    // -1 stands for "not given" and makes the loop below use camera_level for both lengths.
    int latest = -1;
  };
  const std::vector<Case> cases = {
      {0, 1, false, 0, 1, 0, 2, true},        // low uplink drops tid > 1 in any mode
      {0, 1, false, 0, 1, 0, 1, false},       //   but not tid 1
      {0, 0, true, 9000, 0, 9000, 3, false},  // without bbr no queue rule applies
      {1, 0, true, 501, 1, 0, 0, false},      // screen tid 0 never
      {1, 0, true, 501, 1, 0, 1, true},       // screen tid 1 at 501 ms
      {1, 0, true, 500, 1, 0, 1, false},
      {1, 0, false, 0, 1, 9000, 3, false},  // camera with a good network
      {1, 0, false, 0, 0, 251, 2, true},    // level 1: above 250 ms with tid > 1
      {1, 0, false, 0, 0, 251, 1, false},
      {1, 0, false, 0, 0, 351, 1, true},  //   above 350 ms with tid >= 1
      {1, 0, false, 0, 0, 9000, 0, false},
      // The 250 ms rule reads the latest length, the 350 ms rule the level held by the tier.
      {1, 0, false, 0, 0, 0, 2, true, 251},
      {1, 0, false, 0, 0, 300, 2, false, 0},
      {1, 0, false, 0, 0, 351, 1, true, 0},
      {1, 0, false, 0, 0, 0, 1, false, 9000},
  };
  for (const Case& c : cases) {
    OxuGlobalConfig::qos_config.enable_bbr = c.bbr;
    g_hovt_uplink_net_is_low_bw = c.low_bw;
    g_screen_pacer_len_ms_ = c.screen_level;
    notify_.is_network_ok = static_cast<uint8_t>(c.network_ok);
    g_pacer_len_limit_ms_ = c.camera_level;
    g_pacer_len_ms_ = c.latest < 0 ? c.camera_level : c.latest;
    // Setting 0 becomes level 1 in the drop rules, which gives the 250 and 350 ms limits the table
    // is built around.
    OxuGlobalConfig::qos_config.congestion_option_level_2 = 0;
    Make();
    RTPVideoHeader header;
    header.content_type = c.screen ? kContentScreenshare : kContentUnspecified;
    header.tid = static_cast<int16_t>(c.tid);
    const bool sent = Send(MakeFrame(false, 100), false, kRtpVideoH264, header);
    EXPECT_EQ(!sent, c.dropped) << "case tid " << c.tid << " level " << c.camera_level << "/"
                                << c.screen_level << " latest " << c.latest;
    // A dropped frame must leave no packet at all, not merely return false.
    EXPECT_EQ(capture_.packets.empty(), c.dropped);
    // Make() does not empty the capture, so packets left here would make the next dropped case
    // fail.
    capture_.packets.clear();
  }
  notify_.is_network_ok = 1;
}

TEST_F(RtpSenderVideoTest, H264PacketsCarryPictureIdWithOneRealNumberEach) {
  Make();
  RTPVideoHeader header;
  header.picture_id = 321;
  header.tid = 1;
  ASSERT_TRUE(Send(MakeFrame(true, 2000), true, kRtpVideoH264, header));
  ASSERT_GE(capture_.packets.size(), 3u);
  for (size_t i = 0; i < capture_.packets.size(); ++i) {
    const PictureIdForFecH264::Info info = PictureId(i);
    EXPECT_EQ(info.picid, 321);
    EXPECT_TRUE(info.tid_present);
    EXPECT_EQ(info.tid, 1);
    // The header leaves the reference delta at its default of -1, which is sent as absent.
    EXPECT_FALSE(info.refpicid_delta_present);
    EXPECT_TRUE(info.real_sn_present);
    EXPECT_EQ(info.real_sn, i);
  }
  // Other codecs take no real number and no picture id.
  const size_t h264_packets = capture_.packets.size();
  ASSERT_TRUE(Send(MakeFrame(false, 500), false, kRtpVideoGeneric));
  // Asking for 0 numbers shows the next one without taking it. It still equals the H.264 packet
  // count, so the generic frame used none.
  EXPECT_EQ(sender_->AllocateRealSequenceNumber(0), h264_packets);
}

TEST_F(RtpSenderVideoTest, EightByteFormIndexesFramesOfUpTo254Packets) {
  // The two sizes lie on either side of the limit: 254 packets are indexed, 255 are not.
  for (size_t slices : {size_t{254}, size_t{255}}) {
    capture_.packets.clear();
    Make(3);
    Frame frame;
    for (size_t n = 0; n < slices; ++n) {
      const size_t offset = frame.bytes.size();
      frame.bytes.push_back(0x41);
      // Fills the unit up to 1000 bytes, counting the type byte already pushed.
      frame.bytes.resize(offset + 1000, 0x11);
      frame.fragmentation.Add(offset, 1000);
    }
    RTPVideoHeader header;
    header.h264.packetization_mode = H264PacketizationMode::SingleNalUnit;  // one unit a packet
    ASSERT_TRUE(Send(frame, false, kRtpVideoH264, header));
    ASSERT_EQ(capture_.packets.size(), slices);
    const PictureIdForFecH264::Info first = PictureId(0, 3);
    const PictureIdForFecH264::Info last = PictureId(slices - 1, 3);
    EXPECT_EQ(first.packet_index_present, slices <= 254);
    if (slices <= 254) {
      EXPECT_EQ(first.packet_index, 0);
      EXPECT_EQ(first.packets_following, slices - 1);
      // With 254 packets the last one has index 253 and none following, while the first has index
      // 0 and 253 following.
      EXPECT_EQ(last.packet_index, slices - 1);
      EXPECT_EQ(last.packets_following, 0);
    }
  }
}

TEST_F(RtpSenderVideoTest, TimestampsFollowTheNinetyKilohertzClockAndMarkerEndsTheFrame) {
  Make();
  for (int f = 0; f < 3; ++f) {
    capture_.packets.clear();
    const uint32_t expected_ts = static_cast<uint32_t>(clock_.TimeInMilliseconds() * 90);
    ASSERT_TRUE(Send(MakeFrame(f == 0, 1800), f == 0, kRtpVideoH264));
    ASSERT_GE(capture_.packets.size(), 2u);
    for (size_t i = 0; i < capture_.packets.size(); ++i) {
      const auto& p = capture_.packets[i];
      // The RTP timestamp sits in bytes 4 to 7, highest byte first.
      const uint32_t ts = static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
      EXPECT_EQ(ts, expected_ts);
      // The top bit of the second byte is the marker, expected on the final packet of the frame
      // and on no other.
      EXPECT_EQ((p[1] & 0x80) != 0, i + 1 == capture_.packets.size());
    }
    clock_.AdvanceTimeMilliseconds(33);
  }
  // The three frames went out within the last 99 ms of simulated time, well inside the 1000 ms
  // rate window.
  EXPECT_GT(video_->VideoBitrateSent(), 0u);
}

// Covers lower case, a suffix after the codec name, and unknown or empty names, which fall back to
// generic.
TEST(VideoCodecTypeTest, NamesMapToCodecTypes) {
  EXPECT_EQ(VideoCodecTypeFromName("h264"), 4);
  EXPECT_EQ(VideoCodecTypeFromName("H264-SVC"), 4);
  EXPECT_EQ(VideoCodecTypeFromName("hevc"), 5);
  EXPECT_EQ(VideoCodecTypeFromName("VP8"), 2);
  EXPECT_EQ(VideoCodecTypeFromName("vp9"), 3);
  EXPECT_EQ(VideoCodecTypeFromName("I420"), 1);
  EXPECT_EQ(VideoCodecTypeFromName(""), 1);
}

}  // namespace
}  // namespace mrtc_qos
