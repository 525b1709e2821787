// Real encoder output through the packetizers and back out through other people's code: x264 and
// x265 streams made by ffmpeg are packetized into RTP, GStreamer's depayloaders rebuild the
// elementary stream, ffprobe counts and ffmpeg decodes it, and tshark dissects the packets.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;

// Length of the generated clip. The number of access units going in and the number of frames
// counted in the rebuilt stream are both held against it.
constexpr int kFrames = 300;
// Limits the RTP payload alone; the RTP header and its extensions come on top.
constexpr size_t kMaxPayload = 1200;
constexpr int kPayloadType = 96;
constexpr int kTransportSeqId = 5;
constexpr int kAbsSendTimeId = 3;
constexpr uint16_t kUdpPort = 5004;

// One packet as it would go on the wire, header included, with the facts the tshark comparison
// needs. Only the H.264 test reads first_nal_type, since its mask does not fit the H.265 header
// layout.
struct SentPacket {
  std::string bytes;
  bool marker;
  int first_nal_type;  // H.264: the payload's first NAL type (24 STAP-A, 28 FU-A, else single)
  int frame;
};

// Access units of an Annex B stream, split at access unit delimiters (which are not sent).
std::vector<std::vector<std::string>> AccessUnits(const std::string& stream, bool hevc) {
  std::vector<std::vector<std::string>> units;
  for (const std::string& nalu : qx::test::SplitAnnexB(stream)) {
    if (nalu.empty()) continue;
    const uint8_t header = static_cast<uint8_t>(nalu[0]);
    // H.265 keeps a 6-bit type above the lowest bit of the first byte, H.264 a 5-bit type in the
    // lowest bits. So 0x46 is H.265 type 35 and 0x09 is H.264 type 9, the two delimiters.
    const int type = hevc ? (header >> 1) & 0x3F : header & 0x1F;
    const bool delimiter = hevc ? type == 35 : type == 9;
    if (delimiter) {
      units.emplace_back();
      continue;
    }
    // Units ahead of the first delimiter still get a group of their own, which would then show up
    // as a surplus in the callers' frame count.
    if (units.empty()) units.emplace_back();
    units.back().push_back(nalu);
  }
  return units;
}

std::vector<SentPacket> Packetize(const std::vector<std::vector<std::string>>& units, int codec) {
  RtpHeaderExtensionMap map;
  // The ids come back in the tshark check, which expects them as "5,3", the order in which the
  // extensions are written below.
  EXPECT_TRUE(map.RegisterByType(kTransportSeqId, kRtpExtensionTransportSequenceNumber));
  EXPECT_TRUE(map.RegisterByType(kAbsSendTimeId, kRtpExtensionAbsoluteSendTime));
  std::vector<SentPacket> sent;
  // Runs on across frames, as a receiver expects. The H.264 test compares with 1000 + i without
  // wrapping, which holds for up to 64536 packets.
  uint16_t seq = 1000;
  uint16_t transport_seq = 1;
  for (size_t f = 0; f < units.size(); ++f) {
    std::string frame;
    RTPFragmentationHeader fragmentation;
    for (const std::string& nalu : units[f]) {
      // The offset is the frame's size before the unit is appended, so Add has to come first.
      fragmentation.Add(frame.size(), nalu.size());
      frame += nalu;
    }
    RTPVideoHeaderH264 h264;
    auto packetizer = RtpPacketizer::Create(codec, kMaxPayload, 0, &h264, 0);
    // The frame is complete here and must not grow until its packets are drained, because a
    // packetizer may keep pointers into it.
    size_t count = packetizer->SetPayloadData(reinterpret_cast<const uint8_t*>(frame.data()),
                                              frame.size(), &fragmentation);
    EXPECT_GT(count, 0u) << "frame " << f;
    for (size_t i = 0; i < count; ++i) {
      RtpPacketToSend packet(&map, 1500);
      packet.SetPayloadType(kPayloadType);
      packet.SetSequenceNumber(seq++);
      // The video clock runs at 90000 Hz, so 3000 ticks are one frame at the generated 30 frames
      // per second. All packets of a frame share the timestamp.
      packet.SetTimestamp(static_cast<uint32_t>(90000 + f * 3000));
      packet.SetSsrc(0x11223344);
      EXPECT_TRUE(TransportSequenceNumber::Write(&packet, transport_seq++));
      EXPECT_TRUE(AbsoluteSendTime::Write(&packet, static_cast<uint32_t>(f * 1000)));
      EXPECT_TRUE(packetizer->NextPacket(&packet));
      EXPECT_LE(packet.payload_size(), kMaxPayload);
      sent.push_back(
          SentPacket{std::string(reinterpret_cast<const char*>(packet.data()), packet.size()),
                     packet.Marker(), packet.payload()[0] & 0x1F, static_cast<int>(f)});
    }
  }
  return sent;
}

// RFC 4571 framing (a 16-bit length before each packet), which GStreamer reads from a file.
std::string RtpStream(const std::vector<SentPacket>& packets) {
  std::string out;
  for (const SentPacket& p : packets) {
    // High byte first: a packet of 1220 bytes is preceded by 0x04 0xC4.
    out.push_back(static_cast<char>(p.bytes.size() >> 8));
    out.push_back(static_cast<char>(p.bytes.size()));
    out += p.bytes;
  }
  return out;
}

// A text2pcap hex dump: one packet per block of offset-prefixed lines.
std::string HexDump(const std::vector<SentPacket>& packets) {
  std::string out;
  char line[32];
  for (const SentPacket& p : packets) {
    for (size_t i = 0; i < p.bytes.size(); ++i) {
      if (i % 16 == 0) {
        std::snprintf(line, sizeof(line), "%s%06zx", i == 0 ? "" : "\n", i);
        out += line;
      }
      // Without the cast a byte such as 0x80 could be sign-extended and printed as ffffff80.
      std::snprintf(line, sizeof(line), " %02x", static_cast<uint8_t>(p.bytes[i]));
      out += line;
    }
    // The first newline ends the last data line, the second leaves a blank line between packets.
    out += "\n\n";
  }
  return out;
}

std::string MakeStream(const TempDir& dir, const std::string& codec) {
  const std::string path = dir.File(codec == "h264" ? "in.h264" : "in.h265");
  // The delimiters switched on by aud=1 are what AccessUnits splits at. With -bf 0 there are no
  // B-frames, so coding order equals display order and the rising timestamps in Packetize are
  // right. With -g 60 the 300 frames hold at least five key frames.
  std::vector<std::string> argv = {"ffmpeg",    "-v",
                                   "error",     "-y",
                                   "-f",        "lavfi",
                                   "-i",        "testsrc2=size=1280x720:rate=30",
                                   "-frames:v", std::to_string(kFrames),
                                   "-pix_fmt",  "yuv420p",
                                   "-bf",       "0",
                                   "-g",        "60"};
  if (codec == "h264") {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "aud=1",
                             "-f", "h264", path});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                             "aud=1:log-level=error", "-f", "hevc", path});
  }
  // Not an ASSERT, since googletest's fatal assertions need a function returning void.
  EXPECT_TRUE(Succeeded(RunCommand(argv)));
  return path;
}

// Its ASSERT macros leave this function only: after a failure here the calling test carries on
// with whatever follows.
void ExpectRebuiltStreamDecodes(const TempDir& dir, const std::vector<SentPacket>& packets,
                                const std::string& codec) {
  const std::string stream_path = dir.File("packets.rtpstream");
  ASSERT_TRUE(qx::test::WriteFile(stream_path, RtpStream(packets)));
  const bool hevc = codec == "h265";
  const std::string out_path = dir.File(hevc ? "out.h265" : "out.h264");
  const std::string encoding = hevc ? "H265" : "H264";
  // A file of bare packets has no session description, so codec, clock rate and payload type must
  // be spelled out for the depayloader.
  const std::string caps =
      "application/x-rtp,media=video,clock-rate=90000,encoding-name=" + encoding +
      ",payload=" + std::to_string(kPayloadType);
  const std::string depay = hevc ? "rtph265depay" : "rtph264depay";
  // Asks for start codes between the units, so that the output is an Annex B stream the ffmpeg
  // tools can read without a container.
  const std::string out_caps =
      std::string(hevc ? "video/x-h265" : "video/x-h264") + ",stream-format=byte-stream";
  ASSERT_TRUE(
      Succeeded(RunCommand({"gst-launch-1.0", "-q", "filesrc", "location=" + stream_path, "!",
                            "application/x-rtp-stream", "!", "rtpstreamdepay", "!", caps, "!",
                            depay, "!", out_caps, "!", "filesink", "location=" + out_path})));
  qx::test::ProbeOptions options;
  options.count_frames = true;
  qx::test::ProbeResult probe = qx::test::Probe(out_path, options);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  EXPECT_EQ(probe.video()->frames, kFrames);
  EXPECT_EQ(probe.video()->width, 1280);
  EXPECT_EQ(probe.video()->height, 720);
  // A decoder can conceal damage and still deliver every frame, so the frame count is not enough.
  // With -xerror an error ends the run, and at level error the output stays empty only if none was
  // reported.
  qx::test::CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", out_path, "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
}

TEST(RtpPacketizerPeerTest, X264StreamSurvivesGStreamerDepacketization) {
  TempDir dir("qx-rtp-h264");
  std::optional<std::string> stream = qx::test::ReadFile(MakeStream(dir, "h264"));
  ASSERT_TRUE(stream);
  auto units = AccessUnits(*stream, false);
  // Checked before packetizing, so that a wrong split is not mistaken for a packetizer failure.
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  std::vector<SentPacket> packets = Packetize(units, kRtpVideoH264);
  ExpectRebuiltStreamDecodes(dir, packets, "h264");

  // tshark's view of the same packets, in order.
  const std::string dump_path = dir.File("packets.txt");
  const std::string pcap_path = dir.File("packets.pcap");
  ASSERT_TRUE(qx::test::WriteFile(dump_path, HexDump(packets)));
  // The dump holds RTP packets only; -u puts made-up UDP headers with these ports in front, which
  // the decode rule below matches.
  ASSERT_TRUE(Succeeded(RunCommand({"text2pcap", "-q", "-u",
                                    std::to_string(kUdpPort) + "," + std::to_string(kUdpPort),
                                    dump_path, pcap_path})));
  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==" + std::to_string(kUdpPort) + ",rtp"};
  query.fields = {
      "rtp.seq",    "rtp.marker",   "rtp.ext.profile", "rtp.ext.rfc5285.id", "rtp.ext.rfc5285.len",
      "rtp.p_type", "_ws.malformed"};
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap_path, query);
  ASSERT_TRUE(result.ok) << result.error;
  // Fatal, because the loop below indexes the rows by packet.
  ASSERT_EQ(result.rows.size(), packets.size());
  // Packets counted by kind: 24 for STAP-A, 28 for FU-A, and 1 for everything else. The counts
  // prove that the clip really exercised aggregation and fragmentation.
  std::map<int, int> kinds;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& row = result.rows[i];
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[0], std::to_string(1000 + i));
    // tshark may print a boolean as 1 or as True.
    EXPECT_EQ(row[1] == "1" || row[1] == "True", packets[i].marker) << "packet " << i;
    // 0xBEDE marks the one-byte form of RTP header extensions.
    EXPECT_EQ(row[2], "0xbede") << "packet " << i;
    EXPECT_EQ(row[3], "5,3") << "packet " << i;
    // Two bytes of transport sequence number, then three of absolute send time.
    EXPECT_EQ(row[4], "2,3") << "packet " << i;
    EXPECT_EQ(row[5], std::to_string(kPayloadType));
    EXPECT_EQ(row[6], "") << "malformed packet " << i;
    kinds[packets[i].first_nal_type == 24 || packets[i].first_nal_type == 28
              ? packets[i].first_nal_type
              : 1]++;
    // The marker closes each frame and nothing else.
    const bool last_of_frame = i + 1 == packets.size() || packets[i + 1].frame != packets[i].frame;
    EXPECT_EQ(packets[i].marker, last_of_frame) << "packet " << i;
  }
  // Parameter sets go aggregated, slices of 301 bytes or more fragmented.
  EXPECT_GT(kinds[24], 0);
  EXPECT_GT(kinds[28], 0);
}

// The same round trip for H.265, judged by GStreamer and ffmpeg alone, without the tshark
// comparison.
TEST(RtpPacketizerPeerTest, X265StreamSurvivesGStreamerDepacketization) {
  TempDir dir("qx-rtp-h265");
  std::optional<std::string> stream = qx::test::ReadFile(MakeStream(dir, "h265"));
  ASSERT_TRUE(stream);
  auto units = AccessUnits(*stream, true);
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  std::vector<SentPacket> packets = Packetize(units, kRtpVideoH265);
  ExpectRebuiltStreamDecodes(dir, packets, "h265");
}

}  // namespace
}  // namespace mrtc_qos
