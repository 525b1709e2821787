/*
 * Checks the encoder byte for byte: the header and escaped payload of plain units, the three extra
 * header bytes of scalable ones, and the behaviour when the buffer is too small or null. The first
 * test goes through a helper that expects success; the others call the encoder directly, to set
 * extension fields or provoke errors.
 */
#include "media_core/h264_encoder/common/nal_unit.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& payload, int32_t type, int32_t ref_idc) {
  // Twice the payload plus 16 leaves slack: escaping adds at most about one byte per two, and the
  // start code and header take 5 or 8.
  std::vector<uint8_t> out(payload.size() * 2 + 16);
  int32_t length = -1;
  const SNalUnit nal{type, ref_idc, payload.data(), static_cast<int32_t>(payload.size())};
  EXPECT_EQ(EncodeNalUnit(nal, static_cast<int32_t>(out.size()), out.data(), &length), 0);
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(NalUnitTest, HeaderAndEmulationPrevention) {
  const struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0x11, 0x22}, {0x11, 0x22}},
      {{0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x01}},
      {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03}},  // and no trailing zero
      {{0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
      {{0x00, 0x00, 0x03, 0x00, 0x00, 0x02}, {0x00, 0x00, 0x03, 0x03, 0x00, 0x00, 0x03, 0x02}},
      {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05}, {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x05}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> got = Encode(c.in, NAL_UNIT_SPS, 3);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 5, got.end()), c.out);
  }
  // The header byte is ref_idc << 5 | type: 0x60 | 5 = 0x65, and below 0x40 | 1 = 0x41.
  EXPECT_EQ(Encode({0x80}, 5, 3)[4], 0x65);
  EXPECT_EQ(Encode({0x80}, 1, 2)[4], 0x41);
}

TEST(NalUnitTest, ScalableUnitsCarryTheirExtensionBytes) {
  const std::vector<uint8_t> payload{0x00, 0x00, 0x01};
  std::vector<uint8_t> out(32);
  // In the second row, dependency 2 gives 0x80 | 0x20 = 0xA0 and temporal 3 gives 0x60 | 7 = 0x67.
  const struct {
    int32_t type;
    bool idr;
    uint8_t did, tid;
    std::vector<uint8_t> want;
  } cases[] = {
      {NAL_UNIT_CODED_SLICE_EXT, true, 1, 0, {0x74, 0xC0, 0x90, 0x07}},
      {NAL_UNIT_CODED_SLICE_EXT, false, 2, 3, {0x74, 0x80, 0xA0, 0x67}},
      {NAL_UNIT_PREFIX, false, 0, 1, {0x6E, 0x80, 0x80, 0x27}},
  };
  for (const auto& c : cases) {
    SNalUnit nal{c.type, 3, payload.data(), 3};
    nal.bIdrFlag = c.idr;
    nal.uiDependencyId = c.did;
    nal.uiTemporalId = c.tid;
    int32_t length = -1;
    ASSERT_EQ(EncodeNalUnit(nal, static_cast<int32_t>(out.size()), out.data(), &length), 0);
    ASSERT_EQ(length, 4 + 4 + 4);  // the payload's emulation-prevention byte too
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8), c.want) << c.type;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12),
              (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x01}));
  }
}

TEST(NalUnitTest, RoomIsRespected) {
  // A hundred zeros need 5 + 100 + 50 = 155 bytes, an escape after each pair. That overflows 120
  // but fits 160, so the last call can fail only for its null destination.
  const std::vector<uint8_t> payload(100, 0x00);
  std::vector<uint8_t> out(160, 0xEE);
  int32_t length = -1;
  const SNalUnit nal{1, 0, payload.data(), 100};
  EXPECT_EQ(EncodeNalUnit(nal, 120, out.data(), &length), ENC_RETURN_MEMOVERFLOWFOUND);
  for (size_t i = 120; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  EXPECT_EQ(EncodeNalUnit(nal, 160, nullptr, &length), ENC_RETURN_UNEXPECTED);
}

}  // namespace
}  // namespace lumo
