// CAVLC syntax written by the macroblock writer, checked bit by bit against codes worked out by
// hand from the H.264 tables.
#include "media_core/h264_encoder/core/cavlc_writer.h"

#include <cstring>
#include <memory>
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

// A macroblock record with its arrays, and a slice writing into a buffer.
struct SMbFixture {
  SMVUnitXY mvs[16] = {};
  int8_t refs[4] = {0, 0, 0, 0};
  int8_t nz[24] = {};
  int16_t coeffs[kCoeffLevelsPerMb] = {};
  SMB mb{};
  std::vector<uint8_t> buf = std::vector<uint8_t>(4096);
  std::unique_ptr<SEncSlice> slice = std::make_unique<SEncSlice>();
  SMbFixture() {
    mb.sMv = mvs;
    mb.pRefIndex = refs;
    mb.pNonZeroCount = nz;
    mb.pCoeffLevel = coeffs;
    InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
    std::memset(slice->sMbCacheInfo.iNonZeroCoeffCount, 0, 48);
  }
  std::string Written() {
    const int32_t n = BsGetBitsPos(&slice->sBsWrite);
    BsFlush(&slice->sBsWrite);
    std::string s;
    for (int32_t i = 0; i < n; ++i) s += ((buf[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
  }
};

TEST(CavlcWriterTest, SkippedMacroblocksWriteTheirRunBeforeTheNextCodedOne) {
  SMbFixture f;
  f.slice->eSliceType = P_SLICE;
  f.slice->uiLastMbQp = 30;
  f.mb.uiMbType = MB_TYPE_SKIP;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteMbCavlc(nullptr, f.slice.get(), &f.mb), 0);
  EXPECT_EQ(f.slice->iMbSkipRun, 3);
  EXPECT_EQ(f.mb.uiLumaQp, 30);
  EXPECT_EQ(f.mb.uiChromaQp, 29);  // the chroma table at 30
  // A P 16x16 with vector (1, -1) against a zero prediction and no residual.
  f.mb.uiMbType = MB_TYPE_16x16;
  f.mb.uiCbp = 0;
  f.mvs[0] = {1, -1};
  EXPECT_EQ(WriteMbCavlc(nullptr, f.slice.get(), &f.mb), 0);
  EXPECT_EQ(f.slice->iMbSkipRun, 0);
  // ue(3) run, ue(0) P_L0_16x16, se(1) se(-1), ue(0) inter pattern 0, nothing else.
  EXPECT_EQ(f.Written(),
            "00100"
            "1"
            "010"
            "011"
            "1");
}

TEST(CavlcWriterTest, P8x8WithAllReferencesZeroIsTypeFourWithoutIndices) {
  SMbFixture f;
  f.slice->eSliceType = P_SLICE;
  f.slice->iNumRefIdxActive = 2;
  f.mb.uiMbType = MB_TYPE_8x8;
  for (int q = 0; q < 4; ++q) f.mb.uiSubMbType[q] = 1;
  WriteP8x8HeaderCavlc(f.slice.get(), &f.mb);
  // ue(4), four ue(0) sub-types, four zero vector differences (se(0) x 8).
  EXPECT_EQ(f.Written(),
            "00101"
            "1111"
            "11111111");
}

TEST(CavlcWriterTest, ReferenceIndicesAreOneInvertedBitWithTwoReferencesAndUeWithMore) {
  for (int32_t refs : {2, 3}) {
    SMbFixture f;
    f.slice->eSliceType = P_SLICE;
    f.slice->iNumRefIdxActive = refs;
    f.mb.uiMbType = MB_TYPE_16x8;
    f.refs[0] = f.refs[1] = 1;
    f.refs[2] = f.refs[3] = 0;
    WriteMbHeaderCavlc(f.slice.get(), &f.mb);
    // ue(1) P_L0_L0_16x8, the two indices, then four se(0).
    EXPECT_EQ(f.Written(), refs == 2 ? "010"
                                       "0"
                                       "1"
                                       "1111"
                                     : "010"
                                       "010"
                                       "1"
                                       "1111")
        << refs;
  }
}

TEST(CavlcWriterTest, Intra16x16WithoutPatternStillWritesQpDeltaAndItsDcBlock) {
  SMbFixture f;
  f.slice->eSliceType = I_SLICE;
  f.slice->uiLastMbQp = 26;
  f.mb.uiMbType = MB_TYPE_INTRA16x16;
  f.mb.uiI16x16PredMode = 2;  // DC
  f.mb.uiChromaPredMode = 0;  // DC
  f.mb.uiCbp = 0;
  f.mb.uiLumaQp = 26;
  EXPECT_EQ(WriteMbCavlc(nullptr, f.slice.get(), &f.mb), 0);
  // ue(1 + 2) mb_type, ue(0) chroma mode, se(0) qp delta (the single bit 1), empty DC block.
  EXPECT_EQ(f.Written(),
            "00100"
            "1"
            "1"
            "1");
}

TEST(CavlcWriterTest, FewerThan801BytesLeftIsAnOverflow) {
  SMbFixture f;
  f.slice->eSliceType = I_SLICE;
  InitBits(&f.slice->sBsWrite, f.buf.data(), 808);
  f.mb.uiMbType = MB_TYPE_INTRA16x16;
  f.mb.uiLumaQp = 26;
  f.slice->uiLastMbQp = 26;
  SWriterState state;
  int32_t ret = 0, written = 0;
  for (; written < 100; ++written) {
    SaveWriterStateCavlc(&state, f.slice.get(), written);
    ret = WriteMbCavlc(nullptr, f.slice.get(), &f.mb);
    if (ret != 0) break;
    EXPECT_GE(f.slice->sBsWrite.pEndBuf - f.slice->sBsWrite.pCurBuf, 801);
  }
  EXPECT_EQ(ret, EncReturnOverflow);
  EXPECT_LT(f.slice->sBsWrite.pEndBuf - f.slice->sBsWrite.pCurBuf, 801);
  EXPECT_GT(written, 0);
  EXPECT_EQ(RestoreWriterStateCavlc(&state, f.slice.get()), written);
  EXPECT_EQ(GetBitsWrittenCavlc(f.slice.get()), state.iStartPos);
}

}  // namespace
}  // namespace lumo
