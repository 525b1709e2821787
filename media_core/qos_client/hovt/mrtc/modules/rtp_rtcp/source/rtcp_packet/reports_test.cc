// Sender and receiver reports, SDES, BYE, extended reports and compact NTP intervals.
#include <algorithm>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compact_ntp.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using test::Bytes;
using test::ParseSinglePacket;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Builds a block whose fields all hold different non-zero values, so a round trip that swaps,
// shifts or drops a field shows up. Only the SSRC varies, which lets a caller tell blocks apart by
// position. The loss count 0x123456 has a different value in each of its three bytes, which
// exposes a wrong byte order.
ReportBlock MakeBlock(uint32_t ssrc) {
  ReportBlock block;
  block.SetMediaSsrc(ssrc);
  block.SetFractionLost(0x55);
  EXPECT_TRUE(block.SetCumulativeLost(0x123456));
  block.SetExtHighestSeqNum(0x01020304);
  block.SetJitter(0x99);
  block.SetLastSr(0xabcdef01);
  block.SetDelayLastSr(0x10000);
  return block;
}

TEST(SenderReportTest, RoundTripsEveryField) {
  SenderReport sr;
  sr.SetSenderSsrc(0x12345678);
  sr.SetNtp(0x0102030405060708ull);
  sr.SetRtpTimestamp(0x11223344);
  sr.SetPacketCount(5);
  sr.SetOctetCount(5000);
  ASSERT_TRUE(sr.AddReportBlock(MakeBlock(0x9999)));
  rtc::BufferT built = sr.Build();
  // The 52 bytes are the 4-byte header, 24 bytes of sender data (SSRC 4, NTP 8, RTP timestamp 4,
  // two counters of 4) and one 24-byte report block. The length field counts 32-bit words less
  // one, so it reads 52 / 4 - 1 = 12. The first byte 0x81 is version 2, no padding and a block
  // count of 1.
  ASSERT_EQ(52u, built.size());
  EXPECT_EQ(0x81, built[0]);
  EXPECT_EQ(200, built[1]);
  EXPECT_EQ(12, built[3]);
  SenderReport parsed;
  ASSERT_TRUE(ParseSinglePacket(built, &parsed));
  EXPECT_EQ(0x12345678u, parsed.sender_ssrc());
  EXPECT_EQ(0x0102030405060708ull, parsed.ntp());
  EXPECT_EQ(0x11223344u, parsed.rtp_timestamp());
  EXPECT_EQ(5u, parsed.sender_packet_count());
  EXPECT_EQ(5000u, parsed.sender_octet_count());
  ASSERT_EQ(1u, parsed.report_blocks().size());
  const ReportBlock& b = parsed.report_blocks()[0];
  EXPECT_EQ(0x9999u, b.source_ssrc());
  EXPECT_EQ(0x55, b.fraction_lost());
  EXPECT_EQ(0x123456u, b.cumulative_lost());
  EXPECT_EQ(0x01020304u, b.extended_high_seq_num());
  EXPECT_EQ(0x99u, b.jitter());
  EXPECT_EQ(0xabcdef01u, b.last_sr());
  EXPECT_EQ(0x10000u, b.delay_since_last_sr());
}

TEST(ReportBlockTest, RefusesCumulativeLostAbove24BitsAndKeepsTheOldValue) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  ReportBlock block;
  ASSERT_TRUE(block.SetCumulativeLost(0xffffff));
  // 0xffffff is the largest value the 24-bit field holds and 0x1000000 is one more. The setter has
  // to refuse rather than truncate, since the low 24 bits of the refused value are zero and would
  // report no loss at all.
  EXPECT_FALSE(block.SetCumulativeLost(0x1000000));
  EXPECT_EQ(0xffffffu, block.cumulative_lost());
  EXPECT_THAT(sink.last(), HasSubstr("Cumulative lost is too big to fit into Report Block"));
}

TEST(ReceiverReportTest, RefusesAPayloadShorterThanItsBlocks) {
  // Count 2 needs 4 + 48 = 52 payload bytes.
  for (size_t payload : {51u, 52u}) {
    // With 51 payload bytes the vector is 55 bytes long while the header announces 4 + 13 * 4 =
    // 56, so the header parse fails first.
    std::vector<uint8_t> bytes(4 + payload, 0);
    bytes[0] = 0x82;
    bytes[1] = 201;
    bytes[3] = 13;  // 52 bytes announced; the datagram holds `payload` of them.
    CommonHeader header;
    if (payload < 52) {
      // The header check refuses what the datagram does not hold; the report's own check
      // refuses what the length field does not cover.
      EXPECT_FALSE(header.Parse(bytes.data(), bytes.size()));
      // Shrinking both the length field and the vector to 52 bytes makes the header consistent
      // again. The count in the first byte is still 2, so the report needs 4 + 2 * 24 = 52 payload
      // bytes and gets 48, which only the report's own check can notice.
      bytes[3] = 12;  // 48 bytes
      bytes.resize(4 + 48);
      ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()));
      qx::test::LogCapture sink(rtc::LS_WARNING);
      ReceiverReport rr;
      EXPECT_FALSE(rr.Parse(header));
      EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to contain all the data."));
    } else {
      ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()));
      ReceiverReport rr;
      EXPECT_TRUE(rr.Parse(header));
      EXPECT_EQ(2u, rr.report_blocks().size());
    }
  }
}

TEST(ReceiverReportTest, TakesThirtyOneBlocksAndRefusesTheThirtySecond) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  ReceiverReport rr;
  // The block count travels in the low five bits of the first header byte, so 31 is the most one
  // report can carry. The loop index doubles as the block's SSRC, giving the blocks SSRCs 0 to 30
  // in the order they were added.
  for (uint32_t i = 0; i < 31; ++i) ASSERT_TRUE(rr.AddReportBlock(MakeBlock(i)));
  EXPECT_FALSE(rr.AddReportBlock(MakeBlock(31)));
  EXPECT_THAT(sink.last(), HasSubstr("Max report blocks reached."));
  rtc::BufferT built = rr.Build();
  // 8 bytes are the header and the sender SSRC, and the blocks take 31 * 24 = 744, giving 752 in
  // total.
  EXPECT_EQ(8u + 31 * 24, built.size());
  ReceiverReport parsed;
  ASSERT_TRUE(ParseSinglePacket(built, &parsed));
  ASSERT_EQ(31u, parsed.report_blocks().size());
  // Checking the last block shows that all 31 were read in order, since its SSRC equals its index.
  EXPECT_EQ(30u, parsed.report_blocks()[30].source_ssrc());
}

TEST(SdesTest, ChunkSizesFollowTheCnameLength) {
  struct Case {
    size_t cname_length;
    size_t chunk_size;
  };
  // A chunk is the SSRC (4), the item type and length (2), the text and at least one zero byte,
  // rounded up to a multiple of 4. One character gives 4 + 2 + 1 + 1 = 8 exactly, while two give 9
  // and round up to 12. The longest text, 255, is the limit of the one-byte length: 262 rounds up
  // to 264.
  for (const Case& c :
       {Case{0, 8}, Case{1, 8}, Case{2, 12}, Case{5, 12}, Case{6, 16}, Case{255, 264}}) {
    Sdes sdes;
    ASSERT_TRUE(sdes.AddCName(0x01020304, std::string(c.cname_length, 'a')));
    // The added 4 is the RTCP header, which is not part of the chunk. Comparing both the predicted
    // and the built size matters because Build() allocates from BlockLength().
    EXPECT_EQ(4 + c.chunk_size, sdes.BlockLength()) << c.cname_length;
    rtc::BufferT built = sdes.Build();
    ASSERT_EQ(4 + c.chunk_size, built.size());
    // The terminator and padding are zero bytes.
    for (size_t i = 4 + 6 + c.cname_length; i < built.size(); ++i) EXPECT_EQ(0, built[i]);
    Sdes parsed;
    ASSERT_TRUE(ParseSinglePacket(built, &parsed));
    ASSERT_EQ(1u, parsed.chunks().size());
    EXPECT_EQ(std::string(c.cname_length, 'a'), parsed.chunks()[0].cname);
  }
}

TEST(SdesTest, RefusesTheThirtySecondChunk) {
  Sdes sdes;
  for (uint32_t i = 0; i < 31; ++i) ASSERT_TRUE(sdes.AddCName(i, "x"));
  // The capture starts after the 31 accepted chunks, so the captured warning belongs to the
  // refused one.
  qx::test::LogCapture sink(rtc::LS_WARNING);
  EXPECT_FALSE(sdes.AddCName(31, "x"));
  EXPECT_THAT(sink.last(), HasSubstr("Max SDES chunks reached."));
}

TEST(SdesTest, DropsAChunkWithoutCnameAndReadsTheNext) {
  const std::vector<uint8_t> bytes = {
      0x82, 202,  0x00, 0x04,  // two chunks, 16 bytes
      0x00, 0x00, 0x00, 0x01,  // SSRC 1
      0x02, 0x01, 'n',  0x00,  // NAME item, terminator
      0x00, 0x00, 0x00, 0x02,  // SSRC 2
      0x01, 0x01, 'c',  0x00,  // CNAME "c", terminator
  };
  qx::test::LogCapture sink(rtc::LS_WARNING);
  Sdes sdes;
  ASSERT_TRUE(ParseSinglePacket(bytes, &sdes));
  // A chunk without a CNAME is not an error for the packet: parsing succeeds, so the number of
  // chunks kept can be lower than the count in the header. The reader must still walk the dropped
  // chunk to its padded end, or SSRC 2 would be read from the wrong offset.
  ASSERT_EQ(1u, sdes.chunks().size());
  EXPECT_EQ(2u, sdes.chunks()[0].ssrc);
  EXPECT_EQ("c", sdes.chunks()[0].cname);
  EXPECT_THAT(sink.lines()[0], HasSubstr("CNAME not found for ssrc 1"));
}

TEST(SdesTest, RefusedPacketsLeaveTheObjectUnchanged) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* log;
  };
  // Each case breaks at a different point. In the first, one complete chunk uses up all 8 payload
  // bytes, although the count says two. In the second, the item claims 9 characters with 2 bytes
  // left. In the third, item type 3 is the last byte, so its length is absent. The fourth is well
  // formed in size but names SSRC 1 twice.
  const std::vector<Case> cases = {
      {"count past payload",
       {0x82, 202, 0x00, 0x02, 0, 0, 0, 1, 1, 1, 'c', 0},
       "Not enough space left for chunk #2"},
      {"text past payload",
       {0x81, 202, 0x00, 0x02, 0, 0, 0, 1, 1, 9, 'c', 0},
       "Unexpected end of packet while reading chunk #1. Expected to find text of size 9"},
      {"no room for length",
       {0x81, 202, 0x00, 0x02, 0, 0, 0, 1, 2, 1, 'n', 3},
       "Unexpected end of packet while reading chunk #1. Expected to find size of the text."},
      {"two cnames",
       {0x81, 202, 0x00, 0x03, 0, 0, 0, 1, 1, 1, 'a', 1, 1, 'b', 0, 0},
       "Found extra CNAME for same ssrc in chunk #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sdes sdes;
    // The chunk stored beforehand exposes a parser that writes results as it goes. The first case
    // is the telling one: its first chunk is valid, so it may only be stored once the whole packet
    // has been read.
    ASSERT_TRUE(sdes.AddCName(42, "kept"));
    qx::test::LogCapture sink(rtc::LS_WARNING);
    EXPECT_FALSE(ParseSinglePacket(c.bytes, &sdes));
    EXPECT_THAT(sink.last(), HasSubstr(c.log));
    ASSERT_EQ(1u, sdes.chunks().size());
    EXPECT_EQ("kept", sdes.chunks()[0].cname);
  }
}

TEST(ByeTest, RoundTripsCsrcsAndReason) {
  Bye bye;
  bye.SetSenderSsrc(0x11);
  ASSERT_TRUE(bye.SetCsrcs({0x22, 0x33}));
  bye.SetReason("bye");
  // 8 bytes cover the header and the sender SSRC, 8 the two CSRCs and 4 the reason: one length
  // byte and three characters, which end on a word boundary and need no padding.
  EXPECT_EQ(8u + 8 + 4, bye.BlockLength());
  Bye parsed;
  ASSERT_TRUE(ParseSinglePacket(bye.Build(), &parsed));
  EXPECT_EQ(0x11u, parsed.sender_ssrc());
  EXPECT_THAT(parsed.csrcs(), ElementsAre(0x22u, 0x33u));
  EXPECT_EQ("bye", parsed.reason());
}

TEST(ByeTest, LimitsAndEdgeCases) {
  Bye bye;
  qx::test::LogCapture sink(rtc::LS_WARNING);
  // The sender SSRC takes one of the 31 places that the five-bit count allows, so 30 CSRCs are the
  // most that fit.
  EXPECT_FALSE(bye.SetCsrcs(std::vector<uint32_t>(31, 1)));
  EXPECT_THAT(sink.last(), HasSubstr("Too many CSRCs for Bye packet."));
  EXPECT_TRUE(bye.SetCsrcs(std::vector<uint32_t>(30, 1)));

  const std::vector<uint8_t> count_zero = {0x80, 203, 0x00, 0x00};
  Bye empty;
  // The SSRC is set first so that the zero read back must come from parsing. A BYE with count 0 is
  // valid and names nobody, and a value from earlier use must not survive it.
  empty.SetSenderSsrc(5);
  ASSERT_TRUE(ParseSinglePacket(count_zero, &empty));
  EXPECT_EQ(0u, empty.sender_ssrc());
  EXPECT_TRUE(empty.reason().empty());

  // The reason length byte equals the 4 bytes left after the SSRC list.
  const std::vector<uint8_t> long_reason = {0x81, 203, 0x00, 0x02, 0, 0, 0, 1, 4, 'a', 'b', 'c'};
  // The length byte itself is one of the 4 remaining bytes, so at most 3 characters can follow. A
  // check that compared the length with 4 without counting that byte would read one byte past the
  // payload.
  Bye refused;
  EXPECT_FALSE(ParseSinglePacket(long_reason, &refused));
  EXPECT_THAT(sink.last(), HasSubstr("Invalid reason length: 4"));
  const std::vector<uint8_t> exact_reason = {0x81, 203, 0x00, 0x02, 0, 0, 0, 1, 3, 'a', 'b', 'c'};
  ASSERT_TRUE(ParseSinglePacket(exact_reason, &refused));
  EXPECT_EQ("abc", refused.reason());

  // Count 3 needs 12 bytes of SSRCs, but the length field of 2 words covers only 8.
  const std::vector<uint8_t> few_csrcs = {0x83, 203, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0, 2};
  EXPECT_FALSE(ParseSinglePacket(few_csrcs, &refused));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to contain CSRCs it promise to have."));
}

TEST(CompactNtpTest, ConvertsIntervalsToMilliseconds) {
  struct Case {
    uint32_t interval;
    int64_t ms;
  };
  // Compact NTP counts 1/65536 of a second, so 32768 is half a second or 500 ms. Intervals that
  // round to nothing still give 1, as 0 and 32 show, so a result of 0 never appears here.
  // 0x80000000 is the last value taken as a long interval; the two cases above it give 1.
  for (const Case& c : {Case{0, 1}, Case{32, 1}, Case{33, 1}, Case{65536, 1000}, Case{32768, 500},
                        Case{0x80000000u, 32768000}, Case{0x80000001u, 1}, Case{0xffffffffu, 1},
                        // 100 s: the product with 1000 does not fit 32 bits.
                        Case{100u << 16, 100000}}) {
    EXPECT_EQ(c.ms, CompactNtpIntervalToMs(c.interval)) << c.interval;
  }
}

TEST(ExtendedReportsTest, RoundTripsEveryBlock) {
  ExtendedReports xr;
  xr.SetSenderSsrc(0x42);
  Rrtr rrtr;
  rrtr.SetNtp(0x1122334455667788ull);
  xr.SetRrtr(rrtr);
  xr.AddDlrrItem({1, 2, 3});
  xr.AddDlrrItem({4, 5, 6});
  VoipMetric voip;
  voip.SetMediaSsrc(0x77);
  VoipMetricBlock metric;
  metric.loss_rate = 9;
  metric.round_trip_delay = 0x1234;
  metric.jb_abs_max = 0x4321;
  voip.SetVoipMetric(metric);
  xr.SetVoipMetric(voip);
  TargetBitrate target;
  target.AddTargetBitrate(1, 2, 300);
  xr.SetTargetBitrate(target);
  // The sum is header and sender SSRC 8, RRTR 4 + 8, DLRR 4 + 2 * 12, VoIP metrics 36, and target
  // bitrate 4 plus one 4-byte item, 92 in all. The DLRR items share a single block head.
  EXPECT_EQ(8u + 12 + 28 + 36 + 8, xr.BlockLength());
  // The target bitrate block is written last, which is why its item can be checked as the final
  // four bytes. 0x012C is 300.
  rtc::BufferT built = xr.Build();
  ASSERT_EQ(xr.BlockLength(), built.size());
  // Target bitrate item: layers 1/2, 300 kbps.
  EXPECT_THAT(std::vector<uint8_t>(built.data() + built.size() - 4, built.data() + built.size()),
              ElementsAre(0x12, 0x00, 0x01, 0x2C));
  ExtendedReports parsed;
  ASSERT_TRUE(ParseSinglePacket(built, &parsed));
  EXPECT_EQ(0x42u, parsed.sender_ssrc());
  ASSERT_TRUE(parsed.rrtr());
  EXPECT_EQ(0x1122334455667788ull, parsed.rrtr()->ntp());
  ASSERT_EQ(2u, parsed.dlrr().sub_blocks().size());
  // The second item was added as {4, 5, 6}, so a delay of 6 confirms both the item order and the
  // field order.
  EXPECT_EQ(6u, parsed.dlrr().sub_blocks()[1].delay_since_last_rr);
  ASSERT_TRUE(parsed.voip_metric());
  EXPECT_EQ(0x77u, parsed.voip_metric()->ssrc());
  EXPECT_EQ(9, parsed.voip_metric()->voip_metric().loss_rate);
  EXPECT_EQ(0x1234, parsed.voip_metric()->voip_metric().round_trip_delay);
  EXPECT_EQ(0x4321, parsed.voip_metric()->voip_metric().jb_abs_max);
  ASSERT_TRUE(parsed.target_bitrate());
  ASSERT_EQ(1u, parsed.target_bitrate()->GetTargetBitrates().size());
  EXPECT_EQ(300u, parsed.target_bitrate()->GetTargetBitrates()[0].target_bitrate_kbps);
  EXPECT_EQ(1, parsed.target_bitrate()->GetTargetBitrates()[0].spatial_layer);
  EXPECT_EQ(2, parsed.target_bitrate()->GetTargetBitrates()[0].temporal_layer);
}

TEST(ExtendedReportsTest, RrtrAloneIsTwentyBytes) {
  ExtendedReports xr;
  xr.SetRrtr(Rrtr());
  // Blocks that were not set take no space: 8 bytes for header and sender SSRC plus 12 for the
  // RRTR.
  EXPECT_EQ(20u, xr.BlockLength());
}

// Puts an extended report header with sender SSRC 9 in front of raw block bytes and fills in the
// length. The blocks must be a multiple of 4 bytes, and the whole packet at most 1024, because
// only the low length byte is written. Eight block bytes make 16 in total and a length of 3.
std::vector<uint8_t> Xr(std::vector<uint8_t> blocks) {
  const uint8_t head[] = {0x80, 207, 0, 0, 0, 0, 0, 9};
  std::vector<uint8_t> bytes(sizeof(head) + blocks.size());
  std::copy(head, head + sizeof(head), bytes.begin());
  std::copy(blocks.begin(), blocks.end(), bytes.begin() + sizeof(head));
  bytes[3] = static_cast<uint8_t>(bytes.size() / 4 - 1);
  return bytes;
}

TEST(ExtendedReportsTest, SkipsBadBlocksAndRefusesOneRunningPastTheEnd) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  ExtendedReports xr;
  // A block's length counts the words after its 4-byte head, so this unknown block covers exactly
  // the 8 bytes given. Skipping it by that length lets newer block types pass without failing the
  // packet.
  ASSERT_TRUE(ParseSinglePacket(Xr({99, 0, 0, 1, 1, 2, 3, 4}), &xr));
  EXPECT_FALSE(xr.rrtr());
  EXPECT_TRUE(xr.dlrr().empty());
  EXPECT_THAT(sink.last(), HasSubstr("Unknown extended report block type 99"));

  // RRTR of length 3 is skipped, the DLRR after it is read.
  ASSERT_TRUE(ParseSinglePacket(Xr({4, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    5, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}),
                                &xr));
  EXPECT_FALSE(xr.rrtr());
  ASSERT_EQ(1u, xr.dlrr().sub_blocks().size());
  EXPECT_THAT(sink.lines(),
              testing::Contains(HasSubstr("Incorrect rrtr block size 3 Should be 2")));

  // DLRR of length 4 is not whole items.
  ASSERT_TRUE(
      ParseSinglePacket(Xr({5, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}), &xr));
  // The same object held one DLRR item from the previous parse, so an empty list also shows that
  // parsing clears earlier results. Items are three words each, and 4 is not a multiple of 3.
  EXPECT_TRUE(xr.dlrr().empty());
  EXPECT_THAT(sink.last(), HasSubstr("Invalid size for dlrr block."));

  // A block whose length runs one word past the payload.
  EXPECT_FALSE(ParseSinglePacket(Xr({4, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}), &xr));
  // The block announces 3 words after its head, 16 bytes in total, but only 12 follow the sender
  // SSRC. Unlike a wrong size inside the payload, this fails the whole packet, since no next block
  // can be located.
  EXPECT_THAT(sink.last(), HasSubstr("Report block in extended report packet is too big."));

  // A length field of 0 is a valid common header, but it leaves no room for the sender SSRC.
  std::vector<uint8_t> tiny = {0x80, 207, 0, 0};
  EXPECT_FALSE(ParseSinglePacket(tiny, &xr));
  EXPECT_THAT(sink.last(), HasSubstr("Packet is too small to be an ExtendedReports packet."));
}

TEST(ExtendedReportsTest, RepeatedBlocksKeepTheFirst) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  ExtendedReports xr;
  ASSERT_TRUE(ParseSinglePacket(
      Xr({4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2}), &xr));
  ASSERT_TRUE(xr.rrtr());
  // The two blocks carry NTP values 1 and 2, so reading 1 shows that the repeat was ignored and
  // did not overwrite the first.
  EXPECT_EQ(1u, xr.rrtr()->ntp());
  EXPECT_THAT(sink.last(), HasSubstr("Two rrtr blocks found in same Extended Report packet"));
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
