// The RTCP parser against tshark's dissector: hand-made vectors turned into a capture with
// text2pcap, and the RTCP that GStreamer's rtpbin sends for a real Opus RTP session.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_parser.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_test_vectors.h"
#include "media_core/QelNetSDK/netsdk/transport/transport_test_util.h"
#include "tests/support/media_tools.h"

namespace oxunet {
namespace {

using namespace rtcp_test;  // NOLINT

// text2pcap's input: every packet as an offset-0 hex dump.
std::string HexDump(const std::vector<Bytes>& packets) {
  // Offsets start again at 0 for each packet, which is how text2pcap tells where a new one begins.
  // A 20-byte packet gives two rows, 000000 with 16 bytes and 000010 with the last 4.
  std::string out;
  char text[32];
  for (const Bytes& packet : packets) {
    for (size_t i = 0; i < packet.size(); ++i) {
      if (i % 16 == 0) {
        snprintf(text, sizeof(text), "%s%06zx", i == 0 ? "" : "\n", i);
        out += text;
      }
      snprintf(text, sizeof(text), " %02x", packet[i]);
      out += text;
    }
    out += "\n";
  }
  return out;
}

// One RTCP datagram with what tshark and our parser must make of it. valid and parses are separate
// because a datagram can be malformed at its end and still yield the records ahead of that.
struct Vector {
  const char* name;
  Bytes bytes;
  std::vector<uint32_t> flags;  // the records our parser makes
  bool valid = true;            // well-formed: tshark must not call it malformed
  bool parses = true;           // what ParseRtcp answers
};

// The last byte of a padded RTCP packet is its padding count, so this forges a bad one. bytes is a
// copy and must not be empty.
Bytes WithLastByte(Bytes bytes, uint8_t value) {
  bytes.back() = value;
  return bytes;
}

TEST(RtcpTsharkTest, VectorsDissectCleanlyAndParseToTheirRecords) {
  // Feedback for four packets starting at sequence number 10. The chunk 0x2003 is a run of three
  // small deltas, and the first two-bit symbol of 0xE000 makes the fourth a large one, so three
  // one-byte deltas (4, 8, 255) and the two-byte 0x0100 follow.
  Bytes twcc;
  Put16(&twcc, 10);
  Put16(&twcc, 4);
  twcc.insert(twcc.end(), {0, 0, 2, 1});
  Put16(&twcc, 0x2003);
  Put16(&twcc, 0xE000);
  twcc.insert(twcc.end(), {4, 8, 255});
  Put16(&twcc, 0x0100);
  // The APP packet makes no record of its own, and the two XR blocks share one record with both
  // bits set. Padding counts of 13 and 0 leave no record at all, while the last vector keeps the
  // sender report that comes ahead of the bad packet, so ParseRtcp still answers true.
  const std::vector<Vector> vectors = {
      {"NACK", MakeNack(0x11111111u, 0x22222222u, 100, 0x0005), {kRtcpNack}},
      {"SR + SDES + APP",
       Concat({MakeSenderReport(0xAAAA0001u, 150, 24000, true), MakeSdes(0xAAAA0001u, "qx@host"),
               MakeApp(0xAAAA0001u, 1, "QXAP")}),
       {kRtcpSr, kRtcpSdes}},
      {"XR RRTR + DLRR",
       MakeXr(0x99u, 0x12345678u, 0x8000),
       {kRtcpXrReceiverReferenceTime | kRtcpXrDlrrReportBlock}},
      {"SNFS", MakeSnfs(0x1u, 0x2u, 4, 77, {{3, 9}, {2, 0xA5}}), {kRtcpSnfs}},
      {"REMB", MakeRemb(0x31u, 1000, 10, {0x41u, 0x42u}), {kRtcpRemb}},
      {"transport feedback", MakeFeedback(205, 15, 0x10u, 0x20u, twcc), {kRtcpTransportFeedback}},
      {"padding larger than the payload",
       WithLastByte(MakeFeedback(206, 1, 0x1u, 0x2u, {}, 4), 13),
       {},
       false,
       false},
      {"padding count 0",
       WithLastByte(MakeFeedback(206, 1, 0x1u, 0x2u, {}, 4), 0),
       {},
       false,
       false},
      {"SR + padding error",
       Concat({MakeSenderReport(0x5u, 1, 2, false),
               WithLastByte(MakeFeedback(205, 1, 1, 2, {0, 1, 0, 0}, 4), 40)}),
       {kRtcpSr},
       false,
       true},
  };
  std::vector<Bytes> packets;
  for (const Vector& v : vectors) packets.push_back(v.bytes);
  qx::test::TempDir dir("netsdk-rtcp");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(qx::test::WriteFile(dir.File("rtcp.txt"), HexDump(packets)));
  // text2pcap puts made-up UDP headers around the bytes, from port 40000 to 40001.
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"text2pcap", "-q", "-u", "40000,40001", dir.File("rtcp.txt"), dir.File("rtcp.pcap")})));
  qx::test::TsharkQuery query;
  // Nothing in the capture says that port 40001 carries RTCP, so tshark is told.
  query.decode_as = {"udp.port==40001,rtcp"};
  query.fields = {"frame.number", "rtcp.pt", "_ws.malformed"};
  qx::test::TsharkResult dissected = qx::test::TsharkFields(dir.File("rtcp.pcap"), query);
  ASSERT_TRUE(dissected.ok) << dissected.error;
  // One row per packet, so row i belongs to vector i.
  ASSERT_EQ(vectors.size(), dissected.rows.size());
  for (size_t i = 0; i < vectors.size(); ++i) {
    if (!vectors[i].valid) continue;
    EXPECT_EQ("", dissected.rows[i][2]) << vectors[i].name << " is malformed for tshark";
    // Bytes not taken for RTCP might not be called malformed either, so a packet type must be
    // there too.
    EXPECT_NE("", dissected.rows[i][1]) << vectors[i].name << " is not RTCP for tshark";
  }
  qx::test::TsharkQuery app;
  app.decode_as = query.decode_as;
  app.display_filter = "rtcp.pt == 204";
  app.fields = {"rtcp.app.name", "rtcp.app.subtype"};
  dissected = qx::test::TsharkFields(dir.File("rtcp.pcap"), app);
  ASSERT_TRUE(dissected.ok) << dissected.error;
  ASSERT_EQ(1u, dissected.rows.size());
  EXPECT_EQ("QXAP", dissected.rows[0][0]);

  // One parser reads all vectors in turn, so state left over from a rejected one would show in the
  // next.
  RtcpParser parser;
  for (const Vector& v : vectors) {
    RtcpRecords records;
    RtcpBuffers buffers;
    EXPECT_EQ(v.parses, parser.ParseRtcp(v.bytes.data(), v.bytes.size(), &records, &buffers))
        << v.name;
    std::vector<uint32_t> flags;
    for (const auto& record : records) flags.push_back(record->packet_type_flags_);
    EXPECT_EQ(v.flags, flags) << v.name;
  }
}

// rtpbin sends Opus RTP to one port and its RTCP (sender reports with SDES) to ours.
TEST(RtcpGstreamerTest, SenderReportsOfRtpbinParseAsTsharkDissectsThem) {
  NetSdkLogger::Instance().SetParam(nullptr, nullptr, 3);
  // rtp_sink is never read; it just holds the RTP port open.
  transport_test::LoopbackSocket rtp_sink, rtcp_sink;
  qx::test::TempDir dir("netsdk-rtpbin");
  ASSERT_FALSE(dir.path().empty());
  const std::string pcap = dir.File("rtcp.pcap");
  // Started before the sender, so that the capture and rtcp_sink see the same reports from the
  // first one on.
  auto capture = qx::test::TsharkCapture::Start(
      "lo", "udp dst port " + std::to_string(rtcp_sink.port()), pcap);
  ASSERT_NE(nullptr, capture);
  // Six seconds of live audio: rtpbin's first reports come within its 5 s interval. It ends by
  // itself after them; should it not (a pipeline that hangs at its end-of-stream on a loaded
  // machine), it is stopped after a bound and the reports it sent are checked all the same.
  qx::test::SpawnOptions options;
  options.stderr_path = dir.File("gst.err");
  std::string error;
  // 600 buffers of 480 samples at 48000 Hz are 600 times 10 ms, or 6 s; is-live makes them come in
  // real time.
  std::unique_ptr<qx::test::ChildProcess> gst =
      qx::test::ChildProcess::Spawn({"gst-launch-1.0",
                                     "-e",
                                     "-q",
                                     "rtpbin",
                                     "name=rtp",
                                     "audiotestsrc",
                                     "is-live=true",
                                     "num-buffers=600",
                                     "samplesperbuffer=480",
                                     "!",
                                     "audio/x-raw,rate=48000,channels=1",
                                     "!",
                                     "opusenc",
                                     "!",
                                     "rtpopuspay",
                                     "!",
                                     "rtp.send_rtp_sink_0",
                                     "rtp.send_rtp_src_0",
                                     "!",
                                     "udpsink",
                                     "host=127.0.0.1",
                                     "port=" + std::to_string(rtp_sink.port()),
                                     "rtp.send_rtcp_src_0",
                                     "!",
                                     "udpsink",
                                     "host=127.0.0.1",
                                     "port=" + std::to_string(rtcp_sink.port()),
                                     "sync=false",
                                     "async=false"},
                                    options, &error);
  ASSERT_TRUE(gst) << error;
  const std::optional<int> exit_code = gst->WaitFor(std::chrono::seconds(40));
  if (exit_code) {
    EXPECT_EQ(0, *exit_code) << qx::test::ReadFile(dir.File("gst.err")).value_or("");
  } else {
    std::printf("gst-launch still ran after 40 s; stopped\n");
    // With -e, gst-launch answers SIGINT by ending the stream in order instead of dying at once.
    gst->Stop(SIGINT);
  }
  ASSERT_TRUE(capture->Stop(&error)) << error;

  // (sender SSRC, packet count) of every sender report, ours and tshark's.
  std::vector<std::pair<uint32_t, uint32_t>> ours;
  RtcpParser parser;
  int received = 0;
  for (;;) {
    // The sender has ended, so its datagrams already wait in the socket and an empty result means
    // all were read.
    std::vector<uint8_t> datagram = rtcp_sink.TryReceive();
    if (datagram.empty()) break;
    ++received;
    RtcpRecords records;
    RtcpBuffers buffers;
    EXPECT_TRUE(parser.ParseRtcp(datagram.data(), datagram.size(), &records, &buffers));
    for (const auto& record : records) {
      // Also guards the cast below: the flag tells the record's real type.
      if (record->packet_type_flags_ != kRtcpSr) continue;
      const auto& sr = static_cast<const SenderReportInformation&>(*record);
      ours.emplace_back(sr.sender_ssrc_, sr.sender_packet_count_);
    }
  }
  ASSERT_GT(received, 0) << "rtpbin sent no RTCP";
  ASSERT_FALSE(ours.empty());

  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==" + std::to_string(rtcp_sink.port()) + ",rtcp"};
  query.display_filter = "rtcp.pt == 200";
  query.fields = {"rtcp.senderssrc", "rtcp.sender.packetcount"};
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap, query);
  ASSERT_TRUE(result.ok) << result.error;
  std::vector<std::pair<uint32_t, uint32_t>> theirs;
  for (const auto& row : result.rows) {
    ASSERT_EQ(2u, row.size());
    // Base 0 lets stoul take the SSRC with a 0x prefix: 0x0000002a gives 42. The packet count is
    // plain decimal.
    theirs.emplace_back(static_cast<uint32_t>(std::stoul(row[0], nullptr, 0)),
                        static_cast<uint32_t>(std::stoul(row[1])));
  }
  // Compares order as well as values, so a report missing on either side fails.
  EXPECT_EQ(theirs, ours);
  // The count runs over the whole session, so the last report is the one that must have counted
  // packets.
  EXPECT_GT(ours.back().second, 0u) << "the report counts the Opus packets sent";
  NetSdkLogger::Instance().SetParam(nullptr, nullptr, 1);
}

}  // namespace
}  // namespace oxunet
