/*
 * Checks the helpers with fixed inputs chosen at their limits, with no state carried from one test
 * to the next.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_utility.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace RtpUtility {
namespace {

TEST(RtpUtilityTest, Word32Align) {
  // Each pair is input, then expected: a multiple of 4 stays as it is, one more goes up to the
  // next.
  const size_t cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {1461, 1464}};
  for (const auto& c : cases) EXPECT_EQ(c[1], Word32Align(c[0])) << c[0];
}

TEST(RtpUtilityTest, BigEndian24) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(0x123456u, BufferToUWord24(bytes));
  // Starting one byte in shows that the read needs no alignment.
  EXPECT_EQ(0x345678u, BufferToUWord24(bytes + 1));
}

TEST(RtpUtilityTest, LooksLikeRtcpByVersionAndPacketType) {
  const struct {
    uint8_t first;
    uint8_t type;
    size_t length;
    bool rtcp;
  } cases[] = {
      {0x80, 200, 4, true},  {0x81, 201, 8, true},  {0xBF, 207, 4, true},
      {0x80, 192, 4, true},  {0x80, 195, 4, true},  {0x80, 199, 4, false},
      {0x80, 208, 4, false}, {0x80, 96, 12, false}, {0x80, 224, 12, false},  // RTP, marker set
      {0xC0, 200, 4, false}, {0x7F, 200, 4, false}, {0x80, 200, 3, false},
  };
  for (const auto& c : cases) {
    // The remaining bytes are zero; keep a row's length within these 12.
    const uint8_t packet[12] = {c.first, c.type};
    EXPECT_EQ(c.rtcp, LooksLikeRtcp(packet, c.length))
        << static_cast<int>(c.first) << " " << static_cast<int>(c.type) << " " << c.length;
  }
  // The length alone would pass, so it is the null check that refuses.
  EXPECT_FALSE(LooksLikeRtcp(nullptr, 8));
}

TEST(RtpUtilityTest, StringCompareIgnoresCaseWithinTheLength) {
  EXPECT_TRUE(StringCompare("H264", "h264", 4));
  EXPECT_TRUE(StringCompare("telephone-EVENT", "telephone-event", 15));
  EXPECT_TRUE(StringCompare("opus48", "OPUS", 4));
  // The fifth character compares the terminating zero with '4', so the shorter name does not
  // match.
  EXPECT_FALSE(StringCompare("opus", "opus48", 6));
  EXPECT_FALSE(StringCompare("cn", "cm", 2));
  // With length 0 nothing is compared, so different texts match.
  EXPECT_TRUE(StringCompare("anything", "else", 0));
}

TEST(RtpUtilityTest, ByteViewSize) {
  const uint8_t bytes[10] = {};
  EXPECT_EQ(10u, (ByteView{bytes, bytes + 10, 3}).size());
  EXPECT_EQ(0u, ByteView().size());
}

}  // namespace
}  // namespace RtpUtility
}  // namespace mrtc_qos
