/*
 * Checks the packetizers against exact bytes, against test depacketizers that rebuild the units,
 * and against random frames. A typical test lays NAL units end to end in a Frame, creates a
 * packetizer through the factory, passes the frame to SetPayloadData and collects the packets with
 * Drain. The Frame has to outlive the draining and stay unchanged meanwhile, since packets may be
 * written from pointers into it. Expected sizes follow from the payload limit, the reduction for
 * the last packet and each format's header bytes.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/common_video/h264/h264_test_util.h"
#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_format_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_h264.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

using test::Bytes;

// The two vectors run in parallel: markers[i] belongs to payloads[i].
struct Sent {
  std::vector<Bytes> payloads;
  std::vector<bool> markers;
};

// A frame built from NAL units laid end to end.
struct Frame {
  Bytes data;
  RTPFragmentationHeader fragmentation;
  // The offset is read before the bytes are appended. An empty unit adds a zero-length entry and
  // no data. Appending may move the buffer, so take data.data() only after the last Add.
  void Add(const Bytes& nalu) {
    fragmentation.Add(data.size(), nalu.size());
    data.insert(data.end(), nalu.begin(), nalu.end());
  }
};

// After the header byte, byte i is fill + i modulo 256, so neighbouring bytes differ and a lost,
// repeated or swapped piece shows when units are compared. A length of 0 gives an empty unit
// without touching nalu[0].
Bytes Nalu(uint8_t header, size_t length, uint8_t fill = 0xAB) {
  Bytes nalu(length, fill);
  if (length > 0) nalu[0] = header;
  for (size_t i = 1; i < length; ++i) nalu[i] = static_cast<uint8_t>(fill + i);
  return nalu;
}

// Asks for one packet more than expected. A packetizer that yields too many then returns a longer
// list and one that stops early a shorter one, so callers need to check the number of payloads.
Sent Drain(RtpPacketizer* packetizer, size_t expected_packets) {
  Sent sent;
  for (size_t i = 0; i < expected_packets + 1; ++i) {
    RtpPacketToSend packet(nullptr, 1500);
    if (!packetizer->NextPacket(&packet)) break;
    sent.payloads.emplace_back(packet.payload(), packet.payload() + packet.payload_size());
    sent.markers.push_back(packet.Marker());
  }
  return sent;
}

RTPVideoHeaderH264 Mode(H264PacketizationMode mode) {
  RTPVideoHeaderH264 header;
  header.packetization_mode = mode;
  return header;
}

std::unique_ptr<RtpPacketizer> H264(
    size_t max, size_t reduction,
    H264PacketizationMode mode = H264PacketizationMode::NonInterleaved) {
  // This header is gone when the function returns; the packetizer keeps its own copy of the mode.
  RTPVideoHeaderH264 header = Mode(mode);
  return RtpPacketizer::Create(kRtpVideoH264, max, reduction, &header, 0);
}

// 250 bytes are below the aggregation threshold of 301, but a unit with no neighbour to join goes
// out bare, without a STAP-A header or length field.
TEST(RtpPacketizerH264Test, SmallUnitGoesAsOneSingleNalPacket) {
  Frame frame;
  frame.Add(Nalu(0x65, 250));
  auto packetizer = H264(1200, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            1u);
  Sent sent = Drain(packetizer.get(), 1);
  ASSERT_EQ(sent.payloads.size(), 1u);
  EXPECT_EQ(sent.payloads[0], frame.data);
  EXPECT_TRUE(sent.markers[0]);
  RtpPacketToSend extra(nullptr, 1500);
  EXPECT_FALSE(packetizer->NextPacket(&extra));
}

// The limit of 1200 would hold all 400 bytes, yet the threshold decides and the unit is cut. An
// FU-A packet may not be both start and end of a unit, so two is the least number of pieces.
TEST(RtpPacketizerH264Test, UnitOf301BytesOrMoreIsFragmented) {
  const Bytes nalu = Nalu(0x65, 400);
  Frame frame;
  frame.Add(nalu);
  auto packetizer = H264(1200, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            2u);
  Sent sent = Drain(packetizer.get(), 2);
  ASSERT_EQ(sent.payloads.size(), 2u);
  // The NAL header is carried in the two FU-A bytes, which leaves 399 bytes to split into 199 and
  // 200.
  EXPECT_EQ(sent.payloads[0].size(), 2u + 199);
  EXPECT_EQ(sent.payloads[1].size(), 2u + 200);
  // The indicator keeps the top three bits of 0x65 and takes type 28, giving 0x7C. The second byte
  // holds the original type 5 with the start bit (0x85) or the end bit (0x45).
  EXPECT_EQ(sent.payloads[0][0], (0x65 & 0xE0) | 28);
  EXPECT_EQ(sent.payloads[0][1], 0x80 | 5);
  EXPECT_EQ(sent.payloads[1][1], 0x40 | 5);
  EXPECT_THAT(sent.markers, ::testing::ElementsAre(false, true));
  std::string error;
  std::vector<Bytes> rebuilt = test::DepacketizeH264(sent.payloads, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0], nalu);
}

TEST(RtpPacketizerH264Test, ParameterSetsAndSliceShareOneStapAWithTheRewrittenSps) {
  // An SPS with picture order count type 0 and no VUI: the rewriter adds the restriction.
  mrtc::test::SpsFields fields;
  fields.pic_order_cnt_type = 0;
  const std::vector<uint8_t> sps_rbsp = mrtc::test::SpsBits(fields).Rbsp();
  rtc::Buffer escaped;
  // The frame must carry the SPS as a stream would, with emulation prevention bytes, so the raw
  // bits are escaped first.
  mrtc::H264::EscapeRbsp(sps_rbsp.data(), sps_rbsp.size(), &escaped);
  Bytes sps = {0x67};
  sps.insert(sps.end(), escaped.data(), escaped.data() + escaped.size());
  rtc::Buffer rewritten;
  // The rewriter is given the SPS without its NAL header, so the header byte is put into the
  // output beforehand.
  rewritten.AppendByte(0x67);
  std::optional<mrtc::SpsParser::SpsState> state;
  ASSERT_EQ(
      mrtc::SpsVuiRewriter::ParseAndRewriteSps(sps.data() + 1, sps.size() - 1, &state, &rewritten),
      mrtc::SpsVuiRewriter::kVuiRewritten);
  const Bytes expected_sps(rewritten.data(), rewritten.data() + rewritten.size());
  // If rewriting changed nothing, the comparisons below could not tell whether the packetizer had
  // rewritten the SPS.
  ASSERT_NE(expected_sps, sps);

  const Bytes pps = Nalu(0x68, 4);
  const Bytes slice = Nalu(0x65, 100);
  Frame frame;
  frame.Add(sps);
  frame.Add(pps);
  frame.Add(slice);
  auto packetizer = H264(1200, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            1u);
  Sent sent = Drain(packetizer.get(), 1);
  ASSERT_EQ(sent.payloads.size(), 1u);
  const Bytes& stap = sent.payloads[0];
  // Top bits of 0x67 with type 24, which makes 0x78.
  EXPECT_EQ(stap[0], (0x67 & 0xE0) | 24);
  // One STAP-A byte, then a 2-byte length, high byte first, ahead of each of the three units. The
  // first length must be that of the rewritten SPS, not of the one in the frame.
  EXPECT_EQ(stap.size(), 1 + 3 * 2 + expected_sps.size() + pps.size() + slice.size());
  EXPECT_EQ((stap[1] << 8) | stap[2], static_cast<int>(expected_sps.size()));
  std::string error;
  std::vector<Bytes> rebuilt = test::DepacketizeH264(sent.payloads, &error);
  EXPECT_EQ(error, "");
  EXPECT_THAT(rebuilt, ::testing::ElementsAre(expected_sps, pps, slice));
  EXPECT_TRUE(sent.markers[0]);
}

TEST(RtpPacketizerH264Test, ReductionShortensTheLastPacketAndCanForceFragmentation) {
  // 250 bytes alone fit, but with 60 bytes kept free the last unit counts as 310 and is cut.
  const Bytes nalu = Nalu(0x41, 250);
  Frame frame;
  frame.Add(nalu);
  auto packetizer = H264(1200, 60);
  size_t count =
      packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation);
  ASSERT_EQ(count, 2u);
  Sent sent = Drain(packetizer.get(), count);
  ASSERT_EQ(sent.payloads.size(), 2u);
  EXPECT_EQ(sent.payloads[0][0] & 0x1F, 28);
  std::string error;
  // The reduction only keeps room free; no byte of the unit is lost to it.
  EXPECT_EQ(test::DepacketizeH264(sent.payloads, &error), std::vector<Bytes>{nalu});
}

// The first unit would fit by itself, but a frame is sent complete or not at all: the count is 0
// and no packet is left to fetch.
TEST(RtpPacketizerH264Test, SingleNalModeRefusesAUnitThatDoesNotFit) {
  qx::test::LogCapture sink(rtc::LS_ERROR);
  Frame frame;
  frame.Add(Nalu(0x65, 100));
  frame.Add(Nalu(0x41, 1300));
  auto packetizer = H264(1200, 0, H264PacketizationMode::SingleNalUnit);
  EXPECT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            0u);
  RtpPacketToSend packet(nullptr, 1500);
  EXPECT_FALSE(packetizer->NextPacket(&packet));
  // Ties the test to the wording of the log line, so the two must change together.
  EXPECT_NE(sink.last().find("Payload size left 1200, fragment length 1300, packetization mode "
                             "SingleNalUnit"),
            std::string::npos)
      << sink.last();
}

// Neither aggregation of the 10-byte unit nor fragmentation of the 900-byte one takes place in
// this mode, although their sizes would call for both otherwise. With the reduction the last unit
// needs 900 + 100 bytes, which 1200 still covers.
TEST(RtpPacketizerH264Test, SingleNalModeSendsEachUnitWhole) {
  Frame frame;
  frame.Add(Nalu(0x67, 10));
  frame.Add(Nalu(0x65, 900));
  auto packetizer = H264(1200, 100, H264PacketizationMode::SingleNalUnit);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            2u);
  Sent sent = Drain(packetizer.get(), 2);
  ASSERT_EQ(sent.payloads.size(), 2u);
  EXPECT_EQ(sent.payloads[1].size(), 900u);
  EXPECT_THAT(sent.markers, ::testing::ElementsAre(false, true));
}

TEST(RtpPacketizerH264Test, EmptyUnitsAreSkippedAndUnitsOutsideTheFrameRefused) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  const Bytes slice = Nalu(0x65, 50);
  Frame frame;
  // A zero-length entry at offset 0. It must neither produce a packet nor upset the unit that
  // follows.
  frame.Add(Bytes());
  frame.Add(slice);
  auto packetizer = H264(1200, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            1u);
  Sent sent = Drain(packetizer.get(), 1);
  EXPECT_EQ(sent.payloads, std::vector<Bytes>{slice});

  RTPFragmentationHeader outside;
  // Offset 10 plus length 45 reaches 55 in a frame of 50 bytes. The same packetizer is used again,
  // which also shows that a refused frame leaves nothing to send.
  outside.Add(10, 45);
  EXPECT_EQ(packetizer->SetPayloadData(slice.data(), slice.size(), &outside), 0u);
  RtpPacketToSend packet(nullptr, 1500);
  EXPECT_FALSE(packetizer->NextPacket(&packet));
}

// Equal values already stop the process: the limit has to be strictly greater. The patterns are
// matched against what the dying process prints, so renaming the checked variables breaks this
// test.
TEST(RtpPacketizerH264DeathTest, MaximumMustExceedTheReduction) {
  EXPECT_DEATH(H264(100, 100), "max_payload_len > last_packet_reduction_len");
  EXPECT_DEATH(RtpPacketizer::Create(kRtpVideoH264, 1200, 0, nullptr, 0), "rtp_type_header");
}

TEST(RtpPacketizerTest, FactoryByCodec) {
  RTPVideoHeaderH264 header;
  EXPECT_EQ(RtpPacketizer::Create(kRtpVideoH264, 1200, 0, &header, 0)->ToString(),
            "RtpPacketizerH264");
  // Unlike H.264, which needs its type header, this codec accepts a null one.
  EXPECT_EQ(RtpPacketizer::Create(kRtpVideoH265, 1200, 0, nullptr, 0)->ToString(),
            "RtpPacketizerHEVC");
  EXPECT_EQ(RtpPacketizer::Create(kRtpVideoGeneric, 1200, 0, nullptr, 0)->ToString(),
            "RtpPacketizerGeneric");
  // An unknown codec yields a null pointer instead of stopping the process.
  EXPECT_EQ(RtpPacketizer::Create(2, 1200, 0, nullptr, 0), nullptr);
  auto any = RtpPacketizer::Create(kRtpVideoH265, 1200, 0, nullptr, 0);
  EXPECT_EQ(any->GetProtectionType(), kProtectedPacket);
  EXPECT_EQ(any->GetStorageType(0), kAllowRetransmission);
}

// Past the 2-byte header there are 998 bytes to place, within the 1197 that a limit of 1200 leaves
// after a fragment header, so one packet is enough and it equals the unit.
TEST(RtpPacketizerHevcTest, UnitThatFitsGoesWhole) {
  const Bytes nalu = Nalu(0x26, 1000);
  Frame frame;
  frame.Add(nalu);
  auto packetizer = RtpPacketizer::Create(kRtpVideoH265, 1200, 0, nullptr, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            1u);
  Sent sent = Drain(packetizer.get(), 1);
  ASSERT_EQ(sent.payloads.size(), 1u);
  EXPECT_EQ(sent.payloads[0], nalu);
  EXPECT_TRUE(sent.markers[0]);
}

TEST(RtpPacketizerHevcTest, LargeUnitIsSpreadEvenlyOverFragmentationUnits) {
  // Forbidden bit set in the header: it must not reach the fragmentation units.
  Bytes nalu = Nalu(0x80 | (19 << 1) | 1, 3000);
  // Replaces the filler, because the second header byte is copied into every fragment and checked
  // below.
  nalu[1] = 0x01;
  Frame frame;
  frame.Add(nalu);
  auto packetizer = RtpPacketizer::Create(kRtpVideoH265, 1200, 0, nullptr, 0);
  ASSERT_EQ(packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation),
            3u);
  Sent sent = Drain(packetizer.get(), 3);
  ASSERT_EQ(sent.payloads.size(), 3u);
  // 3000 bytes less the 2-byte header leave 2998, spread as 999, 999 and 1000 behind 3 header
  // bytes each.
  EXPECT_EQ(sent.payloads[0].size(), 3u + 999);
  EXPECT_EQ(sent.payloads[1].size(), 3u + 999);
  EXPECT_EQ(sent.payloads[2].size(), 3u + 1000);
  // Type 49 shifted left by one is 0x62, and the lowest bit of the original first byte makes it
  // 0x63. The forbidden bit has no place in it.
  EXPECT_EQ(sent.payloads[0][0], 0x63);
  EXPECT_EQ(sent.payloads[0][1], 0x01);
  EXPECT_EQ(sent.payloads[0][2], 0x80 | 19);
  EXPECT_EQ(sent.payloads[1][2], 19);
  EXPECT_EQ(sent.payloads[2][2], 0x40 | 19);
  EXPECT_THAT(sent.markers, ::testing::ElementsAre(false, false, true));
  std::string error;
  std::vector<Bytes> rebuilt = test::DepacketizeHevc(sent.payloads, &error);
  ASSERT_EQ(rebuilt.size(), 1u);
  // A depacketizer can only restore what the fragments carry, so the rebuilt unit differs from the
  // input in that one bit.
  Bytes without_forbidden = nalu;
  without_forbidden[0] &= 0x7F;
  EXPECT_EQ(rebuilt[0], without_forbidden);
}

// The one-byte generic header leaves 1200 of the 1201 bytes for data, so 3000 bytes need three
// packets of 1000 each. No fragmentation header is needed, as the null pointer shows.
TEST(RtpPacketizerGenericTest, KeyFrameInThreeEqualPackets) {
  Bytes data = Nalu(0x00, 3000);
  auto packetizer = RtpPacketizer::Create(kRtpVideoGeneric, 1201, 0, nullptr, kVideoFrameKey);
  ASSERT_EQ(packetizer->SetPayloadData(data.data(), data.size(), nullptr), 3u);
  Sent sent = Drain(packetizer.get(), 3);
  ASSERT_EQ(sent.payloads.size(), 3u);
  for (const Bytes& p : sent.payloads) EXPECT_EQ(p.size(), 1001u);
  // Bit 0x01 marks a key frame and is set in every packet; bit 0x02 marks the first packet of a
  // frame.
  EXPECT_EQ(sent.payloads[0][0], 0x03);
  EXPECT_EQ(sent.payloads[1][0], 0x01);
  EXPECT_EQ(sent.payloads[2][0], 0x01);
  EXPECT_THAT(sent.markers, ::testing::ElementsAre(false, false, true));
  bool key = false;
  std::string error;
  EXPECT_EQ(test::DepacketizeGeneric(sent.payloads, &key, &error), data);
  EXPECT_TRUE(key);
}

TEST(RtpPacketizerGenericTest, OnePacketFrameAndALargeReduction) {
  Bytes data = Nalu(0x10, 100);
  auto one = RtpPacketizer::Create(kRtpVideoGeneric, 1201, 0, nullptr, 0);
  ASSERT_EQ(one->SetPayloadData(data.data(), data.size(), nullptr), 1u);
  Sent single = Drain(one.get(), 1);
  ASSERT_EQ(single.payloads.size(), 1u);
  // First packet of a frame that is not a key frame.
  EXPECT_EQ(single.payloads[0][0], 0x02);

  // The last packet may carry 1201 - 1 - 1150 = 50 bytes, too few for all 100. Counting the
  // reduction as data, an even split would give each packet 625, more than there is, so the first
  // takes 99 bytes and the last a single one.
  auto reduced = RtpPacketizer::Create(kRtpVideoGeneric, 1201, 1150, nullptr, 0);
  ASSERT_EQ(reduced->SetPayloadData(data.data(), data.size(), nullptr), 2u);
  Sent sent = Drain(reduced.get(), 2);
  ASSERT_EQ(sent.payloads.size(), 2u);
  EXPECT_EQ(sent.payloads[0].size(), 1u + 99);
  EXPECT_EQ(sent.payloads[1].size(), 1u + 1);
  EXPECT_THAT(sent.markers, ::testing::ElementsAre(false, true));
}

// The seed is printed on each run so that a failing one can be repeated by setting the variable to
// it. Text that is not a number counts as 0.
unsigned TestSeed() {
  const char* env = std::getenv("QX_TEST_SEED");
  unsigned seed =
      env != nullptr ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261231u;
  std::printf("QX_TEST_SEED=%u\n", seed);
  return seed;
}

// Random frames through every codec and limit: every payload within its limit (the last within
// the limit less the reduction), the marker on the last packet only, and the units rebuilt
// exactly from the packets.
TEST(RtpPacketizerTest, RandomFramesRoundTripWithinTheirLimits) {
  std::mt19937 rng(TestSeed());
  for (int round = 0; round < 400; ++round) {
    const int codec =
        round % 3 == 0 ? kRtpVideoH264 : (round % 3 == 1 ? kRtpVideoH265 : kRtpVideoGeneric);
    // Limits run from 100 to 1399. The reduction stays below half the limit, which meets the
    // constructors' demand that the limit exceed it.
    const size_t max = 100 + rng() % 1300;
    const size_t reduction = rng() % (max / 2);
    Frame frame;
    std::vector<Bytes> units;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int u = 0; u < count; ++u) {
      // About one unit in four may reach 5001 bytes; the others stay between 2 and 401, on both
      // sides of the H.264 threshold of 301. The minimum of 2 matters for H.265, where a shorter
      // unit is skipped and would be missing from the rebuilt list; exactly 2 tests the bare
      // header.
      size_t length = 2 + rng() % (rng() % 4 == 0 ? 5000 : 400);
      // Slice headers only: no SPS, whose rewriting would change the bytes.
      uint8_t header = codec == kRtpVideoH265 ? static_cast<uint8_t>(1 << 1) : 0x41;
      units.push_back(Nalu(header, length, static_cast<uint8_t>(rng())));
      frame.Add(units.back());
    }
    RTPVideoHeaderH264 h264;
    auto packetizer = RtpPacketizer::Create(codec, max, reduction, &h264, 3);
    const size_t n =
        packetizer->SetPayloadData(frame.data.data(), frame.data.size(), &frame.fragmentation);
    ASSERT_GT(n, 0u) << "round " << round;
    Sent sent = Drain(packetizer.get(), n);
    // Drain tried to fetch n + 1 packets, so a match also proves that the packetizer stopped after
    // n.
    ASSERT_EQ(sent.payloads.size(), n) << "round " << round;
    for (size_t i = 0; i < n; ++i) {
      const size_t limit = i + 1 == n ? max - reduction : max;
      EXPECT_LE(sent.payloads[i].size(), limit) << "round " << round << " packet " << i;
      EXPECT_EQ(sent.markers[i], i + 1 == n) << "round " << round << " packet " << i;
    }
    std::string error;
    if (codec == kRtpVideoH264) {
      EXPECT_EQ(test::DepacketizeH264(sent.payloads, &error), units) << "round " << round;
    } else if (codec == kRtpVideoH265) {
      EXPECT_EQ(test::DepacketizeHevc(sent.payloads, &error), units) << "round " << round;
    } else {
      bool key = false;
      // Generic packets do not preserve unit boundaries, so the whole frame is compared here
      // instead of the list of units.
      EXPECT_EQ(test::DepacketizeGeneric(sent.payloads, &key, &error), frame.data);
      // The frame type 3 passed to Create has to come back as a key frame.
      EXPECT_TRUE(key);
    }
    EXPECT_EQ(error, "") << "round " << round;
  }
}

}  // namespace
}  // namespace mrtc_qos
