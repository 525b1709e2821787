/*
 * Checks the tag builders byte by byte against hand-worked layouts, and the SEI builder also by a
 * round trip. Unescape and FreeOfStartCodes are written independently of EscapeRbsp: one undoes
 * the escaping, the other looks for forbidden sequences, so together they show that the data
 * survives and that the coded bytes cannot be mistaken for a start code. The metadata test walks
 * the body with a running position, so its checks depend on their order.
 */
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/test_kit.h"

namespace avcore {
namespace flv {
namespace {

Bytes Nal(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// Removes emulation-prevention bytes, as a decoder does.
Bytes Unescape(const Bytes& in) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : in) {
    if (zeros >= 2 && b == 0x03) {
      // The dropped 03 ends the zero run, mirroring the reset in EscapeRbsp; zeros after it start
      // a new count.
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// No 00 00 00, 00 00 01 or 00 00 02 anywhere (00 00 03 is the escape itself).
bool FreeOfStartCodes(const Bytes& b) {
  // Adding to `i` rather than subtracting from size() keeps the unsigned arithmetic from wrapping
  // on inputs shorter than three bytes.
  for (size_t i = 0; i + 2 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] <= 2) return false;
  }
  return true;
}

TEST(FlvTagsTest, AvcSequenceHeaderLayout) {
  const Bytes sps = Nal({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9});
  const Bytes pps = Nal({0x68, 0xEB, 0xE3});
  const Bytes body = AvcSequenceHeader({sps.data(), 6}, {pps.data(), 3});
  // 64 00 1F after the first six bytes repeats SPS bytes 1 to 3; 00 06 and 00 03 are the two unit
  // sizes.
  const Bytes expected = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0x00, 0x1F,
                          0xFF, 0xE1, 0x00, 0x06, 0x67, 0x64, 0x00, 0x1F, 0xAC,
                          0xD9, 0x01, 0x00, 0x03, 0x68, 0xEB, 0xE3};
  EXPECT_EQ(expected, body);
}

TEST(FlvTagsTest, HevcSequenceHeaderOffsets) {
  // Different sizes and fill bytes make a swapped or misplaced unit show up in the offsets below.
  const Bytes vps(24, 0x40), sps(40, 0x42), pps(7, 0x44);
  const Bytes body = HevcSequenceHeader({vps.data(), 24}, {sps.data(), 40}, {pps.data(), 7});
  const size_t v = 24, s = 40, p = 7;
  ASSERT_EQ(43 + v + s + p, body.size());
  const Bytes fixed = {0x1C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x60, 0x00, 0x00, 0x00,
                       0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xF0, 0x00, 0xFC, 0xFD,
                       0xF8, 0xF8, 0x00, 0x00, 0x0F, 0x03, 0x20, 0x00, 0x01, 0x00, 0x18};
  // 28 fixed bytes and the 5-byte VPS array header put the first VPS byte at 33. The SPS array
  // then starts at 33 + 24 = 57, with its size 3 bytes further on.
  EXPECT_EQ(fixed, Bytes(body.begin(), body.begin() + 33));
  EXPECT_EQ(0x40, body[33]);
  EXPECT_EQ(0x21, body[33 + v]);
  EXPECT_EQ(40, (body[36 + v] << 8) | body[37 + v]);
  EXPECT_EQ(0x22, body[38 + v + s]);
  EXPECT_EQ(7, (body[41 + v + s] << 8) | body[42 + v + s]);
  EXPECT_EQ(0x44, body.back());
}

TEST(FlvTagsTest, ReadParameterSetBounds) {
  struct Case {
    const char* what;
    Bytes payload;
    NalRead result;
    uint32_t length;
  };
  const Case cases[] = {
      {"fits", {0, 0, 0, 2, 0x67, 0x42, 0xAA}, NalRead::kOk, 2},
      {"no room for the prefix", {0, 0, 0}, NalRead::kTruncated, 0},
      {"2000-byte length", {0, 0, 0x07, 0xD0, 1, 2, 3, 4, 5, 6, 7}, NalRead::kTooLong, 2000},
      {"length within size but past the end",
       {0, 0, 0, 9, 1, 2, 3, 4, 5, 6},
       NalRead::kTruncated,
       9},
  };
  for (const Case& c : cases) {
    size_t offset = 0;
    NalSpan span;
    // Starting from 99 proves that `length` is written on failures as well, including the 0 when
    // the prefix does not fit.
    uint32_t length = 99;
    EXPECT_EQ(c.result,
              ReadParameterSet(c.payload.data(), c.payload.size(), &offset, &span, &length))
        << c.what;
    EXPECT_EQ(c.length, length) << c.what;
  }
}

TEST(FlvTagsTest, SeiOf300BytesHasTwoByteSizeAndLength321) {
  const Bytes data(300, 0x41);
  const Bytes nal = SeiNal(data.data(), data.size(), false);
  const uint32_t length = (nal[0] << 24) | (nal[1] << 16) | (nal[2] << 8) | nal[3];
  // 300 data bytes and 16 of UUID make 316. With the type, two size bytes and the trailing byte
  // that is 320, and the NAL header makes 321. Nothing here needs escaping.
  EXPECT_EQ(321u, length);
  ASSERT_EQ(325u, nal.size());
  EXPECT_EQ(0x06, nal[4]);
  EXPECT_EQ(0x05, nal[5]);
  EXPECT_EQ(0xFF, nal[6]);
  EXPECT_EQ(0x3D, nal[7]);
  EXPECT_EQ(0, memcmp(&nal[8], kSeiUuidPlain, 16));
  EXPECT_EQ(0x80, nal.back());
}

TEST(FlvTagsTest, SeiUuidFollowsDelayFlag) {
  const uint8_t data[] = {1, 2, 3};
  // With 19 bytes of UUID and data the size takes a single byte, so the UUID starts at 7: 4 length
  // bytes, the NAL header, the payload type and that size.
  EXPECT_EQ(0, memcmp(&SeiNal(data, 3, true)[7], kSeiUuidDelayed, 16));
  EXPECT_EQ(0, memcmp(&SeiNal(data, 3, false)[7], kSeiUuidPlain, 16));
}

// Regression: user data holding 00 00 01 used to be copied raw, which a decoder reads as the
// start of a new NAL unit.
TEST(FlvTagsTest, SeiEscapesStartCodesAndRoundTrips) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  const Bytes cases[] = {
      {0x00, 0x00, 0x01, 0x65, 0x88},
      {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x02},
      Bytes(kMaxSeiDataSize, 0x00),  // worst case: an escape every two bytes
      [&] {
        Bytes r(777);
        // Values are 0, 1 or 2, all of which need an escape after two zeros, so random data hits
        // the escaping often.
        for (auto& b : r) b = static_cast<uint8_t>(rng() % 3);  // many zeros
        return r;
      }(),
  };
  for (const Bytes& data : cases) {
    const Bytes nal = SeiNal(data.data(), data.size(), true);
    const uint32_t length = (nal[0] << 24) | (nal[1] << 16) | (nal[2] << 8) | nal[3];
    ASSERT_EQ(nal.size(), length + 4u);
    // Skips the 4 length bytes and the NAL header, which SeiNal adds after escaping.
    const Bytes coded(nal.begin() + 5, nal.end());
    EXPECT_TRUE(FreeOfStartCodes(coded)) << data.size();
    const Bytes rbsp = Unescape(coded);
    // type, size bytes, UUID, data, trailing bits.
    const size_t n = data.size() + 16;
    // For 4000 data bytes n is 4016: 15 bytes of FF and a remainder of 191, so 16 size bytes.
    const size_t size_bytes = n / 255 + 1;
    ASSERT_EQ(1 + size_bytes + n + 1, rbsp.size());
    EXPECT_EQ(data, Bytes(rbsp.begin() + 1 + size_bytes + 16, rbsp.end() - 1));
  }
}

TEST(FlvTagsTest, MetadataIsAWellFormedEcmaArray) {
  const Bytes body = MetadataBody(25, 640, 360, 800, 64);
  size_t pos = 0;
  auto str = [&](const char* expected) {
    ASSERT_EQ(0x02, body[pos]);
    // Strings before the array have a marker byte ahead of their two-byte length, hence the
    // offsets 1, 2 and 3.
    const size_t n = (body[pos + 1] << 8) | body[pos + 2];
    EXPECT_EQ(expected, std::string(body.begin() + pos + 3, body.begin() + pos + 3 + n));
    pos += 3 + n;
  };
  str("@setDataFrame");
  str("onMetaData");
  ASSERT_EQ(0x08, body[pos]);
  EXPECT_EQ(6u,
            (body[pos + 1] << 24) | (body[pos + 2] << 16) | (body[pos + 3] << 8) | body[pos + 4]);
  pos += 5;
  const std::pair<const char*, double> props[] = {{"fps", 25},           {"width", 640},
                                                  {"height", 360},       {"videodatarate", 800},
                                                  {"audiodatarate", 64}, {"videocodecid", 7}};
  for (const auto& prop : props) {
    // Property names have no marker, so the length is read right at `pos`.
    const size_t n = (body[pos] << 8) | body[pos + 1];
    EXPECT_EQ(prop.first, std::string(body.begin() + pos + 2, body.begin() + pos + 2 + n));
    pos += 2 + n;
    ASSERT_EQ(0x00, body[pos]);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | body[pos + 1 + i];
    double value;
    memcpy(&value, &bits, 8);
    EXPECT_EQ(prop.second, value) << prop.first;
    // One marker byte and the 8 bytes of the double.
    pos += 9;
  }
  // Comparing everything that remains also catches a surplus property or stray bytes after the end
  // marker.
  EXPECT_EQ(Bytes({0x00, 0x00, 0x09}), Bytes(body.begin() + pos, body.end()));
}

TEST(FlvTagsTest, VideoBodyCarriesCtsSeiAndPayload) {
  const Bytes sei = {9, 9};
  const uint8_t payload[] = {0, 0, 0, 1, 0x65};
  // 80 ms is 0x50 in the 24-bit offset. The SEI bytes are arbitrary here because VideoFrameBody
  // copies them without looking at them.
  const Bytes body = VideoFrameBody(0x27, 80, sei, payload, sizeof(payload));
  EXPECT_EQ(Bytes({0x27, 0x01, 0x00, 0x00, 0x50, 9, 9, 0, 0, 0, 1, 0x65}), body);
}

}  // namespace
}  // namespace flv
}  // namespace avcore
