// The packet framework: header parsing, flushing runs through the callback, compound packets
// and telling RTCP from RTP.
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using ::testing::HasSubstr;

// Collects what a build hands to its callback, one entry per call, so tests can check how the
// output was split.
class RecordingCallback : public RtcpPacket::PacketReadyCallback {
 public:
  void OnPacketReady(uint8_t* data, size_t length) override {
    // The bytes are copied because the tests build into one local buffer that is written again
    // after a flush; a stored pointer would show the later packet.
    runs.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> runs;
};

// One row of the header table. Accepted rows use the two sizes and leave log empty; refused rows
// use log, and their sizes are not checked.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool ok;
  const char* log;  // expected warning text when refused
  size_t payload_size;
  size_t padding_size;
};

// The first byte holds the version in its top two bits, then the padding bit, then a 5-bit count,
// so 0x80 is plain version 2, 0x40 is version 1 and 0xa0 is version 2 with padding. The length
// field counts 32-bit words after the header: 0x0002 promises 8 bytes, which the "length past
// buffer" row does not have. With padding, the last byte gives the padding size; 4 of 4 is
// accepted and leaves an empty payload, while 5 of 4 is refused.
TEST(CommonHeaderTest, ParsesOrRefusesWithTheStatedText) {
  const std::vector<HeaderCase> cases = {
      {"three bytes",
       {0x80, 0xc8, 0x00},
       false,
       "Too little data (3 bytes) remaining in buffer to parse RTCP header (4 bytes).",
       0,
       0},
      {"one byte",
       {0x80},
       false,
       "Too little data (1 byte) remaining in buffer to parse RTCP header (4 bytes).",
       0,
       0},
      {"version 1",
       {0x40, 0xc9, 0x00, 0x00},
       false,
       "Invalid RTCP header: Version must be 2 but was 1",
       0,
       0},
      {"length past buffer",
       {0x80, 0xc9, 0x00, 0x02, 1, 2, 3, 4},
       false,
       "Buffer too small (8 bytes) to fit an RtcpPacket with a header and 8 bytes.",
       0,
       0},
      {"padding with no payload",
       {0xa0, 0xc9, 0x00, 0x00},
       false,
       "Invalid RTCP header: Padding bit set but 0 payload size specified.",
       0,
       0},
      {"padding size zero",
       {0xa0, 0xc9, 0x00, 0x01, 1, 2, 3, 0},
       false,
       "Invalid RTCP header: Padding bit set but 0 padding size specified.",
       0,
       0},
      {"too much padding",
       {0xa0, 0xc9, 0x00, 0x01, 1, 2, 3, 5},
       false,
       "Invalid RTCP header: Too many padding bytes (5) for a packet payload size of 4 bytes.",
       0,
       0},
      {"padding equal to payload", {0xa0, 0xc9, 0x00, 0x01, 0, 0, 0, 4}, true, "", 0, 4},
      {"plain", {0x81, 0xc9, 0x00, 0x01, 1, 2, 3, 4, 9, 9}, true, "", 4, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop so that a warning from an earlier row cannot satisfy a later one.
    qx::test::LogCapture sink(rtc::LS_WARNING);
    CommonHeader header;
    EXPECT_EQ(c.ok, header.Parse(c.bytes.data(), c.bytes.size()));
    if (!c.ok) {
      EXPECT_THAT(sink.last(), HasSubstr(std::string("<HOVT> ") + c.log));
    } else {
      EXPECT_EQ(c.payload_size, header.payload_size_bytes());
      EXPECT_EQ(c.padding_size, header.padding_size());
      // The next packet starts after header, payload and padding, not at the end of the buffer:
      // the "plain" row is 10 bytes long but its next packet is at 4 + 4 + 0 = 8.
      EXPECT_EQ(c.bytes.data() + 4 + c.payload_size + c.padding_size, header.NextPacket());
    }
  }
}

TEST(CommonHeaderTest, ReadsCountAndType) {
  // 0x8f is version 2 with 15 in the low five bits, 0xcd is 205, and a zero length field means
  // that nothing follows the header.
  const uint8_t bytes[] = {0x8f, 0xcd, 0x00, 0x00};
  CommonHeader header;
  ASSERT_TRUE(header.Parse(bytes, sizeof(bytes)));
  EXPECT_EQ(15, header.fmt());
  EXPECT_EQ(205, header.type());
  EXPECT_EQ(0u, header.payload_size_bytes());
}

TEST(IsRtcpPacketTest, TellsRtcpTypesFromRtp) {
  // Walks the whole range of the second byte, so a type wrongly accepted or refused shows up by
  // number.
  for (int type = 0; type < 256; ++type) {
    const uint8_t bytes[] = {0x80, static_cast<uint8_t>(type), 0, 0};
    const bool expected = type == 192 || type == 195 || (type >= 200 && type <= 207);
    EXPECT_EQ(expected, IsRtcpPacket(bytes, sizeof(bytes))) << type;
  }
  // One byte short of a header: the type alone is not enough.
  const uint8_t short_packet[] = {0x80, 0xc8, 0};
  EXPECT_FALSE(IsRtcpPacket(short_packet, sizeof(short_packet)));
  const uint8_t version1[] = {0x40, 0xc8, 0, 0};
  EXPECT_FALSE(IsRtcpPacket(version1, sizeof(version1)));
  // 0xbf sets the padding bit and the full count of 31 on version 2; neither may affect the
  // decision.
  const uint8_t padded[] = {0xbf, 0xc8, 0, 0};
  EXPECT_TRUE(IsRtcpPacket(padded, sizeof(padded)));
}

TEST(RtcpPacketTest, BuildExternalBufferRefusesAPacketLargerThanTheBuffer) {
  ReceiverReport rr;
  rr.SetSenderSsrc(1);
  // The size is 4 for the header, 4 for the sender SSRC and 24 for the block.
  ASSERT_TRUE(rr.AddReportBlock(ReportBlock()));  // 32 bytes
  RecordingCallback callback;
  // One byte too small, to hit the exact boundary.
  uint8_t buffer[31];
  EXPECT_FALSE(rr.BuildExternalBuffer(buffer, sizeof(buffer), &callback));
  // A refused build must not hand over a partial packet.
  EXPECT_TRUE(callback.runs.empty());
}

// The second PLI finds the buffer full, so the first has to be delivered before its bytes are
// overwritten; the second is delivered when the build ends.
TEST(RtcpPacketTest, FlushesTheFirstPacketBeforeWritingTheSecond) {
  Pli first;
  first.SetSenderSsrc(0x11111111);
  Pli second;
  second.SetSenderSsrc(0x22222222);
  CompoundPacket compound;
  compound.Append(&first);
  compound.Append(&second);
  RecordingCallback callback;
  uint8_t buffer[12];  // room for one PLI
  ASSERT_TRUE(compound.BuildExternalBuffer(buffer, sizeof(buffer), &callback));
  ASSERT_EQ(2u, callback.runs.size());
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(12u, callback.runs[i].size());
    // Byte 4 is the first after the header, where the sender SSRC starts, so it tells which packet
    // a run holds.
    EXPECT_EQ(i == 0 ? 0x11 : 0x22, callback.runs[i][4]);
  }
}

TEST(RtcpPacketTest, CreateWithoutCallbackFailsWhenFull) {
  Pli pli;
  uint8_t buffer[16];
  // Leaves 8 of 16 bytes, too few for a 12-byte PLI, and with no callback there is no way to empty
  // the buffer.
  size_t index = 8;
  EXPECT_FALSE(pli.Create(buffer, &index, sizeof(buffer), nullptr));
  // On failure the index stays put, so what was written before it still counts.
  EXPECT_EQ(8u, index);
}

TEST(CompoundPacketTest, EmptyHasNoLengthAndCreatesNothing) {
  CompoundPacket compound;
  EXPECT_EQ(0u, compound.BlockLength());
  uint8_t buffer[4];
  size_t index = 0;
  // Having nothing to write is a success, even without a callback.
  EXPECT_TRUE(compound.Create(buffer, &index, sizeof(buffer), nullptr));
  EXPECT_EQ(0u, index);
}

TEST(CompoundPacketTest, MembersAreWrittenInOrderAndWalkBack) {
  ReceiverReport rr;
  rr.SetSenderSsrc(7);
  Bye bye;
  bye.SetSenderSsrc(7);
  bye.SetReason("done");
  CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&bye);
  rtc::BufferT built = compound.Build();
  // The compound adds no bytes of its own around its members.
  ASSERT_EQ(rr.BlockLength() + bye.BlockLength(), built.size());
  std::vector<int> types;
  const uint8_t* at = built.data();
  const uint8_t* end = built.data() + built.size();
  CommonHeader header;
  // Stops at the end or at the first header that does not parse; in the second case the check on
  // the end pointer below fails.
  while (at < end && header.Parse(at, end - at)) {
    types.push_back(header.type());
    at = header.NextPacket();
  }
  EXPECT_EQ(end, at);
  EXPECT_EQ((std::vector<int>{201, 203}), types);
}

// The suite name ends in DeathTest so that googletest runs it ahead of the ordinary suites.
TEST(CompoundPacketDeathTest, NullMemberIsAFatalCheck) {
  CompoundPacket compound;
  EXPECT_DEATH(compound.Append(nullptr), "Check failed: packet");
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
