// Transport-layer and payload-specific feedback: NACK, TMMBR/TMMBN with the bounding set, rapid
// resync, NACK counts, PLI, RPSI, FIR, VBCM, REMB and SNFS.
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rapid_resync_request.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr_help.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/vbcm.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using test::Bytes;
using test::ParseSinglePacket;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A feedback packet of type/format with the two SSRCs and `fci` after them.
std::vector<uint8_t> Feedback(uint8_t type, uint8_t fmt, std::vector<uint8_t> fci) {
  // 0x80 sets RTCP version 2 with no padding bit. The SSRCs are fixed at 1 (sender) and 2 (media),
  // so tests that compare bytes set the same two on the packet they build.
  std::vector<uint8_t> bytes = {
      static_cast<uint8_t>(0x80 | fmt), type, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2};
  bytes.insert(bytes.end(), fci.begin(), fci.end());
  // The RTCP length is the packet's 32-bit words minus one: 12 bytes give 2, 20 bytes give 4. Only
  // the low length byte is filled in, and a partial word would be cut off, so `fci` must be short
  // and a multiple of 4 bytes.
  bytes[3] = static_cast<uint8_t>(bytes.size() / 4 - 1);
  return bytes;
}

// Copies the bytes of each finished packet, since the splitting test below has one small buffer
// refilled for packet after packet and a kept pointer would show later contents.
class RecordingCallback : public RtcpPacket::PacketReadyCallback {
 public:
  void OnPacketReady(uint8_t* data, size_t length) override {
    runs.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> runs;
};

// An item is a first id and a 16-bit mask in which bit i stands for the id i + 1 after it. So 101
// after 100 sets bit 0, while 117 is 17 further on and needs an item of its own.
TEST(NackTest, PacksIdsIntoItems) {
  struct Case {
    std::vector<uint16_t> ids;
    std::vector<uint8_t> fci;
  };
  // 17 ids in a row are the most one item holds: 100 itself plus 16 mask bits, hence 0xffff.
  std::vector<uint16_t> run;
  for (uint16_t id = 100; id <= 116; ++id) run.push_back(id);
  // In the wrap case 0 is one past 0xffff (bit 0) and 3 is four past it (bit 3), which gives
  // 0x0009.
  const std::vector<Case> cases = {
      {{100, 101, 117}, {0, 100, 0x00, 0x01, 0, 117, 0x00, 0x00}},
      {run, {0, 100, 0xff, 0xff}},
      {{0xffff, 0, 3}, {0xff, 0xff, 0x00, 0x09}},  // across the wrap
      {{5, 3}, {0, 5, 0, 0, 0, 3, 0, 0}},          // an older id starts a new item
  };
  for (const Case& c : cases) {
    Nack nack;
    nack.SetSenderSsrc(1);
    nack.SetMediaSsrc(2);
    nack.SetPacketIds(c.ids);
    rtc::BufferT built = nack.Build();
    EXPECT_EQ(Feedback(205, 1, c.fci), Bytes(built));
    Nack parsed;
    ASSERT_TRUE(ParseSinglePacket(built, &parsed));
    // The ids come back in the order they were set, also for {5, 3}, so neither direction sorts
    // them.
    EXPECT_EQ(c.ids, parsed.packet_ids());
  }
}

// The ids lie 100 apart, beyond the reach of a mask, so each takes a whole 4-byte item. Ten items
// at four per packet make packets of 4, 4 and 2 items.
TEST(NackTest, SplitsALongListIntoSeveralPackets) {
  std::vector<uint16_t> ids;
  for (uint16_t i = 0; i < 10; ++i) ids.push_back(i * 100);  // ten items
  Nack nack;
  nack.SetPacketIds(ids);
  RecordingCallback callback;
  uint8_t buffer[12 + 4 * 4];  // four items per packet
  ASSERT_TRUE(nack.BuildExternalBuffer(buffer, sizeof(buffer), &callback));
  ASSERT_EQ(3u, callback.runs.size());
  std::vector<uint16_t> all;
  for (const auto& run : callback.runs) {
    Nack parsed;
    ASSERT_TRUE(ParseSinglePacket(run, &parsed));
    all.insert(all.end(), parsed.packet_ids().begin(), parsed.packet_ids().end());
  }
  // No id may be lost or doubled where one packet ends and the next begins, and the order must
  // hold across packets.
  EXPECT_EQ(ids, all);
  // Sizes are the 12-byte head plus the items: 12 + 4 * 4 = 28 for a full packet and 12 + 2 * 4 =
  // 20 for the last.
  EXPECT_EQ(28u, callback.runs[0].size());
  EXPECT_EQ(20u, callback.runs[2].size());
}

// The 8 payload bytes are just the two SSRCs; a NACK must name at least one id.
TEST(NackTest, RefusesAPayloadWithoutItems) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  Nack nack;
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 1, {}), &nack));
  EXPECT_THAT(sink.last(), HasSubstr("Payload length 8 is too small for a Nack."));
}

TEST(TmmbrTest, RoundTripsItemsAndRefusesBadSizes) {
  Tmmbr tmmbr;
  tmmbr.SetSenderSsrc(1);
  // The bitrate travels as a 17-bit mantissa and an exponent. 312000 is above 131071, but 78000 <<
  // 2 gives it exactly, so the value survives the round trip without rounding.
  tmmbr.AddRequest(TmmbItem(0x33, 312000, 40));
  Tmmbr parsed;
  ASSERT_TRUE(ParseSinglePacket(tmmbr.Build(), &parsed));
  ASSERT_EQ(1u, parsed.requests().size());
  EXPECT_EQ(0x33u, parsed.requests()[0].ssrc());
  EXPECT_EQ(312000u, parsed.requests()[0].bitrate_bps());
  EXPECT_EQ(40, parsed.requests()[0].packet_overhead());

  qx::test::LogCapture sink(rtc::LS_WARNING);
  // Twelve bytes after the SSRCs are one and a half 8-byte items, so the payload is 8 + 12 = 20
  // bytes.
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 3, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}), &parsed));
  EXPECT_THAT(sink.last(), HasSubstr("Payload length 20 is not valid for a TMMBR."));
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 3, {}), &parsed));
  EXPECT_THAT(sink.last(), HasSubstr("Payload length 8 is too small for a TMMBR."));
  // Exponent 63 with a two-bit mantissa does not fit 64 bits.
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 3, {0, 0, 0, 1, 0xfc, 0x00, 0x06, 0x00}), &parsed));
  // The word 0xfc000600 splits into 6 exponent bits (63), 17 mantissa bits (0x600 >> 9 = 3) and 9
  // overhead bits (0).
  EXPECT_THAT(sink.last(), HasSubstr("Invalid tmmb bitrate value : 3*2^63"));
}

// Unlike a TMMBR, a TMMBN may carry no items at all: its list is then simply empty.
TEST(TmmbnTest, AcceptsAnEmptyListAndRoundTripsItems) {
  Tmmbn tmmbn;
  ASSERT_TRUE(ParseSinglePacket(Feedback(205, 4, {}), &tmmbn));
  EXPECT_TRUE(tmmbn.items().empty());
  Tmmbn built;
  // 0x1ffff and 511 are the largest values of the 17-bit mantissa and the 9-bit overhead, so a
  // field cut one bit short would show here. The next item, 2^40, can only be sent with an
  // exponent above 0.
  built.AddTmmbr(TmmbItem(9, 0x1ffff, 511));
  built.AddTmmbr(TmmbItem(10, 1ull << 40, 0));
  // Parses into the object that already read the empty list, so this also shows that it can be
  // used again.
  ASSERT_TRUE(ParseSinglePacket(built.Build(), &tmmbn));
  ASSERT_EQ(2u, tmmbn.items().size());
  EXPECT_EQ(0x1ffffu, tmmbn.items()[0].bitrate_bps());
  EXPECT_EQ(511, tmmbn.items()[0].packet_overhead());
  EXPECT_EQ(1ull << 40, tmmbn.items()[1].bitrate_bps());
  qx::test::LogCapture sink(rtc::LS_WARNING);
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 4, {0, 0, 0, 1}), &tmmbn));
  EXPECT_THAT(sink.last(), HasSubstr("Payload length 12 is not valid for TMMBN."));
}

// Each candidate limits the media rate to its bitrate minus overhead times packet rate, a falling
// line over the packet rate. A candidate belongs to the set when its line is the lowest one
// somewhere before the limit reaches 0.
TEST(TmmbrBoundingSetTest, KeepsTheBoundingCandidates) {
  struct Case {
    const char* name;
    std::vector<TmmbItem> candidates;
    std::vector<uint32_t> bounding_ssrcs;
  };
  // With 8 bits per overhead byte, the lines in "two bounding" cross at 50000 / 7680, about 6.5
  // packets per second. In "middle removed" the third undercuts the first at about 469 and the
  // second only at 625, so the second is never lowest. In "steep one dropped" they would cross at
  // 1875, but the first already reaches 0 at 312.5.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"zero bitrates dropped", {TmmbItem(1, 0, 40), TmmbItem(2, 100000, 40)}, {2}},
      {"same overhead keeps the lower", {TmmbItem(1, 300000, 40), TmmbItem(2, 200000, 40)}, {2}},
      // The lowest bitrate bounds at low packet rates; a higher bitrate with a much higher
      // overhead bounds at high packet rates.
      {"two bounding", {TmmbItem(1, 100000, 40), TmmbItem(2, 150000, 1000)}, {1, 2}},
      // Lower overhead than the lowest bitrate: never bounds.
      {"lower overhead dropped", {TmmbItem(1, 500000, 20), TmmbItem(2, 100000, 40)}, {2}},
      // The middle one lies above the line from the first to the third.
      {"middle removed",
       {TmmbItem(1, 100000, 10), TmmbItem(2, 200000, 30), TmmbItem(3, 250000, 50)},
       {1, 3}},
      // Its packet rate against the first is above the first's maximum packet rate.
      {"steep one dropped", {TmmbItem(1, 100000, 40), TmmbItem(2, 1000000, 100)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> ssrcs;
    for (const TmmbItem& item : ComputeTmmbrBoundingSet(c.candidates)) ssrcs.push_back(item.ssrc());
    // The vectors are compared element by element, so the order of the returned set counts as well
    // as its members.
    EXPECT_EQ(c.bounding_ssrcs, ssrcs);
  }
  const std::vector<TmmbItem> set = {TmmbItem(5, 300, 1), TmmbItem(6, 200, 2)};
  EXPECT_TRUE(TmmbrSetContainsSsrc(set, 6));
  EXPECT_FALSE(TmmbrSetContainsSsrc(set, 7));
  EXPECT_EQ(200u, TmmbrMinBitrateBps(set));
  // With no items the minimum is the largest 64-bit value, so an empty set reads as no limit
  // rather than as a limit of 0.
  EXPECT_EQ(18446744073709551615ull, TmmbrMinBitrateBps({}));
}

// The request has nothing after the two SSRCs, and even four extra zero bytes are refused instead
// of being ignored.
TEST(RapidResyncRequestTest, RequiresExactlyTheFeedbackHead) {
  RapidResyncRequest rrr;
  ASSERT_TRUE(ParseSinglePacket(Feedback(205, 5, {}), &rrr));
  EXPECT_EQ(1u, rrr.sender_ssrc());
  EXPECT_EQ(2u, rrr.media_ssrc());
  qx::test::LogCapture sink(rtc::LS_WARNING);
  EXPECT_FALSE(ParseSinglePacket(Feedback(205, 5, {0, 0, 0, 0}), &rrr));
  EXPECT_THAT(sink.last(),
              HasSubstr("Packet payload size should be 8 instead of 12 to be a valid Rapid "
                        "Resynchronisation Request"));
}

// A request counts as unique only when its number is newer than the highest so far. Of 5, 5, 3, 7
// that holds for the first 5 and for 7; the 3 is a new number but an older one, so it adds to the
// total alone.
TEST(NackStatsTest, CountsRequestsAndUniqueOnes) {
  NackStats stats;
  for (uint16_t seq : {5, 5, 3, 7}) stats.AddRequest(seq);
  EXPECT_EQ(4u, stats.requests());
  EXPECT_EQ(2u, stats.unique_requests());
  EXPECT_EQ(7, stats.max_sequence_number());
  NackStats wrap;
  // Newer is judged across the 16-bit wrap: 0 follows 65535 and becomes the maximum, while 65534
  // is older than both.
  for (uint16_t seq : {65535, 0, 65534}) wrap.AddRequest(seq);
  EXPECT_EQ(2u, wrap.unique_requests());
  EXPECT_EQ(0, wrap.max_sequence_number());
}

TEST(PliTest, RoundTripsAndRefusesAShortPayload) {
  Pli pli;
  pli.SetSenderSsrc(1);
  pli.SetMediaSsrc(2);
  EXPECT_EQ(Feedback(206, 1, {}), Bytes(pli.Build()));
  qx::test::LogCapture sink(rtc::LS_WARNING);
  // Written by hand because Feedback() puts in both SSRCs; here the payload ends after the first
  // one.
  const std::vector<uint8_t> short_pli = {0x81, 206, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(ParseSinglePacket(short_pli, &pli));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to be a valid PLI packet"));
}

TEST(RpsiTest, WritesTheFixedLayout) {
  Rpsi rpsi;
  rpsi.SetSenderSsrc(1);
  rpsi.SetMediaSsrc(2);
  rpsi.SetPayloadType(0xE1);  // top bit is dropped
  rpsi.SetPictureId(0x0102);
  // After the padding count and the payload type (0xE1 & 0x7f = 0x61) the picture id takes six
  // bytes, high byte first. 2 + 6 is already two whole words, so the padding count is 0.
  EXPECT_EQ(Feedback(206, 3, {0x00, 0x61, 0, 0, 0, 0, 0x01, 0x02}), Bytes(rpsi.Build()));

  // Sets bit 47, the top bit of the six-byte field, to show that the high bytes are kept both
  // ways.
  rpsi.SetPictureId(0x800000120034ull);
  Rpsi parsed;
  ASSERT_TRUE(ParseSinglePacket(rpsi.Build(), &parsed));
  EXPECT_EQ(0x800000120034ull, parsed.picture_id());
  EXPECT_EQ(0x61, parsed.payload_type());
}

// The first byte counts the padding bits at the end, the second is the payload type, and what lies
// between them and the padding is the value. With 16 padding bits in 8 bytes, 8 - 2 - 2 = 4 bytes
// are left.
TEST(RpsiTest, ReadsWholeBytesUpToThePadding) {
  Rpsi rpsi;
  // Bit string 01 02 and no padding: 0x0102, whole bytes.
  ASSERT_TRUE(ParseSinglePacket(Feedback(206, 3, {0x00, 0x60, 0x01, 0x02}), &rpsi));
  EXPECT_EQ(0x0102u, rpsi.picture_id());
  // 16 padding bits: the last two bytes are not part of the value.
  ASSERT_TRUE(
      ParseSinglePacket(Feedback(206, 3, {0x10, 0x60, 0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb}), &rpsi));
  EXPECT_EQ(0x01020304u, rpsi.picture_id());

  qx::test::LogCapture sink(rtc::LS_WARNING);
  // 4 padding bits would end the value in the middle of a byte.
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 3, {0x04, 0x60, 0x01, 0x02}), &rpsi));
  EXPECT_THAT(sink.last(), HasSubstr("Unknown rpsi packet with fractional number of bytes."));
  // 16 padding bits take up both bytes of the bit string and leave nothing for the value.
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 3, {0x10, 0x60, 0x01, 0x02}), &rpsi));
  EXPECT_THAT(sink.last(), HasSubstr("Too many padding bytes in a RPSI packet."));
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 3, {}), &rpsi));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to be a valid RPSI packet."));
}

TEST(FirTest, RoundTripsAndRefusesBadSizes) {
  Fir fir;
  fir.SetSenderSsrc(1);
  fir.AddRequestTo(0x55, 7);
  fir.AddRequestTo(0x66, 8);
  // Two entries of 8 bytes after the 12-byte head make 28 bytes, so the length field is 6. The
  // media SSRC is 0, and each sequence number is followed by three zero bytes.
  EXPECT_EQ(Bytes(fir.Build()),
            (std::vector<uint8_t>{0x84, 206,  0, 6, 0, 0, 0, 1, 0, 0,    0, 0, 0, 0,
                                  0,    0x55, 7, 0, 0, 0, 0, 0, 0, 0x66, 8, 0, 0, 0}));
  Fir parsed;
  ASSERT_TRUE(ParseSinglePacket(fir.Build(), &parsed));
  ASSERT_EQ(2u, parsed.requests().size());
  EXPECT_EQ(0x66u, parsed.requests()[1].ssrc);
  EXPECT_EQ(8, parsed.requests()[1].seq_nr);

  qx::test::LogCapture sink(rtc::LS_WARNING);
  // 8 + 4 = 12 payload bytes hold less than one entry; the next packet has 8 + 12 = 20, which is
  // one and a half entries and fails the other size check.
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 4, {0, 0, 0, 1}), &parsed));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to be a valid FIR packet."));
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 4, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2}), &parsed));
  EXPECT_THAT(sink.last(), HasSubstr("Invalid size for a valid FIR packet."));
}

// The string length sits in bits 32 to 39 of the 64-bit value. Length 0 gives 20 bytes; lengths
// from 1 up add one whole word for the string, so 1 and 4 both give 24.
TEST(VbcmTest, SizesThePacketByTheLengthByte) {
  struct Case {
    uint8_t length_byte;
    size_t block_length;
  };
  for (const Case& c : {Case{0, 20}, Case{1, 24}, Case{3, 24}, Case{4, 24},
                        // Above 4 there are no more string bytes to write: capped.
                        Case{5, 24}, Case{200, 24}}) {
    Vbcm vbcm;
    const uint64_t value = (uint64_t{0x09} << 56) | (uint64_t{0x60} << 48) |
                           (uint64_t{c.length_byte} << 32) | 0xA1B2C3D4u;
    vbcm.SetVbcmString(value);
    EXPECT_EQ(c.block_length, vbcm.BlockLength()) << int{c.length_byte};
    rtc::BufferT built = vbcm.Build();
    ASSERT_EQ(c.block_length, built.size());
    EXPECT_EQ(c.block_length / 4 - 1, built[3]);
    // Four zero bytes after the feedback head, then the value.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(0, built[i]);
    // The low byte of the value ends the packet at both sizes.
    EXPECT_EQ(0xD4, built[built.size() - 1]);
    if (c.block_length == 24) {
      EXPECT_EQ(0x09, built[16]);
      EXPECT_EQ(0x60, built[17]);
      Vbcm parsed;
      ASSERT_TRUE(ParseSinglePacket(built, &parsed));
      EXPECT_EQ(0x60, parsed.payload_type());
      // The length byte comes back as it was set, 200 included, although the packet has room for
      // just four string bytes.
      EXPECT_EQ(c.length_byte, parsed.string_length());
    }
  }
}

TEST(VbcmTest, RefusesAPayloadWithoutTheValueHead) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  Vbcm vbcm;
  // 12 payload bytes: the value head at payload bytes 12 to 15 is missing.
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 7, {0, 0, 0, 0}), &vbcm));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to be a valid VBCM packet."));
  ASSERT_TRUE(
      ParseSinglePacket(Feedback(206, 7, {0, 0, 0, 0, 1, 0x62, 0, 2, 0xAB, 0xCD, 0, 0}), &vbcm));
  EXPECT_EQ(0x62, vbcm.payload_type());
  // A length of 2 takes 0xAB 0xCD and leaves the two filler bytes out, with the string at the low
  // end of the value: 0x0000ABCD, not 0xABCD0000.
  EXPECT_EQ(0xABCDu, vbcm.vbcm_string() & 0xffffffffu);
}

TEST(RembTest, EncodesExponentAndMantissa) {
  Remb remb;
  remb.SetSenderSsrc(1);
  // The mantissa has 18 bits, up to 262143. 500,000 << 1 is still too large, so the exponent is 2
  // and the mantissa 250,000 = 0x3D090, whose top two bits share a byte with the exponent.
  remb.SetBitrateBps(1000000);
  ASSERT_TRUE(remb.SetSsrcs({0x11, 0x22}));
  rtc::BufferT built = remb.Build();
  // 1,000,000 = 250,000 << 2.
  EXPECT_EQ(
      Bytes(built),
      (std::vector<uint8_t>{
          0x8f, 206,  0, 6, 0, 0,    0, 1, 0, 0,   0, 0, 'R', 'E', 'M', 'B', 2, (2 << 2) | 0x03,
          0xd0, 0x90, 0, 0, 0, 0x11, 0, 0, 0, 0x22}));
  Remb parsed;
  ASSERT_TRUE(ParseSinglePacket(built, &parsed));
  EXPECT_EQ(1000000u, parsed.bitrate_bps());
  EXPECT_THAT(parsed.ssrcs(), ElementsAre(0x11u, 0x22u));
}

TEST(RembTest, RefusesMalformedPackets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> fci;
    const char* log;
  };
  // In the count case the SSRC count of 2 calls for 8 + 8 + 2 * 4 = 24 payload bytes, but three
  // SSRCs make 28. In the last case all 24 bits are set: exponent 63 and mantissa 0x3ffff =
  // 262143.
  const std::vector<Case> cases = {
      {"short", {'R', 'E', 'M', 'B'}, "Payload length 12 is too small for Remb packet."},
      {"no id", {'R', 'E', 'M', 'X', 0, 0, 0, 0}, "REMB identifier not found, not a REMB packet."},
      {"count 2 with 3",
       {'R', 'E', 'M', 'B', 2, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
       "Payload size 28 does not match 2 ssrcs."},
      {"overflowing bitrate",
       {'R', 'E', 'M', 'B', 0, 0xff, 0xff, 0xff},
       "Invalid remb bitrate value : 262143*2^63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::test::LogCapture sink(rtc::LS_WARNING);
    Remb remb;
    EXPECT_FALSE(ParseSinglePacket(Feedback(206, 15, c.fci), &remb));
    EXPECT_THAT(sink.last(), HasSubstr(c.log));
  }
  Remb remb;
  // The SSRC count is a single byte on the wire, so 255 is the most it can state and 256 are
  // refused when set.
  EXPECT_FALSE(remb.SetSsrcs(std::vector<uint32_t>(256, 1)));
}

// An SNFS request with the message head and `tlvs`, padded to whole words.
std::vector<uint8_t> SnfsRequest(uint8_t kind, std::vector<uint8_t> tlvs) {
  // The message id is 0x0123, which the parser's log prints in decimal as 291.
  std::vector<uint8_t> fci = {2, kind, 0x01, 0x23};
  fci.insert(fci.end(), tlvs.begin(), tlvs.end());
  while (fci.size() % 4 != 0) fci.push_back(0);
  return Feedback(206, 16, fci);
}

TEST(SnfsTest, AcknowledgementWithOnlyTheAckValueIsPadded) {
  Snfs ack;
  ack.SetSenderSsrc(1);
  ack.SetMediaSsrc(2);
  ack.SetKind(Snfs::kKindAck);
  ack.SetMsgId(0x0123);
  ack.SetAckValue(0xdeadbeef);
  EXPECT_EQ(24u, ack.BlockLength());
  // 12 bytes of head, 4 of message head and 7 for the ack value make 23, so one byte is added. It
  // holds the padding size 1, and the padding bit turns the first byte from 0x90 into 0xb0.
  EXPECT_EQ(Bytes(ack.Build()),
            (std::vector<uint8_t>{0xb0, 206, 0,    5,    0, 0, 0, 1,    0,    0,    0,    2,
                                  2,    3,   0x01, 0x23, 5, 0, 4, 0xde, 0xad, 0xbe, 0xef, 1}));
}

// Each field is a type byte, a 16-bit length and the value. The types come out as 5, 1, 2, so the
// order on the wire is not that of the type numbers.
TEST(SnfsTest, WritesAckValueTextAndBitmaskInThatOrder) {
  Snfs snfs;
  snfs.SetKind(Snfs::kKindAck);
  snfs.SetAckValue(7);
  snfs.SetText("ab");
  snfs.SetBitmask(0x5a);
  // 16 + 7 + 5 + 4 = 32: no padding.
  EXPECT_EQ(32u, snfs.BlockLength());
  rtc::BufferT built = snfs.Build();
  EXPECT_EQ(0x90, built[0]);
  EXPECT_EQ(std::vector<uint8_t>(built.data() + 16, built.data() + 32),
            (std::vector<uint8_t>{5, 0, 4, 0, 0, 0, 7, 1, 0, 2, 'a', 'b', 2, 0, 1, 0x5a}));
}

TEST(SnfsTest, ParsesRequests) {
  struct Case {
    const char* name;
    uint8_t kind;
    std::vector<uint8_t> tlvs;
    bool ok;
    bool has_bitmask;
    uint8_t bitmask;
    bool has_small_level;
    bool has_screen_weak;
  };
  // A request must carry a bitmask, a small level or a screen weak field; text or an ack value
  // alone is not enough. Kinds 0 and 4 are read as requests, while kind 1 is refused even with a
  // valid bitmask.
  const std::vector<Case> cases = {
      {"bitmask", 0, {2, 0, 1, 0x0f}, true, true, 0x0f, false, false},
      {"kind 4", 4, {2, 0, 1, 0x0f}, true, true, 0x0f, false, false},
      {"kind 1 refused", 1, {2, 0, 1, 0x0f}, false, false, 0, false, false},
      {"levels without bitmask", 0, {3, 0, 1, 2, 4, 0, 1, 1}, true, false, 0, true, true},
      {"only text", 0, {1, 0, 2, 'h', 'i'}, false, false, 0, false, false},
      {"only ack value", 0, {5, 0, 4, 0, 0, 0, 1}, false, false, 0, false, false},
      {"first occurrence wins", 0, {2, 0, 1, 0x01, 2, 0, 1, 0x02}, true, true, 0x01, false, false},
      {"head only", 0, {0, 0, 0, 0}, false, false, 0, false, false},
      // The value runs past the body but its first byte is inside.
      {"long value", 0, {2, 0, 9, 0x33}, true, true, 0x33, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snfs snfs;
    EXPECT_EQ(c.ok, ParseSinglePacket(SnfsRequest(c.kind, c.tlvs), &snfs));
    // After a refusal the fields are not checked, so nothing here promises what they hold.
    if (!c.ok) continue;
    EXPECT_EQ(0x0123, snfs.msg_id());
    EXPECT_EQ(c.kind, snfs.kind());
    EXPECT_EQ(c.has_bitmask, snfs.has_bitmask());
    if (c.has_bitmask) {
      EXPECT_EQ(c.bitmask, snfs.bitmask());
    }
    EXPECT_EQ(c.has_small_level, snfs.has_small_level());
    EXPECT_EQ(c.has_screen_weak, snfs.has_screen_weak());
  }
}

TEST(SnfsTest, LogsWhyARequestIsRefused) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  Snfs snfs;
  EXPECT_FALSE(ParseSinglePacket(SnfsRequest(0, {0, 0, 0, 0}), &snfs));
  EXPECT_THAT(sink.last(), HasSubstr("Invalid SNFS packet, no small level no bitmask, no screen "
                                     "weak msgid:291"));
  EXPECT_FALSE(ParseSinglePacket(Feedback(206, 16, {2, 0, 0, 1}), &snfs));
  EXPECT_THAT(sink.last(), HasSubstr("Payload length 12 is too small for Snfs packet."));
  // The count is taken first because last() would go on showing the earlier message; an unchanged
  // count is what proves that nothing was logged.
  const size_t lines = sink.count();
  EXPECT_FALSE(ParseSinglePacket(SnfsRequest(1, {2, 0, 1, 1}), &snfs));
  EXPECT_EQ(lines, sink.count());  // a foreign kind is refused silently
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
