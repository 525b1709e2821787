// Transport-wide feedback: symbol packing into status chunks, deltas, limits and parsing.
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet_test_util.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using test::Bytes;
using test::ParseSinglePacket;
using ::testing::HasSubstr;

constexpr int64_t kBaseUs = 64000 * 10;

struct Arrival {
  uint16_t seq;
  int64_t offset_us;  // after the reference time
};

TransportFeedback Make(uint16_t base, const std::vector<Arrival>& arrivals) {
  TransportFeedback fb;
  fb.SetSenderSsrc(1);
  fb.SetMediaSsrc(2);
  fb.SetBase(base, kBaseUs);
  fb.SetFeedbackSequenceNumber(3);
  for (const Arrival& a : arrivals) EXPECT_TRUE(fb.AddReceivedPacket(a.seq, kBaseUs + a.offset_us));
  return fb;
}

// The status chunks of a built feedback, as 16-bit values.
std::vector<uint16_t> Chunks(const rtc::BufferT& built, size_t count) {
  std::vector<uint16_t> chunks;
  for (size_t i = 0; i < count; ++i) chunks.push_back(ReadU16(built.data() + 20 + 2 * i));
  return chunks;
}

TEST(TransportFeedbackTest, PacksSymbolsIntoTheExpectedChunks) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    uint16_t status_count;
    std::vector<uint16_t> chunks;
  };
  std::vector<Arrival> run_8191;
  for (int i = 0; i < 8191; ++i) run_8191.push_back({static_cast<uint16_t>(100 + i), i * 250});
  std::vector<Arrival> run_8192 = run_8191;
  run_8192.push_back({static_cast<uint16_t>(100 + 8191), 8191 * 250});
  std::vector<Arrival> fourteen;
  for (int i = 0; i < 14; ++i) {
    // Symbols 1 0 1 0 ...: received, lost, received ...
    fourteen.push_back({static_cast<uint16_t>(100 + 2 * i), 2 * i * 250});
  }
  fourteen.pop_back();  // 100..124: 13 received, 12 lost between them = 25 symbols
  const std::vector<Case> cases = {
      // Symbols 1 1 0 1: a two-bit vector of four symbols.
      {"10 11 13",
       {{100, 0}, {101, 250}, {103, 500}},
       4,
       {0xc000 | (1 << 12) | (1 << 10) | (1 << 6)}},
      {"8191 equal", run_8191, 8191, {0x2000 | 8191}},
      {"8192 equal", run_8192, 8192, {0x2000 | 8191, 0x2000 | 1}},
      // A negative delta is a large symbol.
      {"large delta", {{100, 0}, {101, -250}}, 2, {0xc000 | (1 << 12) | (2 << 10)}},
      // 14 alternating symbols fill a one-bit chunk; the 11 left make a one-bit last chunk.
      {"one-bit chunks", fourteen, 25, {0xaaaa, 0xaaa8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportFeedback fb = Make(100, c.arrivals);
    EXPECT_EQ(c.status_count, fb.GetPacketStatusCount());
    rtc::BufferT built = fb.Build();
    ASSERT_EQ(fb.BlockLength(), built.size());
    EXPECT_EQ(c.status_count, ReadU16(built.data() + 14));
    EXPECT_EQ(c.chunks, Chunks(built, c.chunks.size()));
    TransportFeedback parsed;
    ASSERT_TRUE(ParseSinglePacket(built, &parsed));
    EXPECT_EQ(100, parsed.GetBaseSequence());
    EXPECT_EQ(kBaseUs, parsed.GetBaseTimeUs());
    EXPECT_EQ(3, parsed.GetFeedbackSequenceNumber());
    EXPECT_EQ(c.status_count, parsed.GetPacketStatusCount());
    ASSERT_EQ(c.arrivals.size(), parsed.GetReceivedPackets().size());
    int64_t t = parsed.GetBaseTimeUs();
    for (size_t i = 0; i < c.arrivals.size(); ++i) {
      t += parsed.GetReceivedPackets()[i].delta_us();
      EXPECT_EQ(c.arrivals[i].seq, parsed.GetReceivedPackets()[i].sequence_number());
      EXPECT_EQ(kBaseUs + c.arrivals[i].offset_us, t);
    }
    // What was parsed writes the same bytes again.
    EXPECT_EQ(Bytes(built), Bytes(parsed.Build()));
  }
}

TEST(TransportFeedbackTest, DeltaSizesAndRounding) {
  struct Case {
    int64_t offset_us;
    int16_t ticks;
    size_t block_length;  // 20 + one chunk + the first packet's byte + this one's
  };
  for (const Case& c :
       {Case{-250, -1, 28}, Case{255 * 250, 255, 24}, Case{256 * 250, 256, 28}, Case{125, 1, 24},
        Case{124, 0, 24}, Case{-125, -1, 28}, Case{-124, 0, 24}, Case{32767 * 250, 32767, 28}}) {
    TransportFeedback fb = Make(7, {{7, 0}, {8, c.offset_us}});
    ASSERT_EQ(2u, fb.GetReceivedPackets().size()) << c.offset_us;
    EXPECT_EQ(c.ticks, fb.GetReceivedPackets()[1].delta_ticks()) << c.offset_us;
    EXPECT_EQ(c.block_length, fb.BlockLength()) << c.offset_us;
  }
}

TEST(TransportFeedbackTest, RefusesDeltasBeyond16BitsAndOlderNumbers) {
  TransportFeedback fb = Make(7, {{7, 0}, {9, 250}});
  const rtc::BufferT before = fb.Build();
  qx::test::LogCapture sink(rtc::LS_WARNING);
  EXPECT_FALSE(fb.AddReceivedPacket(10, kBaseUs + 250 + 32768 * 250));
  EXPECT_THAT(sink.last(), HasSubstr("Delta value too large ( >= 2^16 ticks )"));
  const size_t lines = sink.count();
  EXPECT_FALSE(fb.AddReceivedPacket(8, kBaseUs + 500));
  EXPECT_FALSE(fb.AddReceivedPacket(9, kBaseUs + 500));
  EXPECT_EQ(lines, sink.count());
  EXPECT_EQ(Bytes(before), Bytes(fb.Build()));
  EXPECT_EQ(3, fb.GetPacketStatusCount());
}

TEST(TransportFeedbackTest, ArrivalTimesWrapWithTheReferenceTime) {
  // Arrival clocks run on past the 24-bit reference time's period; deltas are taken the short
  // way round it.
  const int64_t wrap = TransportFeedback::kTimeWrapPeriodUs;
  EXPECT_EQ((int64_t{1} << 24) * 64000, wrap);
  const int64_t ref = 3 * wrap + 64000 * 5 + 100;
  TransportFeedback fb;
  fb.SetBase(0, ref);
  EXPECT_EQ(64000 * 5, fb.GetBaseTimeUs());
  // 350 us after the reference time: 1 unit, the running time 250 us after it.
  ASSERT_TRUE(fb.AddReceivedPacket(0, ref + 250));
  // 1200 us after that running time: 4.8 units, 5.
  ASSERT_TRUE(fb.AddReceivedPacket(1, ref + 1350));
  // 800 us before the running time (1500 us after the reference): -3.2 units, -3.
  ASSERT_TRUE(fb.AddReceivedPacket(2, ref + 600));
  const auto& packets = fb.GetReceivedPackets();
  ASSERT_EQ(3u, packets.size());
  EXPECT_EQ(1, packets[0].delta_ticks());
  EXPECT_EQ(5, packets[1].delta_ticks());
  EXPECT_EQ(-3, packets[2].delta_ticks());
}

TEST(TransportFeedbackTest, EmptyFeedbackIsNeitherWrittenNorRead) {
  TransportFeedback fb;
  fb.SetBase(1, 0);
  uint8_t buffer[64];
  size_t index = 0;
  EXPECT_FALSE(fb.Create(buffer, &index, sizeof(buffer), nullptr));
  EXPECT_EQ(0u, index);

  TransportFeedback one = Make(1, {{1, 0}});
  rtc::BufferT built = one.Build();
  built[14] = 0;  // status count 0
  built[15] = 0;
  qx::test::LogCapture sink(rtc::LS_WARNING);
  TransportFeedback parsed;
  EXPECT_FALSE(ParseSinglePacket(built, &parsed));
  EXPECT_THAT(sink.last(), HasSubstr("Empty feedback messages not allowed."));
}

// A feedback packet with `status_count`, `chunks` and `deltas` after the fixed part.
std::vector<uint8_t> Raw(uint16_t status_count, std::vector<uint16_t> chunks,
                         std::vector<uint8_t> deltas) {
  std::vector<uint8_t> bytes = {0x8f,
                                205,
                                0,
                                0,
                                0,
                                0,
                                0,
                                1,
                                0,
                                0,
                                0,
                                2,
                                0,
                                50,
                                static_cast<uint8_t>(status_count >> 8),
                                static_cast<uint8_t>(status_count),
                                0,
                                0,
                                1,
                                0};
  for (uint16_t chunk : chunks) {
    bytes.push_back(static_cast<uint8_t>(chunk >> 8));
    bytes.push_back(static_cast<uint8_t>(chunk));
  }
  bytes.insert(bytes.end(), deltas.begin(), deltas.end());
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  bytes[3] = static_cast<uint8_t>(bytes.size() / 4 - 1);
  return bytes;
}

TEST(TransportFeedbackTest, ParsesOrRefusesReceivedPackets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    const char* log;
    size_t received;
  };
  const std::vector<Case> cases = {
      // A run of 100 received symbols cut to the status count of 3.
      {"run cut to count", Raw(3, {0x2000 | 100}, {1, 2, 3}), true, "", 3},
      {"two-bit vector cut", Raw(2, {0xc000 | (1 << 12) | (2 << 10) | (1 << 8)}, {4, 0, 5}), true,
       "", 2},
      {"chunk missing", Raw(20, {0x2000 | 14}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), false,
       "Buffer overflow while parsing packet.", 0},
      {"deltas missing", Raw(8, {0x2000 | 8}, {1, 1}), false,
       "Buffer overflow while parsing packet.", 0},
      {"reserved symbol", Raw(1, {0x6000 | 1}, {1, 1}), false, "Invalid delta_size for seq_no 50",
       0},
      // The count is covered by the first chunk; the second would be read as deltas.
      {"chunks past the count", Raw(2, {0x2000 | 2, 0x2000 | 2}, {1, 1}), false,
       "bytes after its deltas", 0},
      {"too small",
       {0x8f, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0},
       false,
       "Buffer too small (16 bytes) to fit a FeedbackPacket. Minimum size = 18",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::test::LogCapture sink(rtc::LS_WARNING);
    TransportFeedback fb;
    EXPECT_EQ(c.ok, ParseSinglePacket(c.bytes, &fb));
    if (c.ok) {
      EXPECT_EQ(c.received, fb.GetReceivedPackets().size());
      EXPECT_EQ(50, fb.GetBaseSequence());
      EXPECT_EQ(64000, fb.GetBaseTimeUs());
    } else {
      EXPECT_THAT(sink.last(), HasSubstr(c.log));
      EXPECT_TRUE(fb.GetReceivedPackets().empty());
    }
  }
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Three consecutive reports of GStreamer's rtpbin as they came over a lossy 1 Mbit/s link. The
// middle one covers 7334..7356 (count 23: three chunks) but carries five chunks, having written
// the eleven numbers of its run-length chunk a second time; its deltas begin after the fifth.
// Read after the third chunk, they would put 7340 2.4 s after 7334 (it came 107 ms after), and
// that arrival, seconds ahead of every later one, had held the delivery rate at 4 kbit/s.
TEST(TransportFeedbackTest, RefusesAReportWhoseChunksOutrunItsCount) {
  TransportFeedback before;
  ASSERT_TRUE(ParseSinglePacket(FromHex("8fcd00062c6123ab0f7397721ca100040001e7912004a91010150000"),
                                &before));
  EXPECT_EQ(4u, before.GetReceivedPackets().size());
  qx::test::LogCapture sink(rtc::LS_WARNING);
  TransportFeedback bad;
  EXPECT_FALSE(ParseSinglePacket(
      FromHex("8fcd00092c6123ab0f7397721ca600170001e792d002000bc000c025d400f601ad03ad0000132700"),
      &bad));
  EXPECT_THAT(sink.last(), HasSubstr("11 bytes after its deltas"));
  EXPECT_TRUE(bad.GetReceivedPackets().empty());
  TransportFeedback after;
  ASSERT_TRUE(ParseSinglePacket(FromHex("8fcd00062c6123ab0f7397721cbe00030001ed932003bc0000000000"),
                                &after));
  ASSERT_EQ(3u, after.GetReceivedPackets().size());
  EXPECT_EQ(7358, after.GetReceivedPackets()[0].sequence_number());
  EXPECT_EQ(147, after.GetFeedbackSequenceNumber());
}

TEST(TransportFeedbackTest, NegativeReferenceTimeIsSignExtended) {
  std::vector<uint8_t> bytes = Raw(1, {0x2000 | 1}, {1});
  bytes[16] = 0xff;
  bytes[17] = 0xff;
  bytes[18] = 0xff;
  TransportFeedback fb;
  ASSERT_TRUE(ParseSinglePacket(bytes, &fb));
  EXPECT_EQ(-64000, fb.GetBaseTimeUs());
}

TEST(TransportFeedbackTest, StopsAtTheStatusSymbolLimit) {
  TransportFeedback fb;
  fb.SetBase(0, 0);
  // Gaps of lost packets fill the symbols in long runs; each step stays within half the
  // sequence number space, so every number is newer than the last.
  ASSERT_TRUE(fb.AddReceivedPacket(0, 0));
  ASSERT_TRUE(fb.AddReceivedPacket(32767, 250));
  ASSERT_TRUE(fb.AddReceivedPacket(65534, 500));
  EXPECT_EQ(65535, fb.GetPacketStatusCount());
  EXPECT_FALSE(fb.AddReceivedPacket(65535, 750));
  EXPECT_EQ(65535, fb.GetPacketStatusCount());
  TransportFeedback parsed;
  ASSERT_TRUE(ParseSinglePacket(fb.Build(), &parsed));
  EXPECT_EQ(65535, parsed.GetPacketStatusCount());
  EXPECT_EQ(3u, parsed.GetReceivedPackets().size());
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
