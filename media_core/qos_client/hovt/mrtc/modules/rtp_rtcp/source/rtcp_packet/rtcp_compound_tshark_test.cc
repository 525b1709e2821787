// One compound datagram with a packet of every RFC kind, written by our builders and dissected
// by tshark (through text2pcap): every packet must be recognised with the values we wrote and
// nothing may be flagged malformed.
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rapid_resync_request.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_pcap_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using qx::test::TempDir;
using qx::test::TsharkFields;
using qx::test::TsharkQuery;
using qx::test::TsharkResult;

// The sender and media SSRCs differ in every byte, so a packet that mixes them up or reverses
// their bytes cannot match the expected text.
constexpr uint32_t kSsrc = 0x11223344;
constexpr uint32_t kMediaSsrc = 0x55667788;
// Used both to write the capture and to tell tshark which UDP port carries RTCP. The two must
// agree, or the payload is not dissected as RTCP.
constexpr int kPort = 5005;

// Fills one packet of each kind with known values and joins them into a compound. The packets are
// members, so they live as long as the compound that was given their addresses. A copy of this
// object should not be relied on, as those addresses belong to the original's members.
class EveryKind {
 public:
  EveryKind() {
    // The same block goes into both the SR and the RR, so every report block field is expected
    // twice in the dissection.
    ReportBlock block;
    block.SetMediaSsrc(kMediaSsrc);
    block.SetFractionLost(26);
    EXPECT_TRUE(block.SetCumulativeLost(1234));
    // tshark prints this field in decimal, so 0x00010203 is expected as 66051. The distinct bytes
    // make a wrong byte order visible.
    block.SetExtHighestSeqNum(0x00010203);
    block.SetJitter(77);
    block.SetLastSr(0x12345678);
    // The delay is in 1/65536 of a second: 0x18000 is 98304, or 1.5 seconds.
    block.SetDelayLastSr(0x00018000);
    sr_.SetSenderSsrc(kSsrc);
    sr_.SetNtp(0xE1234567ABCD0000ull);
    sr_.SetRtpTimestamp(90000);
    sr_.SetPacketCount(321);
    sr_.SetOctetCount(654321);
    EXPECT_TRUE(sr_.AddReportBlock(block));
    rr_.SetSenderSsrc(kSsrc);
    EXPECT_TRUE(rr_.AddReportBlock(block));
    EXPECT_TRUE(sdes_.AddCName(kSsrc, "qx-cname@host"));
    xr_.SetSenderSsrc(kSsrc);
    Rrtr rrtr;
    rrtr.SetNtp(0xE1234567ABCD0000ull);
    xr_.SetRrtr(rrtr);
    // The last two values are expected back in decimal: 0x45670000 as 1164378112 and 0x00020000,
    // two seconds, as 131072.
    xr_.AddDlrrItem({kMediaSsrc, 0x45670000, 0x00020000});
    VoipMetric voip;
    voip.SetMediaSsrc(kMediaSsrc);
    VoipMetricBlock metric;
    metric.loss_rate = 12;
    metric.round_trip_delay = 150;
    metric.r_factor = 80;
    metric.mos_lq = 40;
    metric.jb_nominal = 60;
    voip.SetVoipMetric(metric);
    xr_.SetVoipMetric(voip);
    TargetBitrate target;
    target.AddTargetBitrate(0, 0, 500);
    xr_.SetTargetBitrate(target);
    nack_.SetSenderSsrc(kSsrc);
    nack_.SetMediaSsrc(kMediaSsrc);
    // A NACK item holds one packet id and a 16-bit mask for the ids after it. From 100 the mask
    // reaches 116, so 101 becomes its lowest bit, while 117 is one too far and needs a second item
    // with an empty mask.
    nack_.SetPacketIds({100, 101, 117});
    tmmbr_.SetSenderSsrc(kSsrc);
    // The bitrate is sent as a 17-bit mantissa and an exponent. 312000 and its half, 156000, are
    // above the limit of 131071, so it is shifted by 2 and sent as 78000, which loses nothing.
    tmmbr_.AddRequest(TmmbItem(kMediaSsrc, 312000, 40));
    tmmbn_.SetSenderSsrc(kSsrc);
    tmmbn_.AddTmmbr(TmmbItem(kMediaSsrc, 312000, 40));
    rrr_.SetSenderSsrc(kSsrc);
    rrr_.SetMediaSsrc(kMediaSsrc);
    twcc_.SetSenderSsrc(kSsrc);
    twcc_.SetMediaSsrc(kMediaSsrc);
    // The reference time is counted in steps of 64 ms. A base of 20 * 64000 microseconds falls
    // exactly on step 20, so the first delta has no remainder to carry.
    twcc_.SetBase(1000, 64000 * 20);
    twcc_.SetFeedbackSequenceNumber(9);
    int64_t t = 64000 * 20;
    // 1002 is left out on purpose. The feedback covers the whole range 1000 to 1005, so it reports
    // six statuses but only five deltas, with 1002 marked as not received.
    for (uint16_t seq : {1000, 1001, 1003, 1004, 1005}) {
      // Deltas are counted in 250 microsecond ticks. 1000 gives 4, which fits one byte, while
      // 70000 gives 280 (0x0118), above 255, and so needs the two-byte form. Having both sizes
      // forces status symbols of two bits.
      t += seq == 1005 ? 70000 : 1000;  // the last one a large delta
      EXPECT_TRUE(twcc_.AddReceivedPacket(seq, t));
    }
    pli_.SetSenderSsrc(kSsrc);
    pli_.SetMediaSsrc(kMediaSsrc);
    rpsi_.SetSenderSsrc(kSsrc);
    rpsi_.SetMediaSsrc(kMediaSsrc);
    rpsi_.SetPayloadType(96);
    // Only the two low bytes are set, so the dissected bytes show that the value is right-aligned
    // and big-endian within its six-byte field.
    rpsi_.SetPictureId(0x0102);
    fir_.SetSenderSsrc(kSsrc);
    fir_.AddRequestTo(kMediaSsrc, 3);
    remb_.SetSenderSsrc(kSsrc);
    // REMB has an 18-bit mantissa, at most 262143. 1000000 is therefore shifted by 2 and sent as
    // 250000 with exponent 2, without rounding.
    remb_.SetBitrateBps(1000000);
    EXPECT_TRUE(remb_.SetSsrcs({kMediaSsrc}));
    bye_.SetSenderSsrc(kSsrc);
    // tshark reports the BYE reason under the same field as the SDES text, so "stop" is expected
    // right after the CNAME.
    bye_.SetReason("stop");
    // This order is part of the test: tshark lists values in datagram order, and the expected
    // strings follow it. Moving or adding a packet means updating every field it contributes to.
    // The sender report stays first, as a compound packet has to begin with a report.
    for (RtcpPacket* p :
         std::vector<RtcpPacket*>{&sr_, &rr_, &sdes_, &xr_, &nack_, &tmmbr_, &tmmbn_, &rrr_, &twcc_,
                                  &pli_, &rpsi_, &fir_, &remb_, &bye_}) {
      compound_.Append(p);
    }
  }
  rtc::BufferT Build() const { return compound_.Build(); }

 private:
  SenderReport sr_;
  ReceiverReport rr_;
  Sdes sdes_;
  ExtendedReports xr_;
  Nack nack_;
  Tmmbr tmmbr_;
  Tmmbn tmmbn_;
  RapidResyncRequest rrr_;
  TransportFeedback twcc_;
  Pli pli_;
  Rpsi rpsi_;
  Fir fir_;
  Remb remb_;
  Bye bye_;
  CompoundPacket compound_;
};

// One row of tshark fields for the datagram, each field's occurrences joined with ','.
std::map<std::string, std::string> Dissect(const std::string& pcap,
                                           const std::vector<std::string>& fields) {
  TsharkQuery query;
  query.fields = fields;
  // RTCP has no fixed port that tshark could recognise here, so the port is mapped to the
  // dissector explicitly.
  query.decode_as = {"udp.port==" + std::to_string(kPort) + ",rtcp"};
  TsharkResult result = TsharkFields(pcap, query);
  EXPECT_TRUE(result.ok) << result.error;
  std::map<std::string, std::string> row;
  // Indexing the first row needs exactly one datagram in the capture. Otherwise the test is marked
  // failed and an empty map is returned, so the caller goes on without reading a row that is not
  // there.
  if (result.rows.size() != 1) {
    ADD_FAILURE() << "expected one packet, got " << result.rows.size();
    return row;
  }
  // Relies on the columns coming back in the order in which the fields were requested.
  for (size_t i = 0; i < fields.size(); ++i) row[fields[i]] = result.rows[0][i];
  return row;
}

TEST(RtcpCompoundTsharkTest, DissectsEveryKindWithTheValuesWritten) {
  TempDir dir("rtcp-tshark");
  EveryKind packets;
  const rtc::BufferT built = packets.Build();
  // The compound goes in as a single datagram, which is why one result row is expected whatever
  // the number of packets in it.
  const std::string pcap = test::WritePcap(
      dir, {std::vector<uint8_t>(built.data(), built.data() + built.size())}, kPort);
  // Each field checked below has to be requested here. Looking up a field that was not requested
  // yields an empty string, so leaving out "_ws.malformed" or "_ws.expert.message" would let their
  // checks pass without tshark being asked.
  const std::vector<std::string> fields = {
      "rtcp.pt",
      "rtcp.rtpfb.fmt",
      "rtcp.psfb.fmt",
      "rtcp.senderssrc",
      "rtcp.timestamp.rtp",
      "rtcp.sender.packetcount",
      "rtcp.sender.octetcount",
      "rtcp.ssrc.identifier",
      "rtcp.ssrc.fraction",
      "rtcp.ssrc.cum_nr",
      "rtcp.ssrc.ext_high",
      "rtcp.ssrc.jitter",
      "rtcp.ssrc.lsr",
      "rtcp.ssrc.dlsr",
      "rtcp.sdes.text",
      "rtcp.xr.bt",
      "rtcp.xr.lrr",
      "rtcp.xr.dlrr",
      "rtcp.xr.voipmetrics.rtdelay",
      "rtcp.xr.voipmetrics.rfactor",
      "rtcp.rtpfb.nack_pid",
      "rtcp.rtpfb.nack_blp",
      "rtcp.rtpfb.tmmbr.fci.exp",
      "rtcp.rtpfb.tmmbr.fci.mantissa",
      "rtcp.rtpfb.tmmbr.fci.measuredoverhead",
      "rtcp.rtpfb.transportcc.baseseq",
      "rtcp.rtpfb.transportcc.statuscount",
      "rtcp.rtpfb.transportcc.reftime",
      "rtcp.rtpfb.transportcc.pktcount",
      "rtcp.rtpfb.transportcc.pktchunk",
      "rtcp.rtpfb.transportcc.recv_delta",
      "rtcp.fci",
      "rtcp.psfb.fir.fci.ssrc",
      "rtcp.psfb.fir.fci.csn",
      "rtcp.psfb.remb.fci.br_exp",
      "rtcp.psfb.remb.fci.br_mantissa",
      "rtcp.psfb.remb.fci.ssrc",
      "rtcp.length_check",
      "_ws.malformed",
      "_ws.expert.message",
  };
  std::map<std::string, std::string> row = Dissect(pcap, fields);
  // Repeated values are joined in datagram order, so both their number and their position are
  // checked. The sender SSRC appears 12 times for 14 packets, because the SDES and the BYE report
  // theirs under "rtcp.ssrc.identifier" instead.
  const std::map<std::string, std::string> expected = {
      // SR, RR, SDES, XR, NACK, TMMBR, TMMBN, rapid resync, TWCC, PLI, RPSI, FIR, REMB, BYE.
      {"rtcp.pt", "200,201,202,207,205,205,205,205,205,206,206,206,206,203"},
      {"rtcp.rtpfb.fmt", "1,3,4,5,15"},
      {"rtcp.psfb.fmt", "1,3,4,15"},
      {"rtcp.senderssrc",
       "0x11223344,0x11223344,0x11223344,0x11223344,0x11223344,0x11223344,0x11223344,"
       "0x11223344,0x11223344,0x11223344,0x11223344,0x11223344"},
      {"rtcp.timestamp.rtp", "90000"},
      {"rtcp.sender.packetcount", "321"},
      {"rtcp.sender.octetcount", "654321"},
      // Report blocks of SR and RR, the SDES chunk, the DLRR item, the VoIP metrics, the BYE.
      {"rtcp.ssrc.identifier", "0x55667788,0x55667788,0x11223344,0x55667788,0x55667788,0x11223344"},
      {"rtcp.ssrc.fraction", "26,26,12"},  // the last is the VoIP loss rate
      {"rtcp.ssrc.cum_nr", "1234,1234"},
      {"rtcp.ssrc.ext_high", "66051,66051"},
      {"rtcp.ssrc.jitter", "77,77"},
      {"rtcp.ssrc.lsr", "305419896,305419896"},
      {"rtcp.ssrc.dlsr", "98304,98304"},
      {"rtcp.sdes.text", "qx-cname@host,stop"},
      {"rtcp.xr.bt", "4,5,7,42"},
      {"rtcp.xr.lrr", "1164378112"},
      {"rtcp.xr.dlrr", "131072"},
      {"rtcp.xr.voipmetrics.rtdelay", "150"},
      {"rtcp.xr.voipmetrics.rfactor", "80"},
      {"rtcp.rtpfb.nack_pid", "100,101,117"},  // 101 from the bitmask
      {"rtcp.rtpfb.nack_blp", "0x0001,0x0000"},
      {"rtcp.rtpfb.tmmbr.fci.exp", "2,2"},
      {"rtcp.rtpfb.tmmbr.fci.mantissa", "78000,78000"},
      {"rtcp.rtpfb.tmmbr.fci.measuredoverhead", "40,40"},
      {"rtcp.rtpfb.transportcc.baseseq", "1000"},
      {"rtcp.rtpfb.transportcc.statuscount", "6"},
      {"rtcp.rtpfb.transportcc.reftime", "20"},
      {"rtcp.rtpfb.transportcc.pktcount", "9"},
      // Two-bit vector: small, small, not received, small, small, large.
      {"rtcp.rtpfb.transportcc.pktchunk", "54360"},
      {"rtcp.rtpfb.transportcc.recv_delta", "0x04,0x04,0x04,0x04,0x0118"},
      // RPSI: zero padding bits, payload type 96, picture id 0x0102 in six bytes.
      {"rtcp.fci", "0060000000000102"},
      {"rtcp.psfb.fir.fci.ssrc", "0x55667788"},
      {"rtcp.psfb.fir.fci.csn", "3"},
      {"rtcp.psfb.remb.fci.br_exp", "2"},
      {"rtcp.psfb.remb.fci.br_mantissa", "250000"},
      {"rtcp.psfb.remb.fci.ssrc", "0x55667788"},
      {"_ws.malformed", ""},
      {"_ws.expert.message", ""},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(value, row[field]) << field;
  EXPECT_EQ("1", row["rtcp.length_check"]);  // the packets add up to the datagram
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
