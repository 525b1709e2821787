/*
 * Checks the parser against hand-built datagrams and against packets written by the project's own
 * classes. The main table pairs each datagram with the expected return value, the flags of its
 * records and, where the contents matter, a function that inspects them. A simulated clock that
 * stands still makes the extended-report times exact. Further tests cover rejected arguments, a
 * round trip from Create to ParseRtcp, and the flushing of a full output buffer.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_parser.h"

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_feedback_packets.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_report_packets.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_test_vectors.h"

namespace oxunet {
namespace {

using namespace rtcp_test;  // NOLINT

// A clock standing at NTP time 0xE1240000 s + 1/4 s (the simulated clock adds 2^31 s).
mrtc::SimulatedClock FixedClock() {
  // The clock takes microseconds, so the 2^31 s it adds are taken off first: 3777232896 -
  // 2147483648 = 1629749248 s. The 64-bit operands are needed because both the shift and the
  // product exceed 32 bits. The extra 250000 us read back as the NTP fraction 0x40000000.
  return mrtc::SimulatedClock((int64_t{0xE1240000} - (int64_t{1} << 31)) * 1000000 + 250000);
}

template <typename T>
const T& As(const std::unique_ptr<PacketInformation>& record) {
  // The cast is unchecked, so T must be the type that the record's expected flag stands for.
  return *static_cast<const T*>(record.get());
}

Bytes TransportFeedbackFci() {
  Bytes fci;
  Put16(&fci, 10);                               // base sequence
  Put16(&fci, 4);                                // status count
  // 0x7FFFFF is the largest positive value of the signed 24-bit reference time, chosen to expose a
  // 32-bit overflow in the conversion to microseconds.
  fci.insert(fci.end(), {0x7F, 0xFF, 0xFF, 1});  // reference time, feedback count
  // Top bit 0 marks a run, the next two bits (01) a small delta, and the rest is the length 3.
  Put16(&fci, 0x2003);                           // run of 3 small deltas
  // The top bits 11 mark a vector of two-bit symbols and the next two (10) a large delta. The
  // symbols after it lie beyond the status count of 4 and carry no packet.
  Put16(&fci, 0xE000);                           // two-bit vector: one large delta
  // One byte for each small delta; the large one that follows takes two, here its greatest value
  // of 32767 steps.
  fci.insert(fci.end(), {4, 8, 255});
  Put16(&fci, 0x7FFF);
  return fci;
}

// One row of the table. `ok` and `flags` are separate because a datagram can be accepted and still
// give no record, as with a skipped format. `flags` lists one entry per expected record, in order;
// `check` may be null when the flags say enough.
struct Case {
  const char* name;
  Bytes bytes;
  bool ok;
  std::vector<uint32_t> flags;
  std::function<void(const RtcpRecords&, const RtcpBuffers&)> check;
};

// Takes the clock because the extended-report row depends on its time. That row keeps a reference
// to it, so the clock must outlive the returned cases.
std::vector<Case> Cases(const mrtc::Clock& clock) {
  // 1.5 s before now in units of 1/65536 s. With the peer's reported delay of 0x8000 (0.5 s), a
  // round trip of exactly 1 s remains.
  const uint32_t last_rr = clock.CurrentNtpTime().ToCompact() - 0x10000 - 0x8000;
  Bytes fir_fci;
  Put32(&fir_fci, 0xABCDEF01u);
  fir_fci.insert(fir_fci.end(), {7, 0, 0, 0});
  Bytes tmmbr_fci;
  Put32(&tmmbr_fci, 0x5555u);
  // Exponent, mantissa and overhead share one word: 1000 shifted left by the exponent 3 gives the
  // 8000.
  Put32(&tmmbr_fci, (3u << 26) | (1000u << 9) | 40u);      // 8000 bps, overhead 40
  Bytes rpsi_fci = {0, 96, 0, 0, 0x01, 0x02, 0x03, 0x04};  // picture id 0x01020304
  Bytes vbcm_fci;
  Put32(&vbcm_fci, 0x77u);
  vbcm_fci.insert(vbcm_fci.end(), {1, 5, 0, 1, 1});  // payload type 5, one octet 1
  Bytes bye;
  Put32(&bye, 0x1234u);
  Put32(&bye, 0x5678u);
  // A length byte precedes the text; together they fill one 32-bit word, so no padding is needed.
  bye.insert(bye.end(), {3, 'e', 'n', 'd'});
  return {
      {"NACK (100, 0x0005)",
       MakeNack(0x11111111u, 0x22222222u, 100, 0x0005),
       true,
       {kRtcpNack},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         const auto& nack = As<NackInformation>(r[0]);
         EXPECT_EQ(0x11111111u, nack.sender_ssrc_);
         EXPECT_EQ(0x22222222u, nack.media_ssrc_);
         // Bit n of the mask stands for sequence number 100 + 1 + n, so bits 0 and 2 of 0x0005 add
         // 101 and 103.
         EXPECT_EQ((std::vector<uint16_t>{100, 101, 103}), nack.lost_sequence_numbers_);
       }},
      {"SR + SDES + APP",
       Concat({MakeSenderReport(0xAAAA0001u, 150, 24000, true), MakeSdes(0xAAAA0001u, "qx@host"),
               MakeApp(0xAAAA0001u, 1, "QXAP")}),
       true,
       {kRtcpSr, kRtcpSdes},
       [](const RtcpRecords& r, const RtcpBuffers& b) {
         const auto& sr = As<SenderReportInformation>(r[0]);
         EXPECT_EQ(0xAAAA0001u, sr.sender_ssrc_);
         EXPECT_EQ(150u, sr.sender_packet_count_);
         EXPECT_EQ(24000u, sr.sender_octet_count_);
         EXPECT_EQ(0xE1234567u, sr.ntp_seconds_);
         ASSERT_EQ(1u, sr.report_blocks_.size());
         EXPECT_EQ(0xAAAA0001u, sr.report_blocks_[0].sender_ssrc);
         EXPECT_EQ(0xBBBB0001u, sr.report_blocks_[0].source_ssrc);
         EXPECT_EQ(25u, sr.report_blocks_[0].fraction_lost);
         EXPECT_EQ(-2, sr.report_blocks_[0].cumulative_lost);
         EXPECT_EQ(655u, sr.report_blocks_[0].delay_since_last_sr);
         const auto& sdes = As<SdesInformation>(r[1]);
         ASSERT_EQ(1u, sdes.cnames_.size());
         EXPECT_EQ("qx@host", sdes.cnames_[0].second);
         // 4 bytes of header, 24 of sender SSRC and sender information, and 24 for the one report
         // block.
         EXPECT_EQ(52u, b[0]->size) << "each buffer holds its own packet";
         EXPECT_EQ(200, b[0]->data[1]);
         EXPECT_EQ(202, b[1]->data[1]);
       }},
      {"XR RRTR + DLRR + target bitrate",
       MakeXr(0x99u, last_rr, 0x8000, {0x43000000u | 300, 0x50000000u | 100}),
       true,
       {kRtcpXrReceiverReferenceTime | kRtcpXrDlrrReportBlock | kRtcpXrTargetBitrate},
       [&clock](const RtcpRecords& r, const RtcpBuffers&) {
         const auto& xr = As<XrInformation>(r[0]);
         EXPECT_EQ(0x99u, xr.rrtr_sender_ssrc_);
         // The compact form keeps the low 16 bits of the seconds and the high 16 bits of the
         // fraction, here 0x456789AB.
         EXPECT_EQ((0xE1234567u << 16) | 0x89ABu, xr.rrtr_compact_ntp_);
         EXPECT_EQ(0xE1240000u, clock.CurrentNtpTime().seconds());
         EXPECT_EQ(0x40000000u, xr.receive_ntp_fractions_);
         EXPECT_EQ(0xE1240000u, xr.receive_ntp_seconds_);
         EXPECT_EQ(1000, xr.rtt_ms_);
         // The first item word, 0x43000000 | 300, means spatial layer 4, temporal layer 3 and 300
         // kbps: the last valid corner of the table.
         EXPECT_EQ(300000u, xr.target_bitrate_.bitrates[4][3]);
         EXPECT_EQ(300000u, xr.target_bitrate_.sum_bps) << "spatial layer 5 is dropped";
       }},
      {"SNFS tag 3 then tag 2",
       MakeSnfs(0x1u, 0x2u, 4, 77, {{3, 9}, {2, 0xA5}}),
       true,
       {kRtcpSnfs},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         const auto& snfs = As<SnfsInfomation>(r[0]);
         // The items come in descending tag order, and both must still be found.
         EXPECT_TRUE(snfs.has_small_level_);
         EXPECT_EQ(9, snfs.small_level_);
         EXPECT_TRUE(snfs.has_bitmask_);
         EXPECT_EQ(0xA5, snfs.bitmask_);
         EXPECT_FALSE(snfs.has_screen_weak_);
         EXPECT_EQ(4, snfs.kind_);
       }},
      {"SNFS kind 1", MakeSnfs(0x1u, 0x2u, 1, 77, {{3, 9}}), false, {}, nullptr},
      {"SNFS without known item", MakeSnfs(0x1u, 0x2u, 0, 77, {{9, 9}}), false, {}, nullptr},
      {"transport feedback",
       MakeFeedback(205, 15, 0x10u, 0x20u, TransportFeedbackFci()),
       true,
       {kRtcpTransportFeedback},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         const auto& fb = As<FeedbackTransportInformation>(r[0]);
         EXPECT_EQ(10, fb.base_sequence_);
         EXPECT_EQ(4, fb.packet_status_count_);
         EXPECT_EQ(int64_t{0x7FFFFF} * 64000, fb.reference_time_us_) << "no 32-bit wrap";
         // The raw deltas 4, 8, 255 and 32767, each times 250 us.
         const std::vector<std::pair<uint16_t, int64_t>> want = {
             {10, 1000}, {11, 2000}, {12, 63750}, {13, 8191750}};
         EXPECT_EQ(want, fb.received_) << "deltas of 65.536 ms and more do not wrap";
       }},
      {"REMB",
       MakeRemb(0x31u, 1000, 10, {0x41u, 0x42u}),
       true,
       {kRtcpRemb},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         const auto& remb = As<PsfbInfomation>(r[0]);
         // Mantissa 1000 with exponent 10: 1000 * 1024.
         EXPECT_EQ(1024000u, remb.bitrate_bps_);
         EXPECT_EQ((std::vector<uint32_t>{0x41u, 0x42u}), remb.ssrcs_);
       }},
      {"PLI + FIR + TMMBR + RPSI + VBCM + BYE",
       Concat({MakeFeedback(206, 1, 0x1u, 0x2u, {}), MakeFeedback(206, 4, 0x1u, 0, fir_fci),
               MakeFeedback(205, 3, 0x1u, 0, tmmbr_fci), MakeFeedback(206, 3, 0x1u, 0x2u, rpsi_fci),
               MakeFeedback(206, 7, 0x1u, 0x2u, vbcm_fci), MakePacket(2, 203, bye)}),
       true,
       {kRtcpPli, kRtcpFir, kRtcpTmmbr, kRtcpRpsi, kRtcpVbcm, kRtcpBye},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         EXPECT_EQ(0x2u, As<PliInfomation>(r[0]).media_ssrc_);
         const auto& fir = As<FirInfomation>(r[1]);
         ASSERT_EQ(1u, fir.requests_.size());
         EXPECT_EQ(0xABCDEF01u, fir.requests_[0].first);
         EXPECT_EQ(7, fir.requests_[0].second);
         const auto& tmmbr = As<TmmbrInfomation>(r[2]);
         ASSERT_EQ(1u, tmmbr.items_.size());
         EXPECT_EQ(8000u, tmmbr.items_[0].bitrate_bps);
         EXPECT_EQ(40, tmmbr.items_[0].packet_overhead);
         const auto& rpsi = As<RpsiInfomation>(r[3]);
         EXPECT_EQ(96, rpsi.payload_type_);
         // The id 0x01020304 lies below 2^47, so the index comes from its second-lowest byte and
         // the second value from its upper half.
         EXPECT_EQ(0x03, rpsi.index_);
         EXPECT_EQ(0x0102, rpsi.second_value_);
         // Payload type 5 with the octet 1 maps to state 2.
         EXPECT_EQ(2, As<VbcmInfomation>(r[4]).state_);
         const auto& bye = As<ByeInformation>(r[5]);
         // The first of the two identifiers becomes the sender; only the rest are listed.
         EXPECT_EQ(0x1234u, bye.sender_ssrc_);
         EXPECT_EQ(std::vector<uint32_t>{0x5678u}, bye.csrcs_);
         EXPECT_EQ("end", bye.reason_);
       }},
      {"PSFB FMT 2 skipped", MakeFeedback(206, 2, 0x1u, 0x2u, {1, 2, 3, 4}), true, {}, nullptr},
      {"padding fits", MakeFeedback(206, 1, 0x1u, 0x2u, {}, 4), true, {kRtcpPli}, nullptr},
      {"padding larger than payload",
       [] {
         Bytes b = MakeFeedback(206, 1, 0x1u, 0x2u, {}, 4);
         // The payload is 12 bytes, two SSRCs plus 4 of padding, so 13 is the smallest count that
         // cannot fit.
         b.back() = 13;
         return b;
       }(),
       false,
       {},
       nullptr},
      {"padding count 0",
       [] {
         Bytes b = MakeFeedback(206, 1, 0x1u, 0x2u, {}, 4);
         // The padding count includes its own byte and so cannot be 0 when the padding bit is set.
         b.back() = 0;
         return b;
       }(),
       false,
       {},
       nullptr},
      {"version 1 first header",
       [] {
         Bytes b = MakeNack(1, 2, 3, 4);
         // The top two bits now say version 1, while the format bits keep the value 1 of a NACK.
         b[0] = 0x41;
         return b;
       }(),
       false,
       {},
       nullptr},
      {"SR then 3 stray bytes",
       Concat({MakeSenderReport(0x5u, 1, 2, false), {0x80, 0xC8, 0x00}}),
       true,
       {kRtcpSr},
       nullptr},
      {"length past the datagram",
       [] {
         Bytes b = Concat({MakeSenderReport(0x5u, 1, 2, false), MakeNack(1, 2, 3, 4)});
         b[b.size() - 15] = 9;
         return b;
       }(),
       true,
       {kRtcpSr},
       nullptr},
      {"SR whose count claims a missing block",
       [] {
         Bytes b = MakeSenderReport(0x5u, 1, 2, false);
         // Raises the report count from 0 to 1 without adding the 24 bytes that the block would
         // take.
         b[0] |= 1;
         return b;
       }(),
       false,
       {},
       nullptr},
      {"SDES item running past the packet",
       [] {
         Bytes b = MakeSdes(0x5u, "abc");
         // Byte 9 is the item's length, after 4 bytes of header, 4 of SSRC and the item type; 200
         // reaches far beyond the packet.
         b[9] = 200;
         return b;
       }(),
       false,
       {},
       nullptr},
      {"XR with two RRTR blocks keeps the first",
       [] {
         Bytes b;
         Put32(&b, 0x7u);
         // Two blocks of type 4, each two words long, holding NTP times of 1 s and 2 s. In compact
         // form those are 0x10000 and 0x20000, so the check shows which one was kept.
         b.insert(b.end(),
                  {4, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0});
         return MakePacket(0, 207, b);
       }(),
       true,
       {kRtcpXrReceiverReferenceTime},
       [](const RtcpRecords& r, const RtcpBuffers&) {
         EXPECT_EQ(0x10000u, As<XrInformation>(r[0]).rrtr_compact_ntp_);
       }},
  };
}

TEST(RtcpParserTest, VectorTable) {
  const mrtc::SimulatedClock clock = FixedClock();
  RtcpParser parser(&clock);
  for (const Case& c : Cases(clock)) {
    RtcpRecords records;
    RtcpBuffers buffers;
    EXPECT_EQ(c.ok, parser.ParseRtcp(c.bytes.data(), c.bytes.size(), &records, &buffers)) << c.name;
    // An assertion rather than an expectation, because the check functions index the records
    // without testing the size.
    ASSERT_EQ(c.flags.size(), records.size()) << c.name;
    ASSERT_EQ(records.size(), buffers.size()) << c.name;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(c.flags[i], records[i]->packet_type_flags_) << c.name << " record " << i;
    }
    if (c.check && records.size() == c.flags.size()) c.check(records, buffers);
  }
}

TEST(RtcpParserTest, NullAndEmptyInput) {
  RtcpParser parser;
  RtcpRecords records;
  RtcpBuffers buffers;
  const uint8_t byte = 0x80;
  EXPECT_FALSE(parser.ParseRtcp(nullptr, 4, &records, &buffers));
  EXPECT_FALSE(parser.ParseRtcp(&byte, 0, &records, &buffers));
  EXPECT_FALSE(parser.ParseRtcp(&byte, 1, nullptr, &buffers));
  // Unlike the calls above, this one passes the argument checks and fails in the header parser, as
  // one byte is less than a header.
  EXPECT_FALSE(parser.ParseRtcp(&byte, 1, &records, &buffers));
  EXPECT_TRUE(records.empty());
}

// What the classes write, they read back; the parser sees the same values.
TEST(RtcpPacketsTest, CreatedPacketsParseBack) {
  uint8_t buffer[1500];
  size_t index = 0;
  Nack nack;
  nack.sender_ssrc_ = 1;
  nack.media_ssrc_ = 2;
  // 101 and 103 fit the 16-bit mask that follows 100, but 200 is too far away and needs a second
  // item, so both paths are exercised.
  nack.SetPacketIds({100, 101, 103, 200});
  Snfs snfs;
  snfs.sender_ssrc_ = 3;
  snfs.kind_ = 4;
  snfs.msg_id_ = 9;
  snfs.has_bitmask_ = true;
  snfs.bitmask_ = 0x3C;
  snfs.text_ = "weak";
  Remb remb;
  remb.sender_ssrc_ = 5;
  // Chosen to survive the 18-bit mantissa exactly: 156250 * 2^4. A rate that does not divide
  // evenly would come back rounded.
  remb.bitrate_bps_ = 2500000;
  remb.ssrcs_ = {7};
  SenderReport sr;
  sr.sender_ssrc_ = 8;
  sr.sender_packet_count_ = 42;
  sr.report_blocks_.resize(1);
  sr.report_blocks_[0].cumulative_lost_ = -5;
  Sdes sdes;
  sdes.chunks_ = {{8, "cname-x"}};
  TransportFeedback twcc;
  twcc.sender_ssrc_ = 9;
  twcc.base_seq_ = 65534;  // the numbers wrap inside the packet
  // Ten numbers from 65534 on run through 65535 and 0 up to 7, so the last entry of received_ is
  // also the last one covered.
  twcc.status_count_ = 10;
  twcc.base_time_ticks_ = -5;
  // 4 and 0 fit the one-byte unsigned delta; 300 and -8 need the two-byte signed form. The numbers
  // left out are reported as not received.
  twcc.received_ = {{65534, 4}, {0, 300}, {1, -8}, {7, 0}};
  for (const rtcp::RtcpPacket* packet :
       std::vector<const rtcp::RtcpPacket*>{&nack, &snfs, &remb, &sr, &sdes, &twcc}) {
    const size_t before = index;
    // The packets follow one another in the same buffer and so form one compound datagram. No
    // callback is given, so Create would fail rather than flush if the space ran out.
    ASSERT_TRUE(packet->Create(buffer, &index, sizeof(buffer), nullptr));
    EXPECT_EQ(packet->BlockLength(), index - before);
    // The header's length field counts whole 32-bit words, so any other size could not be
    // expressed.
    EXPECT_EQ(0u, packet->BlockLength() % 4);
  }
  RtcpParser parser;
  RtcpRecords records;
  RtcpBuffers buffers;
  ASSERT_TRUE(parser.ParseRtcp(buffer, index, &records, &buffers));
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ((std::vector<uint16_t>{100, 101, 103, 200}),
            As<NackInformation>(records[0]).lost_sequence_numbers_);
  EXPECT_EQ(0x3C, As<SnfsInfomation>(records[1]).bitmask_);
  EXPECT_EQ(2500000u, As<PsfbInfomation>(records[2]).bitrate_bps_);
  EXPECT_EQ(42u, As<SenderReportInformation>(records[3]).sender_packet_count_);
  EXPECT_EQ(-5, As<SenderReportInformation>(records[3]).report_blocks_[0].cumulative_lost);
  EXPECT_EQ("cname-x", As<SdesInformation>(records[4]).cnames_[0].second);
  const auto& fb = As<FeedbackTransportInformation>(records[5]);
  EXPECT_EQ(65534, fb.base_sequence_);
  EXPECT_EQ(10, fb.packet_status_count_);
  EXPECT_EQ(-5 * 64000, fb.reference_time_us_);
  const std::vector<std::pair<uint16_t, int64_t>> want = {
      {65534, 1000}, {0, 75000}, {1, -2000}, {7, 0}};
  EXPECT_EQ(want, fb.received_);
}

TEST(RtcpPacketsTest, FullBufferGoesToTheCallback) {
  // Room for one 24-byte REMB but not for two: the second needs 48 bytes, so the first is flushed
  // and the second starts again at 0.
  uint8_t buffer[40];
  size_t index = 0;
  std::vector<size_t> flushed;
  auto callback = [&](const uint8_t*, size_t length) { flushed.push_back(length); };
  Remb remb;
  remb.ssrcs_ = {1};
  ASSERT_TRUE(remb.Create(buffer, &index, sizeof(buffer), callback));
  ASSERT_TRUE(remb.Create(buffer, &index, sizeof(buffer), callback));
  EXPECT_EQ(std::vector<size_t>{24}, flushed);
  EXPECT_EQ(24u, index);
  // Ten SSRCs make the packet 60 bytes long, too big even for an empty buffer, so flushing cannot
  // help.
  remb.ssrcs_.assign(10, 1);
  EXPECT_FALSE(remb.Create(buffer, &index, sizeof(buffer), callback));
}

}  // namespace
}  // namespace oxunet
