// H.264 frames at 30 fps through the RTP sender, with NACK resends over RTX and padding, written
// to a capture and read back by tshark: one stream per SSRC, 3000 ticks per frame, and the
// sender's counters of padding and resent packets equal to what tshark finds on the wire.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_pcap_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_test_util.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

// The checks below repeat both SSRCs as text, in lower case for the field rows and in upper case
// for the stream table, so a change here must be made in all of those strings too.
constexpr uint32_t kSsrc = 0x3A3B3C3D;
constexpr uint32_t kRtxSsrc = 0x4A4B4C4D;
constexpr int8_t kPayloadType = 102;
constexpr int8_t kRtxPayloadType = 103;
constexpr int kPort = 5006;
constexpr int kFrames = 60;

using Capture = test::CapturingTransport;

TEST(RtpSenderTsharkTest, StreamsTimestampsPaddingAndResendsMatchTheWire) {
  mrtc::SimulatedClock clock(7000000000);
  Capture capture;
  RTPSender::Config config;
  config.clock = &clock;
  config.transport = &capture;
  RTPSender sender(config);
  sender.SetSSRC(kSsrc);
  sender.SetRtxSsrc(kRtxSsrc);
  sender.SetRtxPayloadType(kRtxPayloadType, kPayloadType);
  sender.SetRtxStatus(kRtxRetransmitted);
  ASSERT_EQ(sender.RegisterPayload("H264", kPayloadType, 90000, 0, 0), 0);
  ASSERT_EQ(sender.RegisterRtpHeaderExtension(kRtpExtensionAbsoluteSendTime, 3), 0);
  ASSERT_EQ(sender.RegisterRtpHeaderExtension(kRtpExtensionPictureId, 7), 0);
  clock.AdvanceTimeMilliseconds(1);

  // Wire timestamps carry this offset on top of the value passed in, so it is kept to map them
  // back to frame times.
  const uint32_t offset = sender.TimestampOffset();
  std::vector<uint16_t> nacked;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame;
    RTPFragmentationHeader fragmentation;
    for (int n = 0; n < 3; ++n) {
      const size_t start = frame.size();
      // H.264 NAL header bytes: 0x65 is an IDR slice, used for frames 0 and 30, and 0x41 is a
      // non-IDR slice.
      frame.push_back(f % 30 == 0 ? 0x65 : 0x41);
      // The size includes the header byte, so the three NAL units take 700, 710 and 720 bytes and
      // a frame 2130.
      frame.resize(start + 700 + 10 * n, static_cast<uint8_t>(f));
      fragmentation.Add(start, frame.size() - start);
    }
    RTPVideoHeader header;
    header.codec = kRtpVideoH264;
    header.picture_id = static_cast<int16_t>(f);
    const uint32_t rtp_timestamp = static_cast<uint32_t>(f) * 3000;  // 30 fps at 90 kHz
    uint32_t frame_id = 0;
    ASSERT_TRUE(sender.SendOutgoingData(f % 30 == 0 ? 3 : 4, kPayloadType, rtp_timestamp,
                                        clock.TimeInMilliseconds(), frame.data(), frame.size(),
                                        &fragmentation, &header, &frame_id));
    // With the 17 ms at the end of the loop a frame takes 33 ms of simulated time. RTP timestamps
    // come from the frame number instead, so this rounding never reaches them.
    clock.AdvanceTimeMilliseconds(16);
    // True for frames 5, 15, 25, 35, 45 and 55, which gives six resends and six padding requests.
    if (f % 10 == 5) {
      // The receiver asks for the frame's second packet; the pacer's budget asks for padding.
      const uint16_t lost = static_cast<uint16_t>(sender.SequenceNumber() - 2);
      nacked.push_back(lost);
      sender.OnReceivedNACK({lost}, 10);
      ASSERT_EQ(sender.TimeToSendPadding(500, PacingInfo()), 500u);
    }
    clock.AdvanceTimeMilliseconds(17);
  }

  qx::test::TempDir dir("qx-rtp-sender");
  const std::string pcap = rtcp::test::WritePcap(dir, capture.packets, kPort);
  ASSERT_FALSE(pcap.empty());
  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==" + std::to_string(kPort) + ",rtp"};
  // The order here fixes the column indices used below: row[0] is the SSRC, row[2] the timestamp,
  // row[3] the padding flag and row[6] the malformed marker.
  query.fields = {"rtp.ssrc",   "rtp.seq",    "rtp.timestamp", "rtp.padding",
                  "rtp.p_type", "rtp.marker", "_ws.malformed"};
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap, query);
  ASSERT_TRUE(result.ok) << result.error;
  // One row per captured packet, so the tallies below cover everything the sender handed over.
  ASSERT_EQ(result.rows.size(), capture.packets.size());

  std::map<std::string, int> per_ssrc;
  std::set<uint32_t> frame_timestamps;
  size_t padding_packets = 0;
  size_t resent_packets = 0;
  uint32_t last_media_ts = 0;
  bool have_media_ts = false;
  for (const auto& row : result.rows) {
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[6], "") << "malformed";
    per_ssrc[row[0]]++;
    // The flag is accepted in either spelling, since tshark's text for booleans varies between
    // versions.
    const bool padding = row[3] == "1" || row[3] == "True";
    if (padding) ++padding_packets;
    if (row[0] == "0x4a4b4c4d" && !padding) ++resent_packets;
    if (row[0] == "0x3a3b3c3d" && !padding) {
      const uint32_t ts = static_cast<uint32_t>(std::stoul(row[2]));
      // Packets of one frame share a timestamp, so only a change is checked. Unsigned subtraction
      // keeps the step right across a wrap: from 4294966296 to 2000 is still 3000.
      if (have_media_ts && ts != last_media_ts) {
        EXPECT_EQ(ts - last_media_ts, 3000u);
      }
      last_media_ts = ts;
      have_media_ts = true;
      // Removing the offset leaves the frame number times 3000, and the set folds a frame's
      // packets into one entry.
      frame_timestamps.insert(ts - offset);
    }
  }
  // Media on one SSRC, resends and padding on the RTX SSRC: two streams, nothing else.
  EXPECT_EQ(per_ssrc.size(), 2u);
  EXPECT_EQ(frame_timestamps.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(resent_packets, nacked.size());

  StreamDataCounters rtp, rtx;
  sender.GetDataCounters(&rtp, &rtx);
  // Padding goes on the RTX SSRC: its packets are resends or padding.
  const uint64_t counted_padding = rtx.transmitted.packets - rtx.retransmitted.packets;
  // The wire count took in padding on either SSRC, so padding sent on the media SSRC would break
  // this equality.
  EXPECT_EQ(counted_padding, padding_packets);
  EXPECT_EQ(rtx.retransmitted.packets, resent_packets);
  EXPECT_EQ(rtp.transmitted.packets + rtx.transmitted.packets, capture.packets.size());
  // Without this, the padding comparison could also hold with zero on both sides.
  EXPECT_GT(rtx.transmitted.oxu_padding_bytes, 0u);

  // tshark's stream table agrees: one line per SSRC.
  qx::test::CommandResult streams = qx::test::RunCommand(
      {"tshark", "-n", "-r", pcap, "-d", "udp.port==" + std::to_string(kPort) + ",rtp", "-q", "-z",
       "rtp,streams"});
  ASSERT_TRUE(qx::test::Succeeded(streams));
  auto occurrences = [&streams](const std::string& ssrc) {
    size_t count = 0;
    for (size_t at = streams.out.find(ssrc); at != std::string::npos;
         at = streams.out.find(ssrc, at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(occurrences("0x3A3B3C3D"), 1u) << streams.out;
  EXPECT_EQ(occurrences("0x4A4B4C4D"), 1u) << streams.out;
  // Counting the bare prefix rules out a third SSRC, which the two searches above would miss.
  EXPECT_EQ(occurrences("0x"), 2u) << streams.out;
}

}  // namespace
}  // namespace mrtc_qos
