/*
 * Checks the NAL unit finder and the escaping routines against small byte tables, then against
 * random payloads. The tables pin down the edges: three- and four-byte start codes, start codes
 * with nothing after them, and escape bytes at the very end. The random test joins both directions
 * by escaping a payload and unescaping it again.
 */
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_kit.h"

namespace mrtc {
namespace {

using Bytes = std::vector<uint8_t>;

struct IndexCase {
  std::string name;
  Bytes buffer;
  std::vector<H264::NaluIndex> expected;
};

TEST(H264FindNaluStartIndicesTest, Table) {
  // Expected values are start_offset, payload_start_offset and payload_size. In the row whose
  // second unit has a four-byte start code, 00 00 01 matches at 7, the zero at 6 moves the start
  // back, and the first unit gets 6 - 4 = 2 bytes.
  const std::vector<IndexCase> cases = {
      {"four-byte start code", {0, 0, 0, 1, 0x65, 0x88, 0x84}, {{0, 4, 3}}},
      {"three-byte start code", {0, 0, 1, 0x67, 0x42, 0x00}, {{0, 3, 3}}},
      {"two units, the second with four bytes",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0x38},
       {{0, 4, 2}, {6, 10, 3}}},
      {"two units, the second with three bytes",
       {0, 0, 1, 0x67, 0x42, 0x11, 0, 0, 1, 0x68, 0xCE, 0x38},
       {{0, 3, 3}, {6, 9, 3}}},
      {"leading garbage", {0xFF, 0x12, 0, 0, 1, 0x41, 0x9A, 0x01}, {{2, 5, 3}}},
      {"exactly three bytes", {0, 0, 1}, {}},
      {"start code in the last three bytes, no payload", {0x11, 0x22, 0, 0, 1}, {}},
      {"one payload byte", {0, 0, 1, 0x65}, {{0, 3, 1}}},
      {"a second start code without payload ends the first unit",
       {0, 0, 1, 0x65, 0x88, 0x99, 0, 0, 1},
       {{0, 3, 6}}},
      {"no start code", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, {}},
      {"empty", {}, {}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<H264::NaluIndex> got =
        H264::FindNaluStartIndices(c.buffer.data(), c.buffer.size());
    // Ends the test on a count mismatch, since the loop below indexes expected by the positions of
    // got.
    ASSERT_EQ(c.expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.expected[i].start_offset, got[i].start_offset) << i;
      EXPECT_EQ(c.expected[i].payload_start_offset, got[i].payload_start_offset) << i;
      EXPECT_EQ(c.expected[i].payload_size, got[i].payload_size) << i;
    }
  }
}

TEST(H264NaluTypeTest, LowFiveBits) {
  EXPECT_EQ(7, H264::NaluTypeOf(0x67));
  EXPECT_EQ(5, H264::NaluTypeOf(0x65));
  EXPECT_EQ(1, H264::NaluTypeOf(0x41));
  EXPECT_EQ(31, H264::NaluTypeOf(0xFF));
}

// Escaping and unescaping have separate tables because some pairs hold in one direction only: 00
// 00 03 unescapes to 00 00, but 00 00 escapes to itself.
struct EscapeCase {
  Bytes raw;
  Bytes escaped;
};

TEST(H264RbspTest, UnescapeTable) {
  const std::vector<EscapeCase> cases = {
      {{0, 0, 0}, {0, 0, 3, 0}},
      {{0, 0}, {0, 0, 3}},  // a final 00 00 03
      {{0, 3}, {0, 3}},     // a final 00 03 is left alone
      {{0, 0, 1, 0, 0, 2}, {0, 0, 3, 1, 0, 0, 3, 2}},
      {{0x12, 0, 0, 0x04}, {0x12, 0, 0, 0x04}},
      {{}, {}},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(c.raw, H264::UnescapeRbsp(c.escaped.data(), c.escaped.size()));
  }
}

TEST(H264RbspTest, EscapeTable) {
  const std::vector<EscapeCase> cases = {
      {{0, 0, 1}, {0, 0, 3, 1}},
      {{0, 0, 4}, {0, 0, 4}},
      {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
      {{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
      {{0, 0, 3}, {0, 0, 3, 3}},
      {{0, 1, 0, 0}, {0, 1, 0, 0}},  // two trailing zeros need nothing
  };
  for (const EscapeCase& c : cases) {
    rtc::Buffer out;
    H264::EscapeRbsp(c.raw.data(), c.raw.size(), &out);
    EXPECT_EQ(c.escaped, Bytes(out.data(), out.data() + out.size()));
  }
}

TEST(H264RbspTest, EscapeAppendsToWhatIsThere) {
  rtc::Buffer out;
  const uint8_t prefix[] = {0xAB};
  out.AppendData(prefix, 1);
  const Bytes raw = {0, 0, 2};
  H264::EscapeRbsp(raw.data(), raw.size(), &out);
  // Only the bytes passed in are escaped; the AB already present stays first and unchanged.
  EXPECT_EQ((Bytes{0xAB, 0, 0, 3, 2}), Bytes(out.data(), out.data() + out.size()));
}

// Escaping never leaves 00 00 0x (x <= 3) and unescaping gives the input back, for payloads
// rich in zeros.
TEST(H264RbspTest, RoundTripRandom) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 2000; ++round) {
    Bytes raw(rng() % 64);
    // About two bytes in three are forced to 0 and the rest range from 0 to 4, so zero runs meet
    // both values that need an escape and 4, which does not.
    for (uint8_t& b : raw) b = (rng() % 3 == 0) ? static_cast<uint8_t>(rng() % 5) : 0;
    rtc::Buffer escaped;
    H264::EscapeRbsp(raw.data(), raw.size(), &escaped);
    for (size_t i = 0; i + 2 < escaped.size(); ++i) {
      // The limit is 2, not 3, because the inserted byte itself makes 00 00 03.
      ASSERT_FALSE(escaped[i] == 0 && escaped[i + 1] == 0 && escaped[i + 2] <= 2) << i;
    }
    if (!raw.empty() && raw.back() == 0) continue;  // a trailing 00 00 03 would be ambiguous
    ASSERT_EQ(raw, H264::UnescapeRbsp(escaped.data(), escaped.size()));
  }
}

}  // namespace
}  // namespace mrtc
