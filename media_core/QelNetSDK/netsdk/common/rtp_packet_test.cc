/*
 * Feeds hand-built datagrams to ParseHeader and RtpPacket::Parse and compares the parsed fields
 * with values worked out by hand. Fixed makes the 12-byte fixed header and Concat appends CSRCs,
 * an extension, payload or padding, so each case differs from a valid packet in one visible way.
 * ParseHeader is tested first, then RtpPacket, which also demands a payload. The last test is
 * separate and checks that UniqueIdAllocator filters what its generator offers.
 */
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/unique_id_allocator.h"

namespace oxunet {
namespace {

// b0 carries version, padding flag, extension flag and CSRC count; b1 carries marker and payload
// type. The other bytes differ from one another, so a field read at the wrong offset or in the
// wrong byte order gives a wrong value.
std::vector<uint8_t> Fixed(uint8_t b0, uint8_t b1) {
  return {b0, b1, 0x12, 0x34, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RtpHeaderTest, FixedFields) {
  // 0x80 is version 2 with no flags. 0xE0 is the marker bit 0x80 plus payload type 0x60.
  std::vector<uint8_t> packet = Concat(Fixed(0x80, 0xE0), {1, 2, 3});
  RtpHeader header;
  ASSERT_EQ(0, ParseHeader(packet.data(), packet.size(), &header));
  EXPECT_EQ(2, header.version);
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(0x60, header.payload_type);
  EXPECT_EQ(0x1234, header.sequence_number);
  EXPECT_EQ(0xAABBCCDDu, header.timestamp);
  EXPECT_EQ(0x01020304u, header.ssrc);
  EXPECT_EQ(12u, header.header_length);
}

// Every field that claims bytes is bounded against the datagram.
TEST(RtpHeaderTest, BoundsTable) {
  std::vector<uint8_t> eleven = Fixed(0x80, 0);
  eleven.pop_back();
  // 0x8F claims 15 CSRCs, the most its four bits can hold: 12 + 15 * 4 = 72 bytes. Dropping one
  // byte must make the whole parse fail.
  std::vector<uint8_t> csrc15 = Fixed(0x8F, 0);
  for (int i = 0; i < 15; ++i) csrc15 = Concat(csrc15, {0, 0, 0, static_cast<uint8_t>(i)});
  std::vector<uint8_t> csrc15_short(csrc15.begin(), csrc15.end() - 1);
  const std::vector<uint8_t> ext_head_missing = Concat(Fixed(0x90, 0), {0xBE, 0xDE});
  // The length word counts 4-byte units after the extension head. Here it claims 2 units, 8 bytes,
  // while only 4 follow; in ext_ok it claims 1 and fits.
  const std::vector<uint8_t> ext_too_long =
      Concat(Fixed(0x90, 0), {0xBE, 0xDE, 0x00, 0x02, 0x51, 0xAB, 0xCD, 0x00});
  const std::vector<uint8_t> ext_ok =
      Concat(Fixed(0x90, 0), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0xAB, 0xCD, 0x00});
  const std::vector<uint8_t> padding_zero = Concat(Fixed(0xA0, 0), {1, 2, 0});
  // Three bytes follow the header. A padding count of 4 would reach into the header, while 3 is
  // accepted although it leaves no payload.
  const std::vector<uint8_t> padding_over = Concat(Fixed(0xA0, 0), {1, 2, 4});
  const std::vector<uint8_t> padding_ok = Concat(Fixed(0xA0, 0), {1, 2, 3});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t want;
    size_t header_length;
  };
  const Case cases[] = {
      {"11 bytes", eleven, -1, 0},
      {"12 bytes, no payload", Fixed(0x80, 0), 0, 12},
      {"version 1", Fixed(0x40, 0), -1, 0},
      {"version 3", Fixed(0xC0, 0), -1, 0},
      {"15 CSRCs in 72 bytes", csrc15, 0, 72},
      {"15 CSRCs in 71 bytes", csrc15_short, -1, 0},
      {"extension head cut", ext_head_missing, -1, 0},
      {"extension longer than datagram", ext_too_long, -1, 0},
      {"extension fits", ext_ok, 0, 12},
      {"padding count 0", padding_zero, -1, 0},
      {"padding past the header", padding_over, -1, 0},
      {"padding fits", padding_ok, 0, 12},
  };
  for (const Case& c : cases) {
    RtpHeader header;
    EXPECT_EQ(c.want, ParseHeader(c.bytes.data(), c.bytes.size(), &header)) << c.name;
    // The length is compared on success only. For "extension fits" it stays 12, because the
    // extension is counted in extension_length.
    if (c.want == 0) {
      EXPECT_EQ(c.header_length, header.header_length) << c.name;
    }
  }
  RtpHeader header;
  ASSERT_EQ(0, ParseHeader(csrc15.data(), csrc15.size(), &header));
  EXPECT_EQ(14u, header.csrcs[14]);
}

TEST(RtpHeaderTest, OneByteElementsAndCustomLayout) {
  // 5 -> 0xABCD (two bytes), padding, 10 -> 0x7F, 12 -> five bytes (too long: 0), 3 skipped.
  const std::vector<uint8_t> one_byte =
      Concat(Fixed(0x90, 0), {0xBE, 0xDE, 0x00, 0x04, 0x51, 0xAB, 0xCD, 0x00, 0xA0, 0x7F, 0xC4,
                              1,    2,    3,    4,    5,    0x30, 0x11, 0x00, 0x00, 0xEE});
  RtpHeader header;
  ASSERT_EQ(0, ParseHeader(one_byte.data(), one_byte.size(), &header));
  EXPECT_EQ(kRtpExtensionOneByte, header.extension_kind);
  // 4 bytes of head plus 4 units of 4 bytes; the final 0xEE is payload.
  EXPECT_EQ(20u, header.extension_length);
  EXPECT_TRUE(header.has_element5);
  EXPECT_EQ(0xABCDu, header.element5);
  EXPECT_TRUE(header.has_element10);
  EXPECT_EQ(0x7Fu, header.element10);
  EXPECT_TRUE(header.has_element12);
  EXPECT_EQ(0u, header.element12);
  EXPECT_FALSE(header.has_element14);

  // Two units of extension data, read as big-endian 16-bit values: 0x0001, 0x0200 and 0xFFFF. The
  // header object is reused from here on, so the later checks also rely on ParseHeader resetting
  // it.
  const std::vector<uint8_t> custom =
      Concat(Fixed(0x90, 0), {0xAB, 0xCD, 0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0xFF, 0xFF, 0, 0, 9});
  ASSERT_EQ(0, ParseHeader(custom.data(), custom.size(), &header));
  EXPECT_EQ(kRtpExtensionCustom, header.extension_kind);
  EXPECT_EQ(1, header.custom[0]);
  EXPECT_EQ(0x0200, header.custom[1]);
  EXPECT_EQ(0xFFFF, header.custom[2]);

  const std::vector<uint8_t> other =
      Concat(Fixed(0x90, 0), {0x10, 0x00, 0x00, 0x01, 1, 2, 3, 4, 9});
  ASSERT_EQ(0, ParseHeader(other.data(), other.size(), &header));
  EXPECT_EQ(kRtpExtensionOther, header.extension_kind);
  EXPECT_EQ(8u, header.extension_length);

  // An element whose value runs past the extension stops the walk without reading past it.
  const std::vector<uint8_t> overrun =
      Concat(Fixed(0x90, 0), {0xBE, 0xDE, 0x00, 0x01, 0x5F, 1, 2, 3});
  ASSERT_EQ(0, ParseHeader(overrun.data(), overrun.size(), &header));
  EXPECT_FALSE(header.has_element5);
}

TEST(RtpPacketTest, PayloadFollowsHeaderAndExtensionAndExcludesPadding) {
  // 0xB0 sets both the padding and the extension flag. The payload starts at 12 + 8 = 20, and of
  // the 24 bytes the last 2 are padding, which leaves "pa".
  const std::vector<uint8_t> bytes =
      Concat(Fixed(0xB0, 0), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0xAB, 0xCD, 0x00, 'p', 'a', 0, 2});
  RtpPacket packet(bytes.data(), bytes.size());
  ASSERT_TRUE(packet.Parse());
  EXPECT_EQ(20u, packet.payload_offset());
  EXPECT_EQ(2u, packet.payload_length());
  EXPECT_EQ('p', packet.payload()[0]);

  // ParseHeader accepts these 12 bytes, but Parse refuses a packet without payload.
  const std::vector<uint8_t> empty = Fixed(0x80, 0);
  RtpPacket no_payload(empty.data(), empty.size());
  EXPECT_FALSE(no_payload.Parse());
  const std::vector<uint8_t> junk = {0x00, 0x01, 0x02};
  RtpPacket not_rtp(junk.data(), junk.size());
  EXPECT_FALSE(not_rtp.Parse());
}

TEST(UniqueIdAllocatorTest, NeverZeroNeverRepeated) {
  // A generator that keeps offering 0 and repeats.
  const std::vector<uint32_t> draws = {0, 7, 7, 0, 9, 7, 9, 11};
  size_t next = 0;
  // The first call skips 0 and returns 7, the second skips 7 and 0 and returns 9, the third skips
  // 7 and 9 and returns 11. The lambda holds draws and next by reference, so both must outlive the
  // allocator.
  UniqueIdAllocator scripted([&] { return draws[next++ % draws.size()]; });
  EXPECT_EQ(7u, scripted.Alloc());
  EXPECT_EQ(9u, scripted.Alloc());
  EXPECT_EQ(11u, scripted.Alloc());

  UniqueIdAllocator allocator;
  std::set<uint32_t> seen;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t id = allocator.Alloc();
    EXPECT_NE(0u, id);
    // insert reports false in second when the id was already in the set.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

}  // namespace
}  // namespace oxunet
