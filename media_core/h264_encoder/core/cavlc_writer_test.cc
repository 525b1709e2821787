// CAVLC syntax written by the macroblock writer, checked bit by bit against codes worked out by
// hand from the H.264 tables.
#include "media_core/h264_encoder/core/cavlc_writer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

// The bits written by write() as a '0'/'1' string.
template <typename Write>
std::string Bits(Write write) {
  std::vector<uint8_t> buf(4096);
  SBitWriter bs;
  InitBits(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  write(&bs);
  const int32_t n = BsGetBitsPos(&bs);
  BsFlush(&bs);
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += ((buf[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

struct SBlockCase {
  const char* name;
  std::vector<int16_t> levels;  // scan order
  int32_t highest, category, nc;
  const char* bits;
};

class ResidualBlockTest : public ::testing::TestWithParam<SBlockCase> {};

TEST_P(ResidualBlockTest, WritesTheStandardCodes) {
  const SBlockCase& c = GetParam();
  std::vector<int16_t> coeffs(16, 0);
  std::copy(c.levels.begin(), c.levels.end(), coeffs.begin());
  int32_t ret = -1;
  const std::string bits = Bits([&](SBitWriter* bs) {
    ret = WriteResidualBlockCavlc(coeffs.data(), c.highest, true, c.category, c.nc, bs);
  });
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(bits, c.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ResidualBlockTest,
    ::testing::Values(
        // 0 3 -1 0 0 -1 1 0 1: five coefficients, three trailing ones (+1 +1 -1), then -1 and 3;
        // total zeros 4; runs 1, 0, 2, 0.
        SBlockCase{"five_coefficients",
                   {0, 3, -1, 0, 0, -1, 1, 0, 1},
                   15,
                   2,
                   0,
                   "0000100"
                   "001"
                   "01"
                   "0010"
                   "110"
                   "10"
                   "11"
                   "01"
                   "1"},
        // Empty block, nC 0 and nC 4.
        SBlockCase{"empty_nc0", {}, 15, 2, 0, "1"}, SBlockCase{"empty_nc4", {}, 15, 2, 4, "1111"},
        // A single large chroma DC level: escape with prefix 15 and suffix 272 - 30 = 242.
        SBlockCase{"chroma_dc_escape",
                   {138, 0, 0, 0},
                   3,
                   3,
                   17,
                   "000111"
                   "0000000000000001"
                   "000011110010"
                   "1"},
        // levelCode 14..29 at suffixLength 0: prefix 14 and a 4-bit suffix (level 9 -> 14).
        SBlockCase{"prefix14",
                   {9},
                   15,
                   2,
                   0,
                   "000101"
                   "000000000000001"
                   "0000"
                   "1"},
        // Chroma DC of two coefficients: total zeros from the chroma DC table.
        SBlockCase{"chroma_dc_two",
                   {1, 0, -1, 0},
                   3,
                   3,
                   17,
                   "001"
                   "1"
                   "0"
                   "01"
                   "0"}),
    [](const ::testing::TestParamInfo<SBlockCase>& info) { return std::string(info.param.name); });

TEST(CavlcWriterTest, LevelBeyondTheEscapeRangeOverflows) {
  // A first level after no trailing ones: 1033 still fits (levelCode 2064 - 2 - 15 = 2047),
  // 1034 does not.
  std::vector<int16_t> coeffs(16, 0);
  coeffs[0] = 1033;
  EXPECT_EQ(Bits([&](SBitWriter* bs) {
              EXPECT_EQ(WriteResidualBlockCavlc(coeffs.data(), 15, true, 2, 0, bs), 0);
            }).size(),
            6u + 16u + 12u + 1u);
  coeffs[0] = 1034;
  Bits([&](SBitWriter* bs) {
    EXPECT_EQ(WriteResidualBlockCavlc(coeffs.data(), 15, true, 2, 0, bs), EncReturnOverflow);
  });
}

TEST(CavlcWriterTest, CollectsLevelsInReverseWithTheirRuns) {
  const int16_t coeffs[16] = {0, 3, -1, 0, 0, -1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  uint8_t runs[16];
  int16_t levels[16];
  int32_t total = 0;
  EXPECT_EQ(CollectLevelsAndRuns(coeffs, runs, levels, &total, 15), 4);
  ASSERT_EQ(total, 5);
  const int16_t want_levels[5] = {1, 1, -1, -1, 3};
  const uint8_t want_runs[5] = {1, 0, 2, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(levels[i], want_levels[i]) << i;
    EXPECT_EQ(runs[i], want_runs[i]) << i;
  }
  const int16_t none[16] = {};
  EXPECT_EQ(CollectLevelsAndRuns(none, runs, levels, &total, 15), 0);
  EXPECT_EQ(total, 0);
}

}  // namespace
}  // namespace lumo
